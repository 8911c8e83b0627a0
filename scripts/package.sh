#!/usr/bin/env bash
# Makes the Linux package: build/package/stervan_<version>_<arch>.deb and
# stervan-<version>-linux-<arch>.tar.gz (cpack), the programs in the
# application folder /opt/suite/bin, the manual pages, the menu entry and its
# icons, the AppStream metainfo and the bash completion under /usr/share.
# Then checks it: lintian (no errors but those overridden, each with its
# reason in package/lintian-overrides), appstreamcli validate, and, run as
# root, an install with dpkg -i, stervan-store --version and a relink dry run
# from the installed files, and a removal with dpkg -r.
#
#   bash scripts/package.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
install_check=1
[[ ${1:-} == --no-install ]] && install_check=0
jobs=${STERVAN_JOBS:-6}
build=build/package

need=()
for tool in cmake ninja g++ lintian appstreamcli dpkg-deb desktop-file-validate; do
    command -v "$tool" >/dev/null || need+=("$tool")
done
if ((${#need[@]})); then
    echo "== package: installing what is missing (${need[*]})"
    apt-get install -y -q cmake ninja-build g++ lintian appstream desktop-file-utils >/dev/null
fi

echo "== package: configure and build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTERVAN_TESTS=OFF -DSTERVAN_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/opt/suite -DSTERVAN_MENU_DATADIR=/usr/share -DSTERVAN_PACKAGE=ON >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && rm -f ./*.deb ./*.tar.gz && cpack >/dev/null)
deb=$(ls "$build"/*.deb)
tgz=$(ls "$build"/*.tar.gz)
echo "== package: made $deb and $tgz"

echo "== package: lintian"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" | tee "$build/lintian.txt"

echo "== package: appstreamcli validate"
metainfo=$(mktemp -d)
dpkg-deb -x "$deb" "$metainfo"
appstreamcli validate --no-net "$metainfo"/usr/share/metainfo/io.stervan.Stervan.metainfo.xml
desktop-file-validate "$metainfo"/usr/share/applications/stervan.desktop
for size in 48 64 128 256; do
    [[ -f $metainfo/usr/share/icons/hicolor/${size}x$size/apps/stervan.png ]] ||
        { echo "package: no ${size}x$size icon" >&2; exit 1; }
done
rm -rf "$metainfo"

if ((install_check)) && [[ $(id -u) == 0 ]]; then
    echo "== package: install, run from the installed files, remove"
    dpkg -r stervan >/dev/null 2>&1 || true
    dpkg -i "$deb" >/dev/null
    trap 'dpkg -r stervan >/dev/null 2>&1 || true' EXIT
    /opt/suite/bin/stervan-store --version
    trial=$(mktemp -d)
    mkdir -p "$trial/app" "$trial/moved"
    : >"$trial/moved/sedan.cat"
    /opt/suite/bin/stervan-store init "$trial/app/Stervan.mdb" --groups Cars 2>/dev/null >/dev/null
    /opt/suite/bin/stervan-store add-model "$trial/app/Stervan.mdb" Cars Sedan "$trial/old/sedan.cat" >/dev/null
    out=$(/opt/suite/bin/stervan-store relink "$trial/app/Stervan.mdb" --search "$trial/moved")
    grep -q "$trial/moved/sedan.cat" <<<"$out" || { echo "package: relink found nothing: $out" >&2; exit 1; }
    man -w stervan-store >/dev/null
    rm -rf "$trial"
    dpkg -r stervan >/dev/null
    trap - EXIT
    [[ ! -e /opt/suite/bin/stervan-store ]] || { echo "package: dpkg -r left the tool" >&2; exit 1; }
    echo "== package: installed, ran and removed"
fi

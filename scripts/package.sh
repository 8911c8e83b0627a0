#!/usr/bin/env bash
# Makes the Linux package: build/package/stervan_<version>_<arch>.deb and
# stervan-<version>-linux-<arch>.tar.gz (cpack), both holding the same files:
# the programs in the application folder /opt/suite/bin with links to them in
# /usr/bin, the manual pages, the menu entry and its icons, the AppStream
# metainfo and the bash completion under /usr/share.
# Then checks it: lintian (no errors but those overridden, each with its
# reason in package/lintian-overrides), appstreamcli validate, the control
# file's description, the .tar.gz's list of files against the .deb's, that the
# programs have no run path, and, run
# as root where no stervan package is installed yet, an install with apt (which
# brings the dependencies), stervan-store --version and a relink dry run from
# PATH, and a removal with dpkg -r. An installed stervan package is left as it
# is (the install check is then skipped, with a message).
#
#   bash scripts/package.sh [--no-install]
#
# STERVAN_RELEASE_BUILD=build/release packages that existing Release build
# (configured again with the package's files, built, nothing rebuilt that is
# up to date); without it the script makes a Release build of its own in
# build/package.
set -euo pipefail
cd "$(dirname "$0")/.."
install_check=1
[[ ${1:-} == --no-install ]] && install_check=0
jobs=${STERVAN_JOBS:-6}
out=build/package

need=()
for tool in cmake ninja g++ lintian appstreamcli dpkg-deb desktop-file-validate; do
    command -v "$tool" >/dev/null || need+=("$tool")
done
if ((${#need[@]})); then
    echo "== package: installing what is missing (${need[*]})"
    apt-get install -y -q cmake ninja-build g++ lintian appstream desktop-file-utils >/dev/null
fi

if [[ -n ${STERVAN_RELEASE_BUILD:-} ]]; then
    build=$STERVAN_RELEASE_BUILD
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    if [[ $type != Release ]]; then
        echo "package: $build is not a configured Release build (CMAKE_BUILD_TYPE: ${type:-none})" >&2
        exit 1
    fi
    echo "== package: the Release build $build, with the package's files"
    cmake -B "$build" -DSTERVAN_PACKAGE=ON >/dev/null
else
    build=$out
    echo "== package: configure and build ($build)"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTERVAN_TESTS=OFF -DSTERVAN_BENCH=OFF \
        -DSTERVAN_PACKAGE=ON >/dev/null
fi
cmake --build "$build" -j "$jobs"
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.tar.gz
cpack --config "$build/CPackConfig.cmake" -B "$(realpath "$out")" >/dev/null
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/*.deb)
tgz=$(ls "$out"/*.tar.gz)
echo "== package: made $deb and $tgz"

echo "== package: lintian"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" | tee "$out/lintian.txt"
if grep -q 'spare-manual-page' "$out/lintian.txt"; then
    echo "package: a manual page for a program not on PATH" >&2
    exit 1
fi

echo "== package: the description, and the .tar.gz against the .deb"
# Every line of the long description as it was written: a line starting with
# ";" is a CMake list's separator that reached the control file.
if dpkg-deb -f "$deb" Description | grep -q '^ ;'; then
    echo "package: the description has list separators:" >&2
    dpkg-deb -f "$deb" Description >&2
    exit 1
fi
listing() { sed -e 's|^\./||' -e 's|/$||' | grep -v '^$' | sort; }
deb_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | listing)
tgz_files=$(tar -tzf "$tgz" | listing)
if [[ $deb_files != "$tgz_files" ]]; then
    echo "package: the .tar.gz does not hold what the .deb holds:" >&2
    diff <(echo "$deb_files") <(echo "$tgz_files") >&2 || true
    exit 1
fi
for f in opt/suite/bin/stervan opt/suite/bin/stervan-store usr/bin/stervan usr/bin/stervan-store \
    usr/share/man/man1/stervan-store.1.gz usr/share/doc/stervan/copyright; do
    grep -qxF "$f" <<<"$deb_files" || { echo "package: no $f in the package" >&2; exit 1; }
done

echo "== package: appstreamcli validate"
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/io.stervan.Stervan.metainfo.xml
desktop-file-validate "$unpacked"/usr/share/applications/stervan.desktop
for size in 48 64 128 256; do
    [[ -f $unpacked/usr/share/icons/hicolor/${size}x$size/apps/stervan.png ]] ||
        { echo "package: no ${size}x$size icon" >&2; exit 1; }
done
# No run path in the programs: one naming their own folder ($ORIGIN), which
# users of a shared suite may write, or an empty entry (the current folder)
# would load a library planted there.
for program in stervan stervan-store; do
    if readelf -d "$unpacked/opt/suite/bin/$program" | grep -E '\((RUNPATH|RPATH)\)'; then
        echo "package: $program has a run path" >&2
        exit 1
    fi
done
rm -rf "$unpacked"

if ((install_check)) && [[ $(id -u) == 0 ]]; then
    if dpkg-query -W -f '${db:Status-Status}' stervan 2>/dev/null | grep -qv '^not-installed$'; then
        echo "== package: a stervan package is installed on this machine" \
            "($(dpkg-query -W -f '${Version}' stervan)): left as it is, the install check skipped"
        exit 0
    fi
    echo "== package: install with apt, run from PATH, remove"
    trap 'dpkg -r stervan >/dev/null 2>&1 || true' EXIT
    apt-get install -y -q -o DPkg::Lock::Timeout=600 "$(realpath "$deb")" >/dev/null
    description=$(dpkg -s stervan | sed -n '/^Description:/,/^[A-Z]/p')
    if grep -q '^ ;' <<<"$description"; then
        echo "package: dpkg -s shows list separators in the description: $description" >&2
        exit 1
    fi
    [[ $(command -v stervan-store) == /usr/bin/stervan-store ]] ||
        { echo "package: stervan-store is not on PATH" >&2; exit 1; }
    [[ $(readlink -f /usr/bin/stervan) == /opt/suite/bin/stervan ]] ||
        { echo "package: /usr/bin/stervan does not lead to /opt/suite/bin/stervan" >&2; exit 1; }
    stervan-store --version
    trial=$(mktemp -d)
    mkdir -p "$trial/app" "$trial/moved"
    : >"$trial/moved/sedan.cat"
    stervan-store init "$trial/app/Stervan.mdb" --groups Cars 2>/dev/null >/dev/null
    stervan-store add-model "$trial/app/Stervan.mdb" Cars Sedan "$trial/old/sedan.cat" >/dev/null
    found=$(stervan-store relink "$trial/app/Stervan.mdb" --search "$trial/moved")
    grep -q "$trial/moved/sedan.cat" <<<"$found" || { echo "package: relink found nothing: $found" >&2; exit 1; }
    man -w stervan-store >/dev/null
    rm -rf "$trial"
    dpkg -r stervan >/dev/null
    trap - EXIT
    [[ ! -e /opt/suite/bin/stervan-store && ! -e /usr/bin/stervan-store ]] ||
        { echo "package: dpkg -r left the tool" >&2; exit 1; }
    echo "== package: installed, ran and removed"
fi

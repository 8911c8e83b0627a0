#!/usr/bin/env bash
# The Windows build: cross-compiled here with mingw-w64, every test run under
# wine, the real program driven end to end under wine in Xvfb, and the zip.
#
#   bash scripts/windows.sh         everything
#   bash scripts/windows.sh deps    only the third-party pieces (Qt, SQLite, GoogleTest)
#   eval "$(bash scripts/windows.sh env)"
#                                   the same, then sets STERVAN_WINDOWS_DEPS for the
#                                   windows preset in this shell
#
# The third-party pieces are built once into a folder outside the tree, named
# after their versions and the recipe below, so a rerun reuses them:
# $STERVAN_WINDOWS_CACHE (default /var/cache/stervan-windows as root, else
# ~/.cache/stervan-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
what=${1:-all}
source scripts/stages.sh

jobs=$(nproc)
((jobs > 8)) && jobs=8

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi

install_packages() {
    bash scripts/setup.sh
    local packages=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64 mingw-w64-tools
        wine wine64 xvfb xdotool python3-xlib dpkg-dev tcl zip unzip
    )
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "windows: installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
        $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# --- third-party pieces --------------------------------------------------

# apt-get with a private list of source entries: the machine's own "deb"
# entries copied as "deb-src", kept in the work folder, so the machine's apt
# configuration and its lists are left as they are.
apt_src() {
    apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources" \
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::Archives="$work/apt/archives" \
        -o Debug::NoLocking=1 "$@"
}

fetch_sources() {
    mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/archives/partial"
    local f n=0
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources/src$((n++)).sources"
    done
    if [[ -f /etc/apt/sources.list ]]; then
        sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$work/apt/sources/list.list"
    fi
    apt_src update -qq
    (cd "$work" && apt_src source -qq --download-only "qt6-base=$qt_version" "sqlite3=$sqlite_version" >/dev/null)
    (cd "$work" && dpkg-source -x --no-check -q qt6-base_*.dsc qtbase >/dev/null &&
        dpkg-source -x --no-check -q sqlite3_*.dsc sqlite >/dev/null)
}

# Parts of Qt that neither the program nor its tests use, left out of the
# build (about a quarter of its compile time): the Direct2D platform plugin
# (a second copy of the Windows one; the program runs on qwindows) and the
# DirectWrite font database that comes with it (the Windows plugin uses GDI's
# unless asked otherwise), the graphics view, the widgets and dialogs the
# window never makes, the text document writers and readers, PDF output, and
# the JPEG and GIF image plugins (the program's images are PNG, its icon the
# executable's own).
qt_unused=(
    -DFEATURE_direct2d=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF
    -DFEATURE_mdiarea=OFF -DFEATURE_wizard=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
    -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF -DFEATURE_fontcombobox=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF
    -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_pdf=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
)

build_qt() {
    # Only the modules the program uses; the host tools (moc, rcc, uic) are the
    # installed Qt's, and Qt's precompiled headers are used (about a sixth less
    # compile time). The Debian tarball lacks 3rdparty/wintab, hence no tablet
    # events; the bundled image and font libraries stand in for the system's.
    # OpenGL stays in its default (loaded at run time): Qt 6.4.2's Windows
    # platform plugin does not build without it.
    cmake -S "$work/qtbase" -B "$work/qt-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        "${qt_unused[@]}" >"$work/qt-configure.log" ||
        { tail -n 40 "$work/qt-configure.log"; return 1; }
    cmake --build "$work/qt-build" -j "$jobs" >"$work/qt-build.log" 2>&1 ||
        { grep -A 20 '^FAILED' "$work/qt-build.log" | head -n 60; return 1; }
    cmake --install "$work/qt-build" >/dev/null
}

build_sqlite() {
    # The amalgamation of Debian's patched tree, built with the options of
    # Debian's own build, as a static library.
    (cd "$work/sqlite" && ./configure -q >/dev/null && make -s sqlite3.c >/dev/null)
    local defines
    defines=$(grep -oE -- '-DSQLITE_[A-Z0-9_]+(=[A-Za-z0-9_]+)?' "$work/sqlite/debian/rules" | sort -u | tr '\n' ' ')
    mkdir -p "$stage/include" "$stage/lib"
    # shellcheck disable=SC2086
    x86_64-w64-mingw32-gcc-posix -O2 $defines -c "$work/sqlite/sqlite3.c" -o "$work/sqlite3.o"
    x86_64-w64-mingw32-ar rcs "$stage/lib/libsqlite3.a" "$work/sqlite3.o"
    cp "$work/sqlite/sqlite3.h" "$work/sqlite/sqlite3ext.h" "$stage/include/"
    echo "$defines" >"$stage/sqlite-defines.txt"
}

build_gtest() {
    cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" >/dev/null
    cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
    cmake --install "$work/gtest-build" >/dev/null
}

deps() {
    qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
    sqlite_version=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
    local gtest_version recipe key root
    gtest_version=$(dpkg-query -W -f='${Version}' googletest)
    recipe=$( { declare -f fetch_sources build_qt build_sqlite build_gtest; declare -p qt_unused
        cat cmake/mingw-w64-x86_64.cmake; } |
        sha256sum | cut -c1-12)
    if [[ $(id -u) -eq 0 ]]; then root=/var/cache/stervan-windows; else root=${XDG_CACHE_HOME:-$HOME/.cache}/stervan-windows; fi
    root=${STERVAN_WINDOWS_CACHE:-$root}
    key="qt-$qt_version-sqlite-$sqlite_version-gtest-$gtest_version-$recipe"
    export STERVAN_WINDOWS_DEPS="$root/${key//[^A-Za-z0-9._-]/_}"
    if [[ -f $STERVAN_WINDOWS_DEPS/.complete ]]; then
        echo "== windows: third-party pieces from $STERVAN_WINDOWS_DEPS"
        return
    fi
    mkdir -p "$root"
    exec 9>"$STERVAN_WINDOWS_DEPS.lock"
    flock 9 # a second run waits for the first rather than building twice
    if [[ -f $STERVAN_WINDOWS_DEPS/.complete ]]; then return; fi
    echo "== windows: building Qt $qt_version, SQLite $sqlite_version and GoogleTest for Windows into $STERVAN_WINDOWS_DEPS"
    stage="$STERVAN_WINDOWS_DEPS"
    # The work folder (the sources and Qt's build, some 3 GB, removed at the
    # end) is kept in memory where /dev/shm has room: off a disk that may have
    # little to spare, and out of the way of the tests' syncs when it builds
    # beside them (.ci/run).
    if [[ -d /dev/shm && -w /dev/shm ]] &&
        (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') >= 8 * 1024 * 1024)); then
        work=$(mktemp -d /dev/shm/stervan-windows-work.XXXXXX)
        trap 'rm -rf "$work"' EXIT
    else
        work="$STERVAN_WINDOWS_DEPS.work"
        rm -rf "$work"
        mkdir -p "$work"
    fi
    rm -rf "$stage"
    local t0=$SECONDS
    fetch_sources
    # SQLite and GoogleTest are built beside Qt's configure step, which keeps
    # one core busy for a minute or more.
    local side=0
    { build_sqlite && build_gtest; } >"$work/side.log" 2>&1 &
    local side_pid=$!
    build_qt
    wait "$side_pid" || side=$?
    if ((side)); then cat "$work/side.log"; return "$side"; fi
    touch "$stage/.complete"
    rm -rf "$work"
    trap - EXIT
    echo "== windows: third-party pieces built in $((SECONDS - t0)) s"
}

if [[ $what == env ]]; then
    # For a shell that works on the Windows build by hand.
    install_packages >&2
    deps >&2
    printf 'export STERVAN_WINDOWS_DEPS=%q\n' "$STERVAN_WINDOWS_DEPS"
    exit 0
fi
stage "windows: packages"
install_packages
stage "windows: third-party pieces"
deps
stage_end
[[ $what == deps ]] && exit 0

# --- the program for Windows, its tests under wine -----------------------

build=build/windows
# Most of a test's time under wine is spent waiting (starts, the wine
# server, Xvfb, other processes): twice as many tests as cores, at least
# four, at most six.
test_jobs=$(($(nproc) * 2))
((test_jobs < 4)) && test_jobs=4
((test_jobs > 6)) && test_jobs=6

stage "windows: configure and build"
cmake --preset windows -DSTERVAN_LINE_TABLES_ONLY="${STERVAN_LINE_TABLES_ONLY:-OFF}" >/dev/null
cmake --build --preset windows -j "$jobs"

stage "windows: test under wine"
# One wine server for the whole run, kept until its end: left to itself it
# ends as soon as its last program has ended, and a program started at that
# moment is refused ("a wine server seems to be running, but I cannot connect
# to it"), which a busy two-core machine meets several times a run.
# Its first program starts wine's own services in it; that first program is
# a trivial one, since a test program in that place now and then never ends.
prefix="$PWD/$build/wine"
wine_here() { cmake/wine-run.sh "$STERVAN_WINDOWS_DEPS" "$prefix" "$@"; }
wine_here cmd /c exit 0 # the prefix, made on first use
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
wine_here cmd /c exit 0
# Every test must pass at its first run, except the few named here, each with
# the reason it may fail once without a fault of the program; those are run
# apart and get a second run. A test of any other name gets a second run only
# when its own output shows that wine failed it, not the program: only wine's
# own start-failure line (wine did not start it), or a time-out after a whole
# run with every check passed and no crash report of wine's (wine did not end
# it); scripts/wine_verdicts.py sorts them and names each. Any other failure,
# intermittent or not, fails the run: no output at all, a failing status after
# a whole run, any "wine: Unhandled" crash report.
second_run=(
    # Both drive the real window in Xvfb through xdotool: a key or a click
    # sent while wine is still mapping the window or its popup list is lost.
    e2e.wine_save_close
    e2e.wine_jet_migrated
)
second_run_regex="^($(IFS="|"; echo "${second_run[*]}"))\$"
# A test program lists its tests when ctest first runs it; a listing that
# wine did not end in time leaves that program's tests out of the run with no
# test failing. So the lists are made first (kept until the program changes),
# again when wine failed one, and a run in which a listing failed fails.
listing_failed() { grep -q "Error running test executable" "$1"; }
for attempt in 1 2 3; do
    ctest --preset windows -N >"$build/listing.log" 2>&1 || true
    listing_failed "$build/listing.log" || break
    echo "windows: a test program did not list its tests (try $attempt of 3):"
    grep -A 4 "Error running test executable" "$build/listing.log" | head -n 10
    ((attempt < 3)) || { echo "windows: the tests could not be listed" >&2; exit 1; }
done
# The tests named in ctest's list of failed tests ("NUMBER:NAME" lines), as
# one regular expression that matches those names exactly.
failed_tests_regex() {
    python3 -c 'import sys
special = set("^$.|?*+()[]{}\\")
names = [line.split(":", 1)[1].strip() for line in open(sys.argv[1]) if ":" in line]
print("^(" + "|".join("".join("\\" + c if c in special else c for c in n) for n in names) + ")$")' "$1"
}
wine_ctest() {
    local status=0
    ctest --preset windows -j "$test_jobs" "$@" 2>&1 | tee "$build/run.log" || status=$?
    if listing_failed "$build/run.log"; then
        echo "windows: a test program did not list its tests: its tests did not run" >&2
        exit 1
    fi
    return "$status"
}
if ! wine_ctest -E "$second_run_regex"; then
    python3 scripts/wine_verdicts.py "$build/Testing/Temporary/LastTest.log" \
        "$build/Testing/Temporary/LastTestsFailed.log" "$build/run.log"
    echo "== windows: a second run of the tests that wine failed"
    # By name: a test's number may differ from one listing to the next, and
    # --rerun-failed (by number) was seen to run another test in its place.
    wine_ctest -R "$(failed_tests_regex "$build/Testing/Temporary/LastTestsFailed.log")"
fi
wine_ctest -R "$second_run_regex" --repeat until-pass:2

# --- the zip, unpacked into an empty folder and run in a fresh prefix ----

stage "windows: the zip, unpacked and run"
(cd "$build" && cpack -G ZIP >/dev/null)
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip="$build/stervan-windows-$version.zip"
[[ -f $zip ]] || { echo "windows: no $zip" >&2; exit 1; }

trial="$build/zip-trial"
rm -rf "$trial"
mkdir -p "$trial/unpacked"
unzip -q "$zip" -d "$trial/unpacked"
# The files sit at the zip's top level: unpacked into the application folder,
# stervan.exe lands beside Stervan.mdb.
unpacked="$trial/unpacked"
for f in stervan.exe stervan-store.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll README.md docs/installing.md \
    licences/README.txt licences/Qt.txt licences/LGPL-3.txt licences/GPL-3.txt \
    licences/GCC-runtime.txt licences/mingw-w64-winpthreads.txt licences/SQLite.txt; do
    [[ -f $unpacked/$f ]] || { echo "windows: the zip has no $f at its top level" >&2; exit 1; }
done
# Every program file in it is stripped: no COFF symbol table, no debug
# sections (the build keeps the debug files beside its own programs).
coff_symbols() {
    python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(4096)
pe = struct.unpack_from("<I", data, 0x3C)[0]
print(struct.unpack_from("<I", data, pe + 4 + 12)[0])' "$1"
}
while IFS= read -r -d '' f; do
    if x86_64-w64-mingw32-objdump -h "$f" | grep -q ' \.debug_' || [[ $(coff_symbols "$f") != 0 ]]; then
        echo "windows: ${f#"$unpacked"/} in the zip is not stripped" >&2
        exit 1
    fi
done < <(find "$unpacked" \( -name '*.exe' -o -name '*.dll' \) -print0)

# The tool from the unpacked folder, with no DLL folder added and a prefix of
# its own: it makes a store and lists it.
run_unpacked() { cmake/wine-run.sh - "$PWD/$trial/prefix" "$@"; }
mkdir -p "$trial/suite"
run_unpacked "$unpacked/stervan-store.exe" init "$trial/suite/Stervan.mdb" --groups "Cars,Trucks" >/dev/null
listed=$(run_unpacked "$unpacked/stervan-store.exe" list "$trial/suite/Stervan.mdb" | tr -d '\r')
grep -q "Trucks" <<<"$listed" || { echo "windows: the unpacked tool listed: $listed" >&2; exit 1; }
# Its Jet commands, on names no ANSI code page spells: a Jet 3 file made at
# build time into a new store.
mkdir -p "$trial/東京"
cp "$build/tests/jet/fixtures/default3.mdb" "$trial/東京/Москва.mdb"
run_unpacked "$unpacked/stervan-store.exe" import-jet "$trial/東京/Москва.mdb" "$trial/東京/Zürich.mdb" >/dev/null
models=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from Stervan").fetchone()[0])' "$trial/東京/Zürich.mdb")
[[ $models == 40 ]] || { echo "windows: import-jet from the zip made $models models of 40" >&2; exit 1; }
# The window: the end-to-end run in that prefix, with the zip unpacked as the
# README says, into the application folder that holds Stervan.mdb and
# grevask.exe.
companion=$(find "$build" -name stervan_test_companion.exe -not -path "*/zip-trial/*" | head -n 1)
python3 tests/e2e/wine_e2e.py --wine-run cmake/wine-run.sh --deps - --prefix "$trial/prefix" \
    --artifacts "$trial/e2e" --companion "$companion" --zip "$zip"
# And on a suite of Jet files, converted by the unpacked stervan-store.exe.
python3 tests/e2e/wine_e2e.py --wine-run cmake/wine-run.sh --deps - --prefix "$trial/prefix" \
    --artifacts "$trial/e2e-jet" --companion "$companion" --zip "$zip" --jet
echo "== windows: $zip runs unpacked in a fresh prefix"
stage_end

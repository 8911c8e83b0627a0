#!/usr/bin/env bash
# Runs a program built for Windows under wine: the cross build's emulator.
#
#   wine-run.sh DEPS PREFIX PROGRAM.exe [ARGS...]
#
# DEPS is the folder of the third-party pieces (its bin/ holds the Qt DLLs),
# PREFIX the wine prefix of this build, made on first use. The mingw runtime
# DLLs come from the compiler's own folders. DEPS "-" adds no DLL folder: the
# program must bring its own (an unpacked zip).
set -euo pipefail
deps=$1 prefix=$2
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono, no Gecko, no desktop menu entries: nothing here needs them, and
# asking for them would stop an unattended prefix set-up.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="

if [[ $deps != - ]]; then
    win_path() { local p=$1; echo "Z:${p//\//\\}"; }
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
    export WINEPATH="$(win_path "$deps/bin");$(win_path "$runtime");$(win_path "$winpthread")"
else
    unset WINEPATH
fi

wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)

# The prefix is made once, under a lock: the build runs several programs at a
# time (test discovery), and two first starts in one new prefix collide.
if [[ ! -f $prefix/.stervan-ready ]]; then
    mkdir -p "$(dirname "$prefix")"
    exec 8>"$prefix.lock"
    flock 8
    if [[ ! -f $prefix/.stervan-ready ]]; then
        "$wine" wineboot --init >/dev/null 2>&1
        # Dot files are ordinary files on Windows; wine marks them hidden unless
        # told otherwise. The tests see Windows's own rule: only the hidden
        # attribute hides a file.
        "$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
        # A crash ends the program with its status; no dialog waits for a click.
        "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        wineserver -w
        touch "$prefix/.stervan-ready"
    fi
    exec 8>&-
fi

exec "$wine" "$@"

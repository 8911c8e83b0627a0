#!/usr/bin/env bash
# Builds the editor, lays out a sample suite under build/demo/ and opens the
# editor there. With a display it simply runs the editor; with none it runs it
# in a private Xvfb display, saves a screenshot of the window to
# build/demo/screenshot.png and closes it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

cmake --preset default
cmake --build --preset default --target stervan
exe="$root/build/default/editor/stervan"
if [[ ! -x $exe ]]; then
    echo "demo: the build did not make $exe" >&2
    exit 1
fi

# Debian's own interpreter carries python3-xlib, which the headless run needs.
python=python3
if [[ -x /usr/bin/python3 ]]; then python=/usr/bin/python3; fi

demo="$root/build/demo"
suite="$demo/suite"
rm -rf "$demo"
mkdir -p "$demo"
"$python" tests/e2e/make_suite.py --exe "$exe" --dest "$suite"

if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
    echo "demo: opening the editor on display $DISPLAY (close its window to end)"
    status=0
    (cd "$demo" && "$suite/app/stervan") || status=$?
    echo "demo: the editor ended with status $status"
    if [[ -f $suite/app/grevask.log ]]; then
        echo "demo: the companion logged: $(tail -n 1 "$suite/app/grevask.log")"
    fi
    exit "$status"
fi

echo "demo: no display reachable; running the editor in Xvfb"
"$python" tests/e2e/demo_run.py --suite "$suite" --screenshot "$demo/screenshot.png"

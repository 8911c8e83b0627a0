#!/usr/bin/env python3
"""Runs the editor of a sample suite in a private Xvfb display, picks the first
group and its first model, saves a screenshot of the window, then closes the
window as a window manager's close box would.

    demo_run.py --suite SUITE --screenshot FILE.png

Used by scripts/demo.sh when there is no display.
"""

import argparse
import sys
from pathlib import Path

# Keep the source folder free of byte-code caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import e2e  # noqa: E402
import make_suite as ms  # noqa: E402
from xdriver import Display, Driver, DriverError, wait_until  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--suite", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args(argv)

    suite = ms.Suite(Path(args.suite).resolve())
    work = suite.root.parent
    log = work / "editor.log"
    editor = None
    try:
        with Display(*e2e.SCREEN) as display:
            print(f"demo: started Xvfb on display {display.name}", flush=True)
            editor = e2e.Editor(suite, Driver(display.name), work, log, ms.SOURCE_DIR).start()
            editor.wait_main_window()
            editor.choose_group(0)
            editor.choose_model(0)
            editor.x.screenshot(args.screenshot, window=editor.window)
            editor.close_request()
            status = editor.wait_exit()
            editor.stop()
            if status != 0:
                raise e2e.CaseFailure(f"the editor ended with status {status}")
            starts = wait_until(lambda: e2e.companion_starts(suite), 10, "the companion's log")
            print(f"demo: the window closed; the companion logged: {starts[-1]}")
    except (e2e.CaseFailure, DriverError, OSError) as err:
        if editor is not None:
            editor.stop()
        print(f"demo: failed: {err}", file=sys.stderr)
        if log.exists():
            print(f"demo: the editor's output is in {log}", file=sys.stderr)
        return 1
    print(f"demo: screenshot of the window saved to {Path(args.screenshot).resolve()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

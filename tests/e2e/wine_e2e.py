#!/usr/bin/env python3
"""The Windows program end to end: stervan.exe under wine in a private Xvfb.

A sample suite is laid out with the program (and, for the zip, every file
beside it), a stand-in companion grevask.exe built for Windows that leaves a
mark of its start, a store and a catalog file. The program is started from a
folder that is not its own, in a wine prefix of this run; a group and a model
are chosen, a relative path is typed with "\\", saved, and the window closed.
The run is judged by the files: the store holds the path read against the
suite folder, the default copy holds the store's bytes, and the companion's
mark shows no arguments, the application folder as its working folder and the
show-window mode 2 (minimised).

With --jet the suite's store is first a Jet 4 file, holding groups and models
named "Zürich", "Москва" and "東京" beside the others, converted in place by
stervan-store.exe migrate (the tool beside the program, or --tool) before the
program opens it.

    wine_e2e.py --wine-run WRAPPER --deps DIR|- --prefix DIR --artifacts DIR
                --companion EXE (--exe EXE [--tool EXE] | --app-files DIR | --zip ZIP) [--jet]

--deps - runs with no DLL folders added: the program must bring its own (the
unpacked zip). --zip unpacks the Windows zip as its README says: into the
application folder that already holds grevask.exe and (unless --jet, whose
store is converted after) Stervan.mdb. The prefix is made on first use.
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import make_suite as ms  # noqa: E402
from make_suite import StoreContent  # noqa: E402
# The window's titles, size, control positions and groups, as the Linux runs know them.
from e2e import (  # noqa: E402
    APP_TITLE,
    BUSES,
    CARS,
    CLOSE,
    DISTRICT_EDIT,
    GROUPS,
    MAIN_TITLE,
    MODEL_FIRST_ITEM,
    PATH_BOX,
    SAVE,
    WINDOW_SIZE,
    CaseFailure,
    check,
    check_equal,
)
from xdriver import Display, Driver, DriverError, wait_until  # noqa: E402

MODELS = [
    (1, "Sedan", "C:\\old\\sedan.cat", CARS),  # Cars position 2
    (2, "Roadster", "", CARS),  # Cars position 1
    (3, "Estate", "C:\\old\\estate.cat", CARS),  # Cars position 0
    (6, "Coach", "C:\\old\\coach.cat", BUSES),
]

# The Jet suite's further groups and models: after the three of GROUPS by ID,
# so that the positions the run chooses stay as they are.
CITY_GROUPS = [(20, "Zürich"), (21, "Москва"), (22, "東京")]
CITY_MODELS = [
    (7, "Zürich", "C:\\old\\zürich.cat", 3),
    (8, "Москва", "C:\\old\\москва.cat", 4),
    (10, "東京", "", 5),
]


def windows_path(path):
    """How the program under wine names a folder of this machine."""
    return "Z:" + str(path).replace("/", "\\")


def lay_out(root, args):
    if root.exists():
        shutil.rmtree(root)
    app = root / "app"
    app.mkdir(parents=True)
    shutil.copy2(args.companion, app / "grevask.exe")
    (app / "Default").mkdir()
    if not args.jet:
        ms.build_store(app / "Stervan.mdb", StoreContent(groups=GROUPS, models=MODELS, flag=0))
    if args.zip:
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(app)
    elif args.app_files:
        shutil.copytree(args.app_files, app, dirs_exist_ok=True)
    else:
        shutil.copy2(args.exe, app / "stervan.exe")
    check(
        (app / "stervan.exe").is_file(),
        f"no stervan.exe in {app} beside the suite's files; it holds "
        f"{sorted(p.name for p in app.iterdir())}",
    )
    if args.jet:
        # The Jet store, converted by the stervan-store.exe beside the program.
        convert_jet_suite(app, args)
    catalog = root / "catalogs" / "cars" / "roadster.cat"
    catalog.parent.mkdir(parents=True)
    catalog.write_text("catalog roadster\n")
    return app


def convert_jet_suite(app, args):
    """The store as a Jet 4 file, converted by stervan-store.exe migrate."""
    sys.path.insert(0, str(ms.SOURCE_DIR / "tests" / "jet"))
    from jetwriter import suite_tables, write_jet

    write_jet(str(app / "Stervan.mdb"), 4,
              suite_tables(GROUPS + CITY_GROUPS, MODELS + CITY_MODELS, False))
    tool = app / "stervan-store.exe"
    if not tool.is_file():
        check(args.tool is not None, "no stervan-store.exe beside the program and no --tool")
        shutil.copy2(args.tool, tool)
    migrated = subprocess.run(
        [str(Path(args.wine_run).resolve()), args.deps, str(Path(args.prefix).resolve()),
         str(tool), "migrate", windows_path(app)],
        capture_output=True, timeout=300)
    output = (migrated.stdout + migrated.stderr).decode("utf-8", "replace")
    check_equal(migrated.returncode, 0, f"migrate's exit status ({output.strip()})")
    check(b"Converted" in migrated.stdout, f"migrate said: {output.strip()}")
    check_equal(sorted(p.name for p in app.iterdir() if p.suffix in (".mdb", ".jet")),
                ["Stervan.mdb", "Stervan.mdb.jet"], "the suite's files after migrate")
    check_equal(ms.read_groups(app / "Stervan.mdb"), GROUPS + CITY_GROUPS,
                "groups after migrate")
    check_equal(ms.read_models(app / "Stervan.mdb"), MODELS + CITY_MODELS, "models after migrate")


def run(args, display):
    work = Path(args.artifacts).resolve()
    work.mkdir(parents=True, exist_ok=True)
    root = work / "wine-suite"
    app = lay_out(root, args)
    x = Driver(display.name)
    env = dict(x.env)
    env.pop("QT_QPA_PLATFORM", None)
    # A wine server still running in the prefix (console programs just run
    # there) keeps the desktop it made without a display: new windows would go
    # there, unseen. It ends a few seconds after its last program.
    subprocess.run(
        ["wineserver", "-w"],
        env=dict(env, WINEPREFIX=str(Path(args.prefix).resolve())),
        capture_output=True,
        timeout=120,
    )
    log = open(work / "wine-e2e.log", "w")
    proc = subprocess.Popen(
        [
            str(Path(args.wine_run).resolve()),
            args.deps,
            str(Path(args.prefix).resolve()),
            str(app / "stervan.exe"),
        ],
        cwd=work,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=log,
        stderr=subprocess.STDOUT,
    )
    shot = work / "wine-e2e.png"
    try:
        # The first start in a new prefix makes the prefix: allow for it.
        window = x.wait_window(MAIN_TITLE, timeout=180)
        check(proc.poll() is None, "the program ended while its window showed")
        _, _, w, h = x.geometry(window)
        check_equal((w, h), WINDOW_SIZE, "window size")
        x.focus(window)

        x.click(window, *DISTRICT_EDIT)
        x.key("F4")
        x.key("Home", *(["Down"] * CARS), "Return")
        x.click(window, *MODEL_FIRST_ITEM)
        x.key("Down")  # Roadster
        x.click(window, *PATH_BOX)
        x.key("ctrl+a")
        x.type("  catalogs\\cars\\roadster.cat ")
        x.click(window, *SAVE)
        box = x.wait_window(APP_TITLE, timeout=30)
        x.screenshot(shot)
        x.focus(box)
        x.key("Return")
        x.wait_no_window(APP_TITLE)

        expected_path = windows_path(root) + "\\catalogs\\cars\\roadster.cat"
        models = MODELS + CITY_MODELS if args.jet else MODELS
        expected = [(i, n, expected_path if i == 2 else p, d) for (i, n, p, d) in models]
        check_equal(ms.read_models(app / "Stervan.mdb"), expected, "store rows after Save")

        x.focus(window)
        x.click(window, *CLOSE)
        wait_until(lambda: proc.poll() is not None, 60, "the program to end")
        check_equal(proc.returncode, 0, "exit status")

        store = (app / "Stervan.mdb").read_bytes()
        default = app / "Default" / "Default.mdb"
        check(default.is_file(), "no default copy after the close")
        check(default.read_bytes() == store, "the default copy is not the store's bytes")
        check(
            not [p.name for p in default.parent.iterdir() if p.name != "Default.mdb"],
            "files left beside the default copy",
        )
        mark = app / "started.txt"
        lines = wait_until(
            lambda: mark.exists() and mark.read_text().splitlines(), 30, "the companion's mark"
        )
        check_equal(lines, ["0", windows_path(app), "2"], "the companion's mark")
    finally:
        if not shot.exists():
            try:
                x.screenshot(shot)
            except Exception:  # the failure itself matters more
                pass
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
        log.close()
    shutil.rmtree(root, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--deps", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--companion", required=True)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--exe")
    source.add_argument("--app-files")
    source.add_argument("--zip")
    parser.add_argument("--tool")
    parser.add_argument("--jet", action="store_true")
    args = parser.parse_args(argv)

    prefix_env = dict(os.environ, WINEPREFIX=str(Path(args.prefix).resolve()))
    try:
        with Display(1024, 768) as display:
            run(args, display)
    except (CaseFailure, DriverError, OSError, subprocess.SubprocessError) as err:
        print(f"FAIL wine end-to-end: {err}")
        log = Path(args.artifacts) / "wine-e2e.log"
        if log.exists():
            print(log.read_text(errors="replace")[-6000:])
        return 1
    finally:
        # The prefix is this run's own: end whatever of it still runs.
        subprocess.run(["wineserver", "-k"], env=prefix_env, capture_output=True, timeout=60)
    print("PASS wine end-to-end")
    return 0


if __name__ == "__main__":
    sys.exit(main())

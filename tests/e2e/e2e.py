#!/usr/bin/env python3
"""End-to-end runs of the built editor in a real X display.

Each case lays out a fresh suite folder, starts a private Xvfb, starts a copy
of the executable from the suite's application folder, drives it with the
mouse and keyboard at the window's known control positions, and judges the
outcome by the files: the store and the default copy read back with the sqlite3
shell, and the stand-in companion's log.

    e2e.py --exe PATH --artifacts DIR CASE

One screenshot per run is kept in DIR as CASE.png, the program's output as
CASE.log; on a failure the suite folder is kept beside them.
"""

import argparse
import hashlib
import os
import resource
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

# Keep the source folder free of byte-code caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import atspi  # noqa: E402
import make_suite as ms  # noqa: E402
from make_suite import StoreContent  # noqa: E402
from xdriver import Display, Driver, DriverError, wait_until  # noqa: E402

MAIN_TITLE = "Define Stervan"
APP_TITLE = "Stervan"
QUESTION_TITLE = "Confirmation"
DIALOG_TITLE = "Open"

SCREEN = (1024, 768)
WINDOW_SIZE = (330, 300)

# Points inside the controls, in the window's client coordinates (the controls
# sit at fixed logical positions: DistrictCB 126,12 197x21; ModelList 6,58
# 317x173; pathTxt 6,240 267x21; BrowseCmd 274,240 49x23; SaveCmd 90,272
# 49x21; CloseCmd 174,272 49x21).
DISTRICT_EDIT = (190, 22)
MODEL_FIRST_ITEM = (60, 66)
PATH_BOX = (140, 250)
BROWSE = (298, 251)
SAVE = (114, 282)
CLOSE = (198, 282)

# Output that means a fault even when the run looked right: a sanitizer's
# report, or the program's own run-time error report.
FAULT_MARKS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "runtime error:",
    "run-time error",
)


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise CaseFailure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def file_bytes(path):
    return Path(path).read_bytes() if Path(path).exists() else None


def listing(root):
    """Every entry under `root` with its kind, size and content hash."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames:
            entries[os.path.relpath(os.path.join(dirpath, name), root)] = "dir"
        for name in filenames:
            path = os.path.join(dirpath, name)
            digest = hashlib.sha256(Path(path).read_bytes()).hexdigest()[:16]
            entries[os.path.relpath(path, root)] = f"file {os.path.getsize(path)} {digest}"
    return entries


def companion_starts(suite):
    log = suite.companion_log
    return log.read_text(errors="surrogateescape").splitlines() if log.exists() else []


class Editor:
    """One run of the executable in the suite, and the user's actions on it."""

    def __init__(
        self,
        suite,
        driver,
        work,
        log_path,
        source_dir,
        accessible=False,
        user=None,
        cwd=None,
        address_space=None,
    ):
        self.suite = suite
        self.x = driver
        self.log_path = log_path
        env = dict(driver.env)
        # `user`: run as that user (a uid), in the suite's group.
        self.user = user
        home = work / ("home" if user is None else f"home-{user}")
        runtime = work / ("runtime" if user is None else f"runtime-{user}")
        home.mkdir(exist_ok=True)
        runtime.mkdir(mode=0o700, exist_ok=True)
        if user is not None:
            os.chown(home, user, user)
            os.chown(runtime, user, user)
        env.update(
            QT_QPA_PLATFORM="xcb",
            HOME=str(home),
            XDG_CONFIG_HOME=str(home / ".config"),
            XDG_RUNTIME_DIR=str(runtime),
        )
        for var in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI"):
            env.pop(var, None)
        if accessible:
            # On the accessibility bus without a screen reader asking first.
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        env.setdefault(
            "LSAN_OPTIONS", f"suppressions={source_dir}/tests/lsan.supp:print_suppressions=0"
        )
        self.env = env
        self.proc = None
        self.window = None
        # Started from a folder that is not the application folder: the program
        # must find its folder from its own location.
        self.cwd = work if cwd is None else cwd
        # `address_space`: the limit on the program's address space in bytes,
        # as `ulimit -v` sets it.
        self.address_space = address_space

    def limit_address_space(self):
        resource.setrlimit(resource.RLIMIT_AS, (self.address_space, self.address_space))

    def start(self):
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            (as_user(self.user) if self.user is not None else []) + [str(self.suite.exe)],
            preexec_fn=None if self.address_space is None else self.limit_address_space,
            cwd=self.cwd,
            env=self.env,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
        )
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def check_running(self, when):
        if not self.running():
            raise CaseFailure(f"the program ended {when} (status {self.proc.returncode})")

    def wait_main_window(self):
        self.window = self.x.wait_window(MAIN_TITLE, timeout=60)
        self.check_running("while its window was showing")
        x, y, w, h = self.x.geometry(self.window)
        check_equal((w, h), WINDOW_SIZE, "window size")
        centre = ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2)
        check(
            abs(x - centre[0]) <= 1 and abs(y - centre[1]) <= 1,
            f"window at {x},{y}, not centred at {centre[0]},{centre[1]}",
        )
        # A fixed size, and no minimise or maximise button (Motif hints:
        # functions 8 and 16, decorations 32 and 64).
        min_size, max_size, functions, decorations = self.x.size_hints(self.window)
        check_equal((min_size, max_size), (WINDOW_SIZE, WINDOW_SIZE), "window's min and max size")
        check(functions is not None and not functions & (8 | 16), f"window functions {functions}")
        check(decorations is not None and not decorations & (32 | 64), f"decorations {decorations}")
        self.x.focus(self.window)
        return self.window

    def click(self, point):
        self.check_running("before a click")
        self.x.click(self.window, *point)

    def choose_group(self, position):
        """Picks the group at `position` from the combo's popup list."""
        self.click(DISTRICT_EDIT)
        self.x.key("F4")
        self.x.key("Home", *(["Down"] * position), "Return")

    def choose_model(self, position):
        """Clicks the first model, then moves down to `position` by keyboard."""
        self.click(MODEL_FIRST_ITEM)
        if position:
            self.x.key(*(["Down"] * position))

    def type_path(self, text):
        self.click(PATH_BOX)
        self.x.key("ctrl+a")
        self.x.type(text)

    def answer(self, title, key="Return"):
        """Waits for the modal box titled `title` and answers it with `key`."""
        box = self.x.wait_window(title)
        self.x.focus(box)
        self.x.key(key)
        self.x.wait_no_window(title)
        if self.window is not None:
            self.x.focus(self.window)
        return box

    def close_request(self):
        self.x.close_request(self.window)

    def expect_no_box(self, *titles, seconds=1.0):
        """Fails if a box with one of `titles` shows within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for title in titles:
                if self.x.windows(title):
                    raise CaseFailure(f'a box titled "{title}" appeared')
            time.sleep(0.1)

    def wait_exit(self, timeout=60, forbidden=(QUESTION_TITLE,)):
        """Waits for the end of the process; fails at once if a box titled
        as one of `forbidden` shows meanwhile."""

        def ended():
            for title in forbidden:
                if self.x.windows(title):
                    raise CaseFailure(f'a box titled "{title}" appeared')
            return self.proc.poll() is not None

        wait_until(ended, timeout, "the program to end")
        return self.proc.returncode

    def stop(self):
        if self.running():
            self.proc.kill()
            self.proc.wait(timeout=10)
        if self.proc is not None:
            self.log.close()

    def check_clean_output(self):
        text = Path(self.log_path).read_text(errors="replace")
        for mark in FAULT_MARKS:
            check(mark not in text, f'"{mark}" in the program\'s output; see {self.log_path}')


# --- A suite several users share ----------------------------------------------

# The users of a shared suite: two members of the suite's group (nobody and a
# user with no name), as the README's layout has them.
SUITE_GROUP = 64123
USER_A = 65534
USER_B = 64122


def as_user(uid):
    """The command prefix that runs a program as `uid`, in the suite's group."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", f"--groups={SUITE_GROUP}", "--"]


def run_as(uid, *command):
    return subprocess.run(as_user(uid) + list(command), capture_output=True, timeout=60)


def share_suite(suite, tool):
    """Lays the suite's application folder out as the README says for several
    users: the folder sticky and the group's, Default/ the group's, the store
    and the default copy written by the group, the programs root's."""
    shutil.copy2(tool, suite.app / "stervan-store")
    suite.companion_log.touch(mode=0o666)
    os.chmod(suite.companion_log, 0o666)
    for folder, mode in ((suite.app, 0o3775), (suite.app / "Default", 0o2775)):
        os.chown(folder, 0, SUITE_GROUP)
        os.chmod(folder, mode)
    for file in (suite.store, suite.default_copy):
        os.chown(file, 0, SUITE_GROUP)
        os.chmod(file, 0o664)


def fingerprint(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


# A program of the suite that dies in the middle of a change: its journal
# (made with its owner's umask 077) stays beside the store.
CRASHED_WRITER = """
import os, sqlite3, sys
os.umask(0o077)
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
db.execute('UPDATE Stervan SET Path = ? WHERE "Index" = 1', ("/crashed/sedan.cat",))
os._exit(9)
"""


# --- The suites ---------------------------------------------------------------

# Groups inserted out of ID order: ID 2 "Buses" is group position 0, ID 5
# "Cars" 1, ID 9 "Trucks" 2. Within a group models are listed by name.
GROUPS = [(5, "Cars"), (9, "Trucks"), (2, "Buses")]
BUSES, CARS, TRUCKS = 0, 1, 2
MODELS = [
    (1, "Sedan", "/old/sedan.cat", CARS),  # Cars position 2
    (2, "Roadster", "", CARS),  # Cars position 1
    (3, "Estate", "/old/estate.cat", CARS),  # Cars position 0
    (4, "Tipper", "/old/tipper.cat", TRUCKS),  # Trucks position 1
    (5, "Tanker", "/old/tanker.cat", TRUCKS),  # Trucks position 0
    (6, "Coach", "/old/coach.cat", BUSES),  # Buses position 0
    (7, "Stray", "/old/stray.cat", 3),  # no group
]
CATALOGS = [
    "catalogs/cars/sedan.cat",
    "catalogs/cars/roadster.cat",
    "catalogs/cars/estate.cat",
    "catalogs/trucks/tipper.cat",
    "catalogs/buses/coach.cat",
]


def store_content(flag=0, models=MODELS):
    return StoreContent(groups=list(GROUPS), models=list(models), flag=flag)


def with_path(models, index, path):
    return [(i, n, path if i == index else p, d) for (i, n, p, d) in models]


# --- The cases ----------------------------------------------------------------


def case_no_store(run):
    """No store: the message, Enter, a non-zero end; nothing made or started."""
    suite = run.suite(store=None, default_copy=store_content())
    before = listing(suite.root)
    editor = run.editor()
    box = run.x.wait_window(APP_TITLE)
    check(not run.x.windows(MAIN_TITLE), "the main window showed without a store")
    run.screenshot()
    run.x.focus(box)
    run.x.key("Return")
    status = editor.wait_exit(timeout=30)
    check(status != 0, "the program ended with status 0 after a missing store")
    check(not run.x.windows(MAIN_TITLE), "the main window showed after the message")
    check_equal(listing(suite.root), before, "the suite's files")
    check_equal(companion_starts(suite), [], "companion starts")


def case_save_relative(run):
    """A relative path of an existing catalog file is stored resolved against
    the parent of the application folder."""
    suite = run.suite(store=store_content())
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(CARS)
    editor.choose_model(1)  # Roadster
    editor.type_path("  catalogs/cars/roadster.cat ")
    editor.click(SAVE)
    run.screenshot()
    editor.answer(APP_TITLE)
    resolved = f"{suite.root}/catalogs/cars/roadster.cat"
    check_equal(ms.read_models(suite.store), with_path(MODELS, 2, resolved), "store rows after Save")

    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")
    check_equal(ms.read_models(suite.store), with_path(MODELS, 2, resolved), "store rows after close")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "default copy bytes")


def case_save_bad_path(run):
    """A path that names no file is refused and the store stays as it was."""
    suite = run.suite(store=store_content())
    original = file_bytes(suite.store)
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(TRUCKS)
    editor.choose_model(1)  # Tipper
    editor.type_path("catalogs/trucks/missing.cat")
    # Enter and Esc press no button and do not close the window.
    run.x.key("Return", "Escape")
    editor.expect_no_box(APP_TITLE, QUESTION_TITLE)
    editor.check_running("after Enter and Esc")
    editor.click(SAVE)
    run.screenshot()
    editor.answer(APP_TITLE)
    editor.check_running("after the refusal")
    check(run.x.windows(MAIN_TITLE), "the window went after the refusal")
    check(file_bytes(suite.store) == original, "the store's bytes changed after a refused save")

    # A folder is no file either.
    editor.type_path("catalogs/trucks")
    editor.click(SAVE)
    editor.answer(APP_TITLE)
    check(file_bytes(suite.store) == original, "the store's bytes changed after saving a folder")

    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")
    check(file_bytes(suite.store) == original, "the store's bytes changed by the close")
    check_equal(ms.read_models(suite.store), MODELS, "store rows")


def case_close_button(run):
    """Close with no edit: no question, default copy refreshed, companion started."""
    older = StoreContent(groups=[(1, "Old")], models=[(9, "Old", "/old.cat", 0)], flag=0)
    suite = run.suite(store=store_content(), default_copy=older)
    original = file_bytes(suite.store)
    check(file_bytes(suite.default_copy) != original, "the fixture's default copy must differ")
    editor = run.editor()
    editor.wait_main_window()
    # Showing a model's path fills the path box from code: that is no edit.
    editor.choose_group(BUSES)
    editor.choose_model(0)
    run.screenshot()
    check_equal(companion_starts(suite), [], "companion starts before the close")
    editor.click(CLOSE)
    check_equal(editor.wait_exit(), 0, "exit status")
    check(file_bytes(suite.store) == original, "the store's bytes changed with no save")
    check(file_bytes(suite.default_copy) == original, "the default copy is not the store's bytes")
    starts = wait_until(lambda: companion_starts(suite), 10, "the companion's log")
    check_equal(starts, [f"started args=0 cwd={suite.app} argv=[]"], "companion starts")


def case_close_question(run):
    """Close after an edit asks; Enter answers Yes (the default button), the
    path is saved and confirmed, then the window closes and the default copy
    holds the new path."""
    suite = run.suite(store=store_content())
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(TRUCKS)
    editor.choose_model(0)  # Tanker
    editor.type_path("catalogs/trucks/tipper.cat")
    editor.click(CLOSE)
    question = run.x.wait_window(QUESTION_TITLE)
    run.screenshot()
    check_equal(companion_starts(suite), [], "companion starts while asking")
    run.x.focus(question)
    run.x.key("Return")
    editor.answer(APP_TITLE)
    check_equal(editor.wait_exit(), 0, "exit status")
    expected = with_path(MODELS, 5, f"{suite.root}/catalogs/trucks/tipper.cat")
    check_equal(ms.read_models(suite.store), expected, "store rows")
    check_equal(ms.read_models(suite.default_copy), expected, "default copy rows")
    check(file_bytes(suite.default_copy) == file_bytes(suite.store), "the default copy is not the store's bytes")
    wait_until(lambda: companion_starts(suite), 10, "the companion's log")


def case_first_run(run):
    """A store whose flag is set takes its models from the default copy."""
    default_models = [
        (11, "Minibus", "/default/minibus.cat", BUSES),  # Buses position 1
        (12, "Coach", "/default/coach.cat", BUSES),  # Buses position 0
        (13, "Tipper", None, TRUCKS),
        (14, "Stray", "/default/stray.cat", 7),
    ]
    store_models = [(1, "Sedan", "/old/sedan.cat", CARS)]
    default = StoreContent(groups=[(1, "Other")], models=default_models, flag=0)
    suite = run.suite(store=store_content(flag=-1, models=store_models), default_copy=default)
    editor = run.editor()
    editor.wait_main_window()
    # Buses has models in the default copy only.
    editor.choose_group(BUSES)
    editor.choose_model(0)
    path = f"{suite.root}/catalogs/buses/coach.cat"
    editor.type_path(path)
    editor.click(SAVE)
    run.screenshot()
    editor.answer(APP_TITLE)

    expected = sorted(with_path(default_models, 12, path))
    check_equal(sorted(ms.read_models(suite.store)), expected, "store rows after the import and save")
    check_equal(ms.read_flags(suite.store), [0], "first-run flag")
    check_equal(ms.read_groups(suite.store), GROUPS, "store groups")

    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")
    check_equal(ms.read_flags(suite.store), [0], "first-run flag after the close")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "default copy bytes")


def case_browse(run):
    """Browse, type a catalog file's name in the dialog, Enter, Save: the store
    holds the file's full path. A name relative to the dialog's folder comes
    back joined to the parent of the application folder, where it opens."""
    suite = run.suite(store=store_content())
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(CARS)

    def browse(typed):
        editor.click(BROWSE)
        dialog = run.x.wait_window(DIALOG_TITLE)
        if not run.shot.exists():
            run.screenshot()
        run.x.focus(dialog)
        run.x.type(typed)
        run.x.key("Return")
        run.x.wait_no_window(DIALOG_TITLE)
        run.x.focus(editor.window)

    editor.choose_model(2)  # Sedan
    browse("catalogs/cars/sedan.cat")
    check_equal(ms.read_models(suite.store), MODELS, "store rows before Save")
    editor.click(SAVE)
    editor.answer(APP_TITLE)
    sedan = f"{suite.root}/catalogs/cars/sedan.cat"
    expected = with_path(MODELS, 1, sedan)
    check_equal(ms.read_models(suite.store), expected, "store rows after the first Save")

    editor.choose_model(0)  # Estate
    estate = f"{suite.root}/catalogs/cars/estate.cat"
    browse(estate)
    editor.click(SAVE)
    editor.answer(APP_TITLE)
    expected = with_path(expected, 3, estate)
    check_equal(ms.read_models(suite.store), expected, "store rows after the second Save")

    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")


def case_close_request(run):
    """The window manager's close request after an edit: no question, the edit
    lost, the default copy refreshed, the companion started."""
    suite = run.suite(store=store_content())
    original = file_bytes(suite.store)
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(CARS)
    editor.choose_model(0)  # Estate
    editor.type_path("catalogs/cars/estate.cat")
    run.screenshot()
    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")
    check(file_bytes(suite.store) == original, "the store changed: the edit was saved")
    check(file_bytes(suite.default_copy) == original, "the default copy is not the store's bytes")
    starts = wait_until(lambda: companion_starts(suite), 10, "the companion's log")
    check_equal(starts, [f"started args=0 cwd={suite.app} argv=[]"], "companion starts")


# The window's controls as a screen reader reads them, in tab order.
CONTROLS = [
    ("label", "Select a model group:"),
    ("combo box", "Select a model group:"),
    ("label", "Select a model:"),
    ("list", "Select a model:"),
    ("text", "Catalog file path"),
    ("push button", "Browse"),
    ("push button", "Save"),
    ("push button", "Close"),
]


def case_screen_reader(run):
    """The window read over the accessibility bus while it is worked by
    keyboard: every control's role, name and label, where the keyboard is,
    the model list's choice, and each message box's title, text and buttons."""
    suite = run.suite(store=store_content())
    original = file_bytes(suite.store)
    with atspi.AccessibilityBus() as bus:
        editor = run.editor(accessible=True)
        editor.wait_main_window()
        app = bus.application(editor.proc.pid)
        window = bus.window(app, "frame", MAIN_TITLE)
        controls = atspi.children(window)
        check_equal([atspi.described(c) for c in controls], CONTROLS, "the window's controls")
        label1, combo, label2, models, path_box, browse, save, close = controls
        check_equal(bus.related(label1, "label for"), [CONTROLS[1]], "what Label1 labels")
        check_equal(bus.related(label2, "label for"), [CONTROLS[3]], "what Label2 labels")
        check_equal(
            [c for c in controls if "sensitive" not in bus.states(c)],
            [browse, save],
            "the controls that are disabled",
        )
        # The group box has the keyboard, in its text field, which is named too.
        check_equal(
            bus.focused([combo, *atspi.children(combo)]),
            [CONTROLS[1], ("text", "Select a model group:")],
            "the focus at start",
        )

        # A group by the arrow keys: the box then reads as the group, and is
        # still labelled by its caption.
        run.x.key("Down", "Down")
        wait_until(lambda: combo.name == "Cars", 10, 'the group box to read "Cars"')
        check_equal(bus.related(combo, "labelled by"), [CONTROLS[0]], "the group box's label")

        # Into the list: its models, none chosen until the first Down.
        run.x.key("Tab")
        check_equal(bus.focused(atspi.children(window)), [CONTROLS[3]], "the focus after Tab")
        check_equal(
            [atspi.described(m) for m in atspi.children(models)],
            [("list item", "Estate"), ("list item", "Roadster"), ("list item", "Sedan")],
            "the model list's items",
        )
        check_equal(bus.selected(models), [], "models chosen by the Tab")
        run.x.key("Down")
        check_equal(bus.selected(models), ["Estate"], "models chosen by the first Down")
        wait_until(lambda: atspi.text_of(path_box) == "/old/estate.cat", 10, "Estate's path")

        # A path that names no file, saved by keyboard: the box is read.
        run.x.key("Tab")
        run.x.type("catalogs/cars/missing.cat")
        run.x.key("Tab", "Tab")
        check_equal(bus.focused(atspi.children(window)), [CONTROLS[6]], "the focus before Space")
        run.x.key("space")
        box = bus.window(app, "alert", APP_TITLE)
        run.screenshot()
        check_equal(
            [d for d in map(atspi.described, atspi.descendants(box)) if d[1]],
            [("alert", APP_TITLE), ("label", "Bad file name or path."), ("push button", "OK")],
            "the message box as read",
        )
        editor.answer(APP_TITLE)

        # Close with the edit unsaved: the question is read, Esc says No.
        run.x.key("Tab")
        check_equal(bus.focused(atspi.children(window)), [CONTROLS[7]], "the focus on Close")
        run.x.key("space")
        question = bus.window(app, "alert", QUESTION_TITLE)
        check_equal(
            [d for d in map(atspi.described, atspi.descendants(question)) if d[1]],
            [
                ("alert", QUESTION_TITLE),
                ("label", "The current path has been modified, would you like to save it?"),
                ("push button", "Yes"),
                ("push button", "No"),
            ],
            "the question as read",
        )
        editor.answer(QUESTION_TITLE, key="Escape")
        check_equal(editor.wait_exit(forbidden=()), 0, "exit status")
    check(file_bytes(suite.store) == original, "the store changed without a save")


def case_keyboard_only(run):
    """The whole job by keyboard: a group by the arrow keys, Tab, the first
    model by the first Down, Tab, the path typed, Tab to Save, Space, Enter on
    the box, Space on Close. Judged by the store and the default copy."""
    suite = run.suite(store=store_content())
    editor = run.editor()
    editor.wait_main_window()
    run.x.key("Down", "Down")  # Buses, then Cars
    run.x.key("Tab", "Down")  # the first of Cars: Estate
    run.x.key("Tab")
    run.x.type("catalogs/cars/estate.cat")
    run.x.key("Tab", "Tab", "space")  # past Browse to Save
    run.screenshot()
    editor.answer(APP_TITLE)
    expected = with_path(MODELS, 3, f"{suite.root}/catalogs/cars/estate.cat")
    check_equal(ms.read_models(suite.store), expected, "store rows after Save")
    run.x.key("space")  # the keyboard is on Close once Save is disabled
    check_equal(editor.wait_exit(), 0, "exit status")
    check_equal(ms.read_models(suite.store), expected, "store rows after the close")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "default copy bytes")
    wait_until(lambda: companion_starts(suite), 10, "the companion's log")


# The Jet suite of the two Jet cases: groups by ID (Buses 2 is position 0,
# Cars 5 position 1, the third 9 position 2); within a group, models by name.
JET_GROUPS = [(5, "Cars"), (9, "Lastwagen ü 日本"), (2, "Buses")]
JET_MODELS = [
    (11, "Coach", "catalogs/buses/coach.cat", BUSES),  # Buses position 0
    (12, "Sédan", None, CARS),  # Cars position 2
    (13, "Roadster", "", CARS),  # Cars position 1
    (14, "Estate", "/old/estate.cat", CARS),  # Cars position 0
    (15, "Kipper Ä", None, TRUCKS),  # Trucks position 0
]


def migrated_jet_suite(run):
    """A suite whose store (Jet 4) and default copy (Jet 3) are Jet files,
    converted by stervan-store migrate. The flag set in the Jet store brings
    in the default copy's models at the editor's first start."""
    sys.path.insert(0, str(ms.SOURCE_DIR / "tests" / "jet"))
    from jetwriter import suite_tables, write_jet

    suite = run.suite(store=None)
    write_jet(str(suite.store), 4, suite_tables(JET_GROUPS, [(1, "Old", "/x.cat", CARS)], True))
    write_jet(str(suite.default_copy), 3, suite_tables([(1, "Other")], JET_MODELS, False))
    tool = run.exe.parent.parent / "tool" / "stervan-store"
    migrated = subprocess.run([str(tool), "migrate", str(suite.app)], capture_output=True,
                              text=True, timeout=60)
    check_equal(migrated.returncode, 0, f"migrate's exit status ({migrated.stderr.strip()})")
    return suite


def case_jet_migrated(run):
    """The migrated suite worked: the import from the converted default copy,
    saves at the model positions the Jet rows give, the close."""
    suite = migrated_jet_suite(run)
    editor = run.editor()
    editor.wait_main_window()
    check_equal(ms.read_models(suite.store), JET_MODELS, "models after the import")
    # Roadster is Cars position 1 and Kipper Trucks position 0, as sorted by name.
    editor.choose_group(CARS)
    editor.choose_model(1)
    editor.type_path("catalogs/cars/roadster.cat")
    editor.click(SAVE)
    editor.answer(APP_TITLE)
    editor.choose_group(TRUCKS)
    editor.choose_model(0)
    editor.type_path("catalogs/trucks/tipper.cat")
    editor.click(SAVE)
    run.screenshot()
    editor.answer(APP_TITLE)
    root = suite.root
    expected = with_path(with_path(JET_MODELS, 13, f"{root}/catalogs/cars/roadster.cat"), 15,
                         f"{root}/catalogs/trucks/tipper.cat")
    check_equal(sorted(ms.read_models(suite.store)), sorted(expected), "rows after two saves")
    check_equal(ms.read_groups(suite.store), JET_GROUPS, "groups")
    editor.close_request()
    check_equal(editor.wait_exit(), 0, "exit status")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "default copy bytes")


def case_jet_listed(run):
    """The migrated suite read over the accessibility bus: each group in turn
    by the arrow keys, and the models the list then holds."""
    suite = migrated_jet_suite(run)
    listed = {
        "Buses": ["Coach"],
        "Cars": ["Estate", "Roadster", "Sédan"],
        "Lastwagen ü 日本": ["Kipper Ä"],
    }
    with atspi.AccessibilityBus() as bus:
        editor = run.editor(accessible=True)
        editor.wait_main_window()
        app = bus.application(editor.proc.pid)
        window = bus.window(app, "frame", MAIN_TITLE)
        _, combo, _, models, *_ = atspi.children(window)
        seen = {}
        for name in ["Buses", "Cars", "Lastwagen ü 日本"]:
            run.x.key("Down")
            wait_until(lambda: combo.name == name, 10, f"the group box to read {name!r}")
            wait_until(
                lambda: [m.name for m in atspi.children(models)] == listed[name],
                10,
                f"the models of {name!r}",
            )
            seen[name] = [m.name for m in atspi.children(models)]
        run.screenshot()
        check_equal(seen, listed, "groups and their models as listed")
        editor.close_request()
        check_equal(editor.wait_exit(forbidden=()), 0, "exit status")
    check_equal(ms.read_models(suite.store), JET_MODELS, "models after the import")


def case_foreign_folder(run):
    """A suite in a folder whose name holds the byte 0xE9, which is not UTF-8:
    the window starts and lists, a path saved to a catalog in that folder is
    stored as the system's bytes, and the close copies the store and starts
    the companion."""
    suite = run.suite(store=store_content(), folder=os.fsdecode(b"suite-caf\xe9"))
    editor = run.editor()
    editor.wait_main_window()
    editor.choose_group(CARS)
    editor.choose_model(1)  # Roadster
    editor.type_path("catalogs/cars/roadster.cat")
    editor.click(SAVE)
    run.screenshot()
    editor.answer(APP_TITLE)
    rows = ms.query(suite.store, 'SELECT hex(Path) AS h FROM Stervan WHERE "Index" = 2')
    check_equal(
        bytes.fromhex(rows[0]["h"]),
        os.fsencode(suite.root) + b"/catalogs/cars/roadster.cat",
        "the saved path's bytes",
    )
    editor.click(CLOSE)
    check_equal(editor.wait_exit(), 0, "exit status")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "default copy bytes")
    starts = wait_until(lambda: companion_starts(suite), 10, "the companion's log")
    check_equal(starts, [f"started args=0 cwd={suite.app} argv=[]"], "companion starts")
    check(run.tool is not None, "no --tool given: the saved path cannot be checked")
    # The tool finds the saved path by its bytes: of the seven paths only the
    # six old ones name no file.
    checked = subprocess.run(
        [run.tool, "check", str(suite.store)], capture_output=True, timeout=60
    )
    out = checked.stdout.decode("utf-8", errors="replace")
    check_equal(checked.returncode, 1, f"check's exit status ({checked.stderr!r})")
    check("roadster.cat" not in out, f"check missed the saved path:\n{out}")
    check(out.endswith("6 of 7 paths name no file\n"), f"check said:\n{out}")


def save_and_close(run, editor, position, path):
    """Starts `editor`, saves `path` for the Cars model at `position` and
    closes with the Close button."""
    run.the_editor = editor.start()
    editor.wait_main_window()
    editor.choose_group(CARS)
    editor.choose_model(position)
    editor.type_path(path)
    editor.click(SAVE)
    editor.answer(APP_TITLE)
    editor.click(CLOSE)
    check_equal(editor.wait_exit(), 0, f"exit status of user {editor.user}'s editor")


def case_second_user(run):
    """A suite shared by two users of its group, laid out as the README says:
    neither can replace or remove a program, the folder or the store; one's
    crash in the middle of a change leaves a journal the other's editor rolls
    back; both save and close, each over the other's default copy; and what a
    user plants in the application folder (qt.conf, a platform plugin, a Qt
    library) is never loaded, nor is anything from outside the system's
    library folders."""
    check(run.tool is not None, "no --tool given")
    suite = run.suite(store=store_content(), default_copy=store_content())
    share_suite(suite, run.tool)
    app = suite.app
    programs = {name: fingerprint(app / name) for name in ("stervan", "stervan-store", "grevask")}

    # Nothing of the keeper's can be replaced, renamed or removed.
    attempts = [
        f"cp /bin/true '{app}/new' && mv -f '{app}/new' '{app}/grevask'",
        f"cp /bin/true '{app}/new2' && mv -f '{app}/new2' '{app}/stervan-store'",
        f"cp /bin/true '{app}/new3' && mv -f '{app}/new3' '{app}/stervan'",
        f"rm -f '{app}/stervan'",
        f"mv '{app}/Default' '{app}/Other'",
        f"rm -f '{app}/Stervan.mdb'",
    ]
    for attempt in attempts:
        result = run_as(USER_A, "sh", "-c", attempt)
        check(result.returncode != 0, f"a user of the group could: {attempt}")
    check_equal(
        {name: fingerprint(app / name) for name in programs}, programs, "the programs"
    )
    check((app / "Default" / "Default.mdb").exists(), "the default copy went")

    # What a user plants: a qt.conf naming a plugin folder of theirs, a
    # platform plugin and a Qt library in the application folder.
    planted = run.work / "planted"
    system_xcb = sorted(Path("/usr/lib").glob("*/qt6/plugins/platforms/libqxcb.so"))
    system_core = sorted(Path("/usr/lib").glob("*/libQt6Core.so.6"))
    check(system_xcb and system_core, "no system Qt to copy the plants from")
    plants = [
        f"mkdir -p '{planted}/platforms' '{app}/platforms'",
        f"cp '{system_xcb[0]}' '{planted}/platforms/' && cp '{system_xcb[0]}' '{app}/platforms/'",
        f"cp '{system_core[0]}' '{app}/'",
        f"printf '[Paths]\\nPrefix={planted}\\nPlugins={planted}\\n' > '{app}/qt.conf'",
        f"cp '{app}/qt.conf' '{app}/qt6.conf'",
    ]
    planted.mkdir()
    os.chown(planted, USER_A, USER_A)
    for plant in plants:
        result = run_as(USER_A, "sh", "-c", plant)
        check(result.returncode == 0, f"planting failed: {plant}: {result.stderr!r}")

    # User A's writer dies in the middle of a change.
    crashed = run_as(USER_A, sys.executable, "-c", CRASHED_WRITER, str(suite.store))
    check_equal(crashed.returncode, 9, f"the crashing writer's status ({crashed.stderr!r})")
    journal = Path(f"{suite.store}-journal")
    check(journal.exists() and journal.stat().st_size > 0, "the crash left no journal")
    check_equal(journal.stat().st_uid, USER_A, "the journal's owner")

    # User B's editor, started from the application folder, with what the
    # loader and Qt's plugin loader do told in its output.
    editor = Editor(
        suite, run.x, run.work, run.artifacts / f"{run.name}.log", ms.SOURCE_DIR,
        user=USER_B, cwd=app,
    )
    editor.env.update(QT_DEBUG_PLUGINS="1", LD_DEBUG="libs")
    save_and_close(run, editor, 1, "catalogs/cars/roadster.cat")  # Roadster
    editor.stop()
    roadster = f"{suite.root}/catalogs/cars/roadster.cat"
    check_equal(ms.read_models(suite.store), with_path(MODELS, 2, roadster), "the store after B")
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "B's default copy")
    check_equal(suite.default_copy.stat().st_uid, USER_B, "the default copy's maker")
    check(journal.exists() and journal.stat().st_size == 0, "the journal is not rolled back")

    text = Path(editor.log_path).read_text(errors="replace")
    inits = [line.split("calling init:", 1)[1].strip() for line in text.splitlines()
             if "calling init:" in line]
    check(inits, "the loader told nothing (LD_DEBUG)")
    foreign = [lib for lib in inits if not lib.startswith(("/lib/", "/lib64/", "/usr/lib/"))]
    check_equal(foreign, [], "libraries loaded from outside the system's folders")
    searched = [line for line in text.splitlines() if "checking directory path" in line]
    check(searched, "Qt's plugin loader told nothing (QT_DEBUG_PLUGINS)")
    check_equal([line for line in searched if str(app) in line], [], "plugin folders in the suite")
    check(str(planted) not in text, "the planted qt.conf's folder was read")

    # User A's editor, over B's default copy and B's use of the journal.
    editor = Editor(
        suite, run.x, run.work, run.artifacts / f"{run.name}-a.log", ms.SOURCE_DIR, user=USER_A
    )
    save_and_close(run, editor, 2, "catalogs/cars/sedan.cat")  # Sedan
    sedan = f"{suite.root}/catalogs/cars/sedan.cat"
    check_equal(
        ms.read_models(suite.store),
        with_path(with_path(MODELS, 2, roadster), 1, sedan),
        "the store after A",
    )
    check_equal(file_bytes(suite.default_copy), file_bytes(suite.store), "A's default copy")
    check_equal(len(companion_starts(suite)), 2, "companion starts")
    check_equal(
        {name: fingerprint(app / name) for name in programs}, programs, "the programs at the end"
    )

# --- Short of memory ----------------------------------------------------------

# Limits on the address space (MiB, as `ulimit -v` sets them) the window is
# worked under with a group of 100,000 models. On a Debian 12 machine they meet
# the lack of memory at different steps (below about 77 MiB the system's loader
# fails before the program starts): near 80 the platform plugin; near 100 the
# threads of Qt's D-Bus connection and of its connection to the display; near
# 140 the listing of the group, or Qt's own list items and painting
# (allocations it uses unchecked); 176 is enough. Whichever step it is, the
# program ends within seconds with "Out of memory.", or works.
MEMORY_LIMITS_MIB = (80, 96, 104, 140, 176)
BIG_GROUP = 100_000
OUT_OF_MEMORY = "Stervan: run-time error: Out of memory."
# Qt's text for a platform plugin it could not load, which blames the
# installation.
PLUGIN_BLAME = "Reinstalling the application may fix this problem"


def build_big_group_store(db):
    """A store whose first group holds BIG_GROUP models, each with a path."""
    ms.run_sqlite(
        db,
        ms.SCHEMA.read_text()
        + "INSERT INTO Category (ID, name) VALUES (1, 'Big'), (2, 'Small');\n"
        + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        + f"WHERE i < {BIG_GROUP})\n"
        + 'INSERT INTO Stervan ("Index", Name, Path, District) '
        + "SELECT i, printf('Model %06d', i), printf('/old/m%06d.cat', i), 0 FROM n;\n",
    )


def work_short_of_memory(run, editor, target):
    """Works the window of `editor` (started under a memory limit) until it
    ends, or until a save of `target` for the first model is told; returns
    "ended" or "saved". Fails when the program stops answering."""
    proc = editor.proc

    def ended_or(predicate):
        return lambda: "ended" if proc.poll() is not None else predicate()

    if wait_until(ended_or(lambda: run.x.windows(MAIN_TITLE)), 30, "the window") == "ended":
        return "ended"
    try:
        editor.window = run.x.windows(MAIN_TITLE)[0]
        run.x.focus(editor.window)
        editor.choose_group(0)
        editor.choose_model(0)
        editor.type_path(target)
        editor.click(SAVE)
    except (CaseFailure, DriverError, subprocess.SubprocessError):
        # The window went while it was worked: the program's end is judged.
        pass
    # The run-time error's box, or the save's.
    if wait_until(ended_or(lambda: run.x.windows(APP_TITLE)), 60, "a box") == "ended":
        return "ended"
    try:
        editor.answer(APP_TITLE)
    except DriverError:
        pass
    wait_until(ended_or(lambda: not run.x.windows(APP_TITLE)), 15, "the box to go")
    if proc.poll() is not None:
        return "ended"
    return "saved"


def case_short_of_memory(run):
    """The window under a table of memory limits: each run ends within
    seconds with "Out of memory." on standard error and status 1, or saves and
    closes; never a hang, never Qt's text blaming the installation, and the
    store holds the old path or the saved one."""
    suite = run.suite(store=None)
    build_big_group_store(suite.store)
    original = file_bytes(suite.store)
    target = f"{suite.root}/catalogs/cars/sedan.cat"
    old = "/old/m000001.cat"
    outcomes = {}
    for mib in MEMORY_LIMITS_MIB:
        suite.store.write_bytes(original)
        log_path = run.artifacts / f"{run.name}-{mib}.log"
        editor = Editor(
            suite, run.x, run.work, log_path, ms.SOURCE_DIR, address_space=mib << 20
        ).start()
        started = time.monotonic()
        try:
            outcome = work_short_of_memory(run, editor, target)
            if outcome == "saved":
                check_equal(
                    ms.query(suite.store, 'SELECT Path AS p FROM Stervan WHERE "Index" = 1'),
                    [{"p": target}],
                    f"the saved path at {mib} MiB",
                )
                editor.close_request()
                editor.wait_exit(timeout=30)
        except DriverError as err:
            raise CaseFailure(f"at {mib} MiB: {err}; see {log_path}") from err
        finally:
            editor.stop()
        status = editor.proc.returncode
        output = log_path.read_text(errors="replace")
        outcomes[mib] = (outcome, status, round(time.monotonic() - started, 1))
        where = f"at {mib} MiB ({outcome}, status {status}, see {log_path})"
        check(PLUGIN_BLAME not in output, f"Qt's plugin text {where}")
        if outcome == "ended" or status != 0:
            check_equal(status, 1, f"exit status {where}")
            check(OUT_OF_MEMORY in output, f'no "{OUT_OF_MEMORY}" {where}')
        paths = ms.query(suite.store, 'SELECT Path AS p FROM Stervan WHERE "Index" = 1')
        check(paths in ([{"p": old}], [{"p": target}]), f"the store's path {paths} {where}")
        check_equal(
            ms.query(suite.store, "PRAGMA integrity_check"),
            [{"integrity_check": "ok"}],
            f"the store's check {where}",
        )
    print(f"short of memory: {outcomes}")
    check(
        any(outcome == "ended" for outcome, _, _ in outcomes.values()),
        "no limit ran short of memory: the table no longer tries the report",
    )


CASES = {
    "short_of_memory": case_short_of_memory,
    "second_user": case_second_user,
    "foreign_folder": case_foreign_folder,
    "no_store": case_no_store,
    "save_relative": case_save_relative,
    "save_bad_path": case_save_bad_path,
    "close_button": case_close_button,
    "close_question": case_close_question,
    "first_run": case_first_run,
    "browse": case_browse,
    "close_request": case_close_request,
    "screen_reader": case_screen_reader,
    "keyboard_only": case_keyboard_only,
    "jet_migrated": case_jet_migrated,
    "jet_listed": case_jet_listed,
}


class Run:
    """What one case works with: its folders, its display, its editor."""

    def __init__(self, name, exe, artifacts, display, tool=None):
        self.name = name
        self.exe = Path(exe).resolve()
        self.artifacts = Path(artifacts).resolve()
        self.work = self.artifacts / name
        if self.work.exists():
            shutil.rmtree(self.work)
        self.work.mkdir(parents=True)
        self.x = Driver(display.name)
        self.the_suite = None
        self.the_editor = None
        self.tool = tool
        self.shot = self.artifacts / f"{name}.png"
        if self.shot.exists():
            self.shot.unlink()

    def suite(self, store, default_copy=None, folder="suite"):
        self.the_suite = ms.make_suite(
            self.work / folder, self.exe, store=store, default_copy=default_copy, catalogs=CATALOGS
        )
        return self.the_suite

    def editor(self, accessible=False):
        self.the_editor = Editor(
            self.the_suite,
            self.x,
            self.work,
            self.artifacts / f"{self.name}.log",
            ms.SOURCE_DIR,
            accessible=accessible,
        ).start()
        return self.the_editor

    def screenshot(self):
        self.x.screenshot(self.shot)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--tool", help="the built stervan-store, for the cases that check with it")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args(argv)

    Path(args.artifacts).mkdir(parents=True, exist_ok=True)
    if args.case == "second_user" and os.geteuid() != 0:
        print("SKIP second_user: only root can run programs as other users")
        return 77
    if not Path(args.exe).is_file():
        print(f"FAIL {args.case}: no executable at {args.exe}")
        return 1
    failed = None
    run = None
    try:
        with Display(*SCREEN) as display:
            run = Run(args.case, args.exe, args.artifacts, display, args.tool)
            try:
                CASES[args.case](run)
            except (CaseFailure, DriverError, RuntimeError, subprocess.SubprocessError) as err:
                failed = err
                try:
                    if not run.shot.exists():
                        run.screenshot()
                except Exception:  # the failure itself matters more
                    pass
            finally:
                if run.the_editor is not None:
                    run.the_editor.stop()
                    if failed is None:
                        try:
                            run.the_editor.check_clean_output()
                        except CaseFailure as err:
                            failed = err
    except DriverError as err:
        failed = err

    if failed is not None:
        print(f"FAIL {args.case}: {failed}")
        if run is not None:
            log = run.artifacts / f"{args.case}.log"
            if log.exists():
                print(f"--- program output ({log}) ---")
                print(log.read_text(errors="replace")[-6000:])
            print(f"suite kept in {run.work}; screenshot {run.shot}")
        if os.environ.get("E2E_TRACE"):
            traceback.print_exception(failed)
        return 1
    shutil.rmtree(run.work, ignore_errors=True)
    print(f"PASS {args.case} (screenshot {run.shot})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

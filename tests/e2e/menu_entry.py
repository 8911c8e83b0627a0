#!/usr/bin/env python3
"""The installed menu entry starts the installed program.

Installs the build into fresh prefixes (a plain one, and one with a space and
characters the entry must escape), checks each entry with desktop-file-validate,
reads its Exec key by the desktop entry rules, and starts that command line in
a private Xvfb from another folder with a PATH that holds no program of ours:
the installed program comes up, finds no store beside it, says so in its box,
and ends with status 1 when the box is answered.

    menu_entry.py --cmake CMAKE --build BUILD_DIR --artifacts DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from xdriver import Display, Driver, DriverError, require_tools  # noqa: E402

PREFIXES = ["opt/suite", "my suite/100% $HOME;x"]
BARE_PATH = "/usr/bin:/bin"


class CaseFailure(Exception):
    pass


def check_equal(actual, expected, what):
    if actual != expected:
        raise CaseFailure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def entry_keys(path):
    """The keys of the [Desktop Entry] group, their values as written."""
    keys, group = {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("[") and line.endswith("]"):
            group = line[1:-1]
        elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def unescape_string(value):
    """A value of type string: \\s, \\n, \\t, \\r and \\\\ stand for characters."""
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in table:
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_argv(value):
    """The Exec key's command line as its arguments: quoted arguments with
    their backslash escapes, "%%" for "%", no field codes expected."""
    text, args, i = unescape_string(value), [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        arg = []
        if text[i] == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                    i += 1
                arg.append(text[i])
                i += 1
            if i >= len(text):
                raise CaseFailure(f"unclosed quote in Exec: {value!r}")
            i += 1
        else:
            while i < len(text) and text[i] != " ":
                arg.append(text[i])
                i += 1
        word = "".join(arg)
        if "%" in word.replace("%%", ""):
            raise CaseFailure(f"a field code in Exec: {value!r}")
        args.append(word.replace("%%", "%"))
    return args


def install(cmake, build, prefix):
    result = subprocess.run(
        [cmake, "--install", str(build), "--prefix", str(prefix)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    if result.returncode != 0:
        raise CaseFailure(f"cmake --install failed ({result.returncode}):\n{result.stderr}")


def check_entry(prefix):
    """Validates the installed entry; returns its command line."""
    entry = prefix / "share" / "applications" / "stervan.desktop"
    if not entry.is_file():
        raise CaseFailure(f"no menu entry at {entry}")
    result = subprocess.run(
        ["desktop-file-validate", str(entry)], capture_output=True, text=True, timeout=30
    )
    check_equal(
        (result.returncode, result.stdout + result.stderr), (0, ""), "desktop-file-validate"
    )
    keys = entry_keys(entry)
    check_equal(keys.get("Name"), "Define Stervan", "Name")
    check_equal(keys.get("Icon"), "stervan", "Icon")
    for size in ("16x16", "32x32"):
        icon = prefix / "share" / "icons" / "hicolor" / size / "apps" / "stervan.png"
        if not icon.is_file():
            raise CaseFailure(f"no icon at {icon}")
    argv = exec_argv(keys.get("Exec", ""))
    program = prefix / "bin" / "stervan"
    check_equal(argv, [str(program)], "the Exec command line")
    return argv


def start_from_menu(driver, argv, work):
    """Starts `argv` as a menu would, from `work`, with a bare PATH."""
    if shutil.which("stervan", path=BARE_PATH):
        raise CaseFailure(f"a stervan on {BARE_PATH} would hide what the entry starts")
    env = dict(driver.env, PATH=BARE_PATH, QT_QPA_PLATFORM="xcb", HOME=str(work))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    proc = subprocess.Popen(
        argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
    )
    try:
        box = driver.wait_window("Stervan", timeout=60)
        driver.focus(box)
        driver.key("Return")
        status = proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
    output = proc.stdout.read().decode(errors="replace")
    check_equal(status, 1, f"exit status of the program the entry started ({output.strip()})")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args(argv)

    work = Path(args.artifacts).resolve() / "menu_entry"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    try:
        require_tools("desktop-file-validate")
        with Display() as display:
            driver = Driver(display.name)
            for relative in PREFIXES:
                prefix = work / relative
                install(args.cmake, args.build, prefix)
                command = check_entry(prefix)
                start_from_menu(driver, command, work)
                print(f"ok: {prefix}: Exec starts {command[0]}")
    except (CaseFailure, DriverError, subprocess.SubprocessError) as err:
        print(f"FAIL menu_entry: {err}\nthe installs are kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("PASS menu_entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())

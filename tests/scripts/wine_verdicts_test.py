#!/usr/bin/env python3
"""scripts/wine_verdicts.py on a ctest log of made-up runs: which failures
wine caused (each run once more, with its reason) and which are the program's.

    wine_verdicts_test.py PATH/TO/wine_verdicts.py
"""
import subprocess
import sys
import tempfile
from pathlib import Path

WHOLE_CLEAN = """Running main() from gtest_main.cc
[==========] Running 1 test from 1 test suite.
[ RUN      ] A.B
[       OK ] A.B (3 ms)
[==========] 1 test from 1 test suite ran. (3 ms total)
[  PASSED  ] 1 test."""

# name, output, whether wine is to blame
CASES = [
    ("Silent.Run", "", True),
    ("OnlyWine.Spoke",
     "wine: a wine server seems to be running, but I cannot connect to it.\n"
     "   You probably need to kill that process (it might be pid 18299).", True),
    ("Whole.ButNotEnded", WHOLE_CLEAN, True),
    ("Check.Failed",
     "[ RUN      ] A.B\nx.cpp:3: Failure\nExpected equality\n[  FAILED  ] A.B (1 ms)\n"
     "[==========] 1 test from 1 test suite ran. (1 ms total)", False),
    ("Cut.InTheMiddle", "Running main() from gtest_main.cc\n[ RUN      ] A.B", False),
    ("Wine.ThenTheProgram",
     "wine: something\n[ RUN      ] A.B\nx.cpp:3: Failure\n[  FAILED  ] A.B (1 ms)", False),
    ("Param/Case.Named/One  # GetParam() = One", "", True),
]


def log_of(cases):
    parts = []
    for n, (name, output, _) in enumerate(cases, 1):
        parts.append(f"{n}/{len(cases)} Testing: {name}\n{n}/{len(cases)} Test: {name}\n"
                     f'Command: "wine-run.sh" "x.exe"\nDirectory: /x\n"{name}" start time: now\n'
                     f"Output:\n----------------------------------------------------------\n"
                     + (output + "\n" if output else "") + "<end of output>\n"
                     "Test time =   1.00 sec\n")
    return "".join(parts)


def run(script, cases):
    with tempfile.TemporaryDirectory() as tmp:
        log, failed = Path(tmp, "LastTest.log"), Path(tmp, "LastTestsFailed.log")
        log.write_text(log_of(cases))
        failed.write_text("".join(f"{n}:{c[0]}\n" for n, c in enumerate(cases, 1)))
        return subprocess.run([sys.executable, script, str(log), str(failed)],
                              capture_output=True, text=True)


def main():
    script = sys.argv[1]
    problems = []
    done = run(script, CASES)
    for name, _, wine in CASES:
        rerun = f"windows: {name}: " in done.stdout and "it is run once more" in done.stdout
        faulted = f"windows: {name} failed in its own checks" in done.stderr
        if wine and (not rerun or faulted):
            problems.append(f"{name}: wine's fault, not given a second run")
        if not wine and (rerun or not faulted):
            problems.append(f"{name}: the program's failure, not told as such")
    if done.returncode != 1:
        problems.append(f"status {done.returncode} with failures of the program, not 1")
    # Only wine's faults: a second run, status 0.
    only_wine = [c for c in CASES if c[2]]
    done = run(script, only_wine)
    if done.returncode != 0:
        problems.append(f"status {done.returncode} with only wine's faults, not 0: {done.stderr}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

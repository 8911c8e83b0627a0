#!/usr/bin/env python3
"""scripts/wine_verdicts.py on ctest's logs of made-up runs: which failures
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

PAGE_FAULT = ("wine: Unhandled page fault on read access to 0000000000000000 at address "
              "000000014000ABCD (thread 0024), starting debugger...")
EXCEPTION = "wine: Unhandled exception 0xc0000005 in thread 24 at address 000000014000ABCD"
NO_SERVER = ("wine: a wine server seems to be running, but I cannot connect to it.\n"
             "   You probably need to kill that process (it might be pid 18299).")

# name, output, how ctest says it ended, whether wine is to blame
CASES = [
    # Wine did not start it: its own start-failure line alone.
    ("OnlyWine.Spoke", NO_SERVER, "Failed", True),
    ("OnlyWine.CouldNotLoad", "wine: could not load kernel32.dll, status c0000135", "Failed",
     True),
    # Wine did not end it: a whole clean run, then the time-out.
    ("Whole.ThenHung", WHOLE_CLEAN, "Timeout", True),
    ("Param/Case.Named/One  # GetParam() = One", WHOLE_CLEAN, "Timeout", True),
    # No output at all and ended: wine did not run it (a second run, which
    # fails a program that dies so every time); a silent hang is not forgiven.
    ("Silent.Run", "", "Failed", True),
    ("Silent.Hung", "", "Timeout", False),
    # A notice of wine's is no start failure.
    ("OnlyWine.Notice", 'wine: configuration in L"/x/wine" has been updated.', "Failed", False),
    # A whole clean run that then ends with a failing status: a crash at exit.
    ("Whole.ThenFailingStatus", WHOLE_CLEAN, "Failed", False),
    # Wine's crash report is the program's fault wherever it stands.
    ("Whole.ThenCrashed", WHOLE_CLEAN + "\n" + PAGE_FAULT, "Failed", False),
    ("Whole.CrashedThenHung", WHOLE_CLEAN + "\n" + PAGE_FAULT, "Timeout", False),
    ("Crash.BeforePrinting", EXCEPTION, "Failed", False),
    ("Crash.BeforePrintingThenHung", EXCEPTION, "Timeout", False),
    # A whole run that is not clean, or a run cut in the middle.
    ("Check.Failed",
     "[ RUN      ] A.B\nx.cpp:3: Failure\nExpected equality\n[  FAILED  ] A.B (1 ms)\n"
     "[==========] 1 test from 1 test suite ran. (1 ms total)\n[  FAILED  ] 1 test, listed below:",
     "Timeout", False),
    ("Cut.InTheMiddle", "Running main() from gtest_main.cc\n[ RUN      ] A.B", "Timeout", False),
    ("Wine.ThenTheProgram",
     "wine: something\n[ RUN      ] A.B\nx.cpp:3: Failure\n[  FAILED  ] A.B (1 ms)", "Failed",
     False),
]


def last_test_log(cases):
    parts = []
    for n, (name, output, _, _) in enumerate(cases, 1):
        parts.append(f"{n}/{len(cases)} Testing: {name}\n{n}/{len(cases)} Test: {name}\n"
                     f'Command: "wine-run.sh" "x.exe"\nDirectory: /x\n"{name}" start time: now\n'
                     f"Output:\n----------------------------------------------------------\n"
                     + (output + "\n" if output else "") + "<end of output>\n"
                     "Test time =   1.00 sec\n"
                     "----------------------------------------------------------\n"
                     f'Test Failed.\n"{name}" end time: now\n')
    return "".join(parts)


def run_log(cases):
    """What ctest prints at the end of the run, as windows.sh keeps it."""
    listed = "".join(f"\t{n:3d} - {c[0]} ({c[2]})\n" for n, c in enumerate(cases, 1))
    return (f"0% tests passed, {len(cases)} tests failed out of {len(cases)}\n\n"
            "Total Test time (real) =  10.00 sec\n\n"
            f"The following tests FAILED:\n{listed}Errors while running CTest\n")


def run(script, cases):
    with tempfile.TemporaryDirectory() as tmp:
        log, failed = Path(tmp, "LastTest.log"), Path(tmp, "LastTestsFailed.log")
        ran = Path(tmp, "run.log")
        log.write_text(last_test_log(cases))
        failed.write_text("".join(f"{n}:{c[0]}\n" for n, c in enumerate(cases, 1)))
        ran.write_text(run_log(cases))
        return subprocess.run([sys.executable, script, str(log), str(failed), str(ran)],
                              capture_output=True, text=True)


def main():
    script = sys.argv[1]
    problems = []
    done = run(script, CASES)
    for name, _, ending, wine in CASES:
        rerun = f"windows: {name}: " in done.stdout
        faulted = f"windows: {name} ({ending}): a failure of the program" in done.stderr
        if wine and (not rerun or faulted):
            problems.append(f"{name} ({ending}): wine's fault, not given a second run")
        if not wine and (rerun or not faulted):
            problems.append(f"{name} ({ending}): the program's failure, not told as such")
    if done.returncode != 1:
        problems.append(f"status {done.returncode} with failures of the program, not 1")
    # Only wine's faults: a second run, status 0.
    only_wine = [c for c in CASES if c[3]]
    done = run(script, only_wine)
    if done.returncode != 0:
        problems.append(f"status {done.returncode} with only wine's faults, not 0: {done.stderr}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Sorts the wine run's failed tests by what their own output says.

    wine_verdicts.py LastTest.log LastTestsFailed.log RUN.log

RUN.log is what ctest printed for the run (its closing list says how each
failed test ended: "Failed", "Timeout"). Two failures are wine's, not the
program's, and only those may be run once more (each is printed with its
reason):

- wine did not start the program: its output is wine's own start-failure
  line alone (with wine's explanation indented below it);
- wine did not run the program: it ended without writing a line (not even
  gtest's first); a program that does so twice still fails;
- wine did not end the program: ctest stopped it at its time-out after the
  program printed its whole run with every check passed, and wine reported
  no crash.

Anything else is a failure of the program: a check that failed, a run cut in
the middle, a hang with no output at all, a whole run that then ended with a
failing status, and any run in which wine reported that the program crashed ("wine: Unhandled page fault",
"wine: Unhandled exception"), before, during or after its run. Their list is
printed and the status is 1.
"""
import re
import sys

START = re.compile(r"^\d+/\d+ Testing: (.+)$")
RAN = re.compile(r"^\[==========\] \d+ tests? from \d+ test suites? ran\.")
PASSED = re.compile(r"^\[  PASSED  \] \d+ tests?\.")
# ctest's closing list: "<tab>  12 - Suite.Name (Timeout)".
ENDED = re.compile(r"^\s*\d+ - (.+) \(([^()]+)\)$")
# Wine's report of a crash of the program it runs.
CRASH = "wine: Unhandled"
# Wine's own lines that tell of no failure: a prefix made or brought up to
# date before the program starts.
NOTICE = re.compile(r"^wine: (created the configuration directory|configuration in .* has been updated)")


def outputs(log_text):
    found = {}
    name = None
    lines = []
    inside = False
    for line in log_text.splitlines():
        m = START.match(line)
        if m:
            name, lines, inside = m.group(1), [], False
            continue
        if name is None:
            continue
        if line == "Output:":
            inside = True
            continue
        if line == "<end of output>":
            found[name] = "\n".join(lines[1:])  # the dashes under "Output:"
            name, inside = None, False
            continue
        if inside:
            lines.append(line)
    return found


def endings(run_text):
    """How each failed test ended, from ctest's closing list of the run."""
    found = {}
    listing = False
    for line in run_text.splitlines():
        if line.startswith("The following tests FAILED:"):
            listing = True
            continue
        if listing:
            m = ENDED.match(line)
            if not m:
                listing = False
                continue
            found[m.group(1)] = m.group(2)
    return found


def wine_fault(output, ending):
    """Why wine, not the program, failed the test; None when the program did."""
    body = output.strip().splitlines()
    if any(CRASH in line for line in body):
        return None
    # Ended with not a line written, not even gtest's first: under wine a
    # started program now and then dies before its main (seen twice in six
    # runs of the suite, in 0.02 s). One that does so again fails; one that
    # hangs without a word is not forgiven.
    if not body and ending != "Timeout":
        return "it ended without writing a line: wine did not run it"
    # Only wine spoke ("wine: ...", its explanation indented below), and not
    # merely a notice: wine could not start the program.
    if body and all(line.startswith(("wine: ", " ")) for line in body):
        said = [line for line in body if line.startswith("wine: ") and not NOTICE.match(line)]
        if said:
            return f'only wine spoke ("{said[0]}"): wine did not start it'
        return None
    clean = not any(line.startswith("[  FAILED  ]") or ": Failure" in line for line in body)
    whole = any(RAN.match(line) for line in body) and any(PASSED.match(line) for line in body)
    if ending == "Timeout" and clean and whole:
        return "its run was whole with every check passed, then it did not end: wine did not end it"
    return None


def main():
    log_text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    failed = [line.split(":", 1)[1].strip() for line in open(sys.argv[2]) if ":" in line]
    ended = endings(open(sys.argv[3], encoding="utf-8", errors="replace").read())
    found = outputs(log_text)
    program_faults = []
    for name in failed:
        reason = wine_fault(found.get(name, ""), ended.get(name))
        if reason is None:
            program_faults.append(name)
        else:
            print(f"windows: {name}: {reason}; it is run once more")
    for name in program_faults:
        how = ended.get(name, "Failed")
        print(f"windows: {name} ({how}): a failure of the program, not of wine", file=sys.stderr)
    return 1 if program_faults or not failed else 0


if __name__ == "__main__":
    sys.exit(main())

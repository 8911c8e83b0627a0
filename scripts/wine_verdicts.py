#!/usr/bin/env python3
"""Sorts the wine run's failed tests by what their own output says.

    wine_verdicts.py LastTest.log LastTestsFailed.log

A test program run under wine now and then gives nothing at all or only a
complaint of wine's own (wine did not start it), or prints its whole run
with no check failing and then does not end or ends with a failing status
(wine did not end it). Those, and only
those, may be run once more: each is printed with its reason. A test whose own
output shows a check that failed, or that stopped in the middle of its run,
is a failure of the program: the list is printed and the status is 1.
"""
import re
import sys

START = re.compile(r"^\d+/\d+ Testing: (.+)$")
RAN = re.compile(r"^\[==========\] \d+ tests? from \d+ test suites? ran\.")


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


def wine_fault(output):
    text = output.strip()
    if not text:
        return "it gave no output at all: wine did not start it"
    body = text.splitlines()
    # Only wine spoke ("wine: ...", its explanation indented below): the
    # program never ran.
    if body[0].startswith("wine: ") and all(l.startswith(("wine: ", " ")) for l in body):
        return f'only wine spoke ("{body[0]}"): wine did not start it'
    clean = not any(l.startswith("[  FAILED  ]") or ": Failure" in l for l in body)
    if clean and any(RAN.match(l) for l in body):
        return "its run was whole with no check failing: wine did not end it"
    return None


def main():
    log_text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    failed = [l.split(":", 1)[1].strip() for l in open(sys.argv[2]) if ":" in l]
    found = outputs(log_text)
    program_faults = []
    for name in failed:
        reason = wine_fault(found.get(name, ""))
        if reason is None:
            program_faults.append(name)
        else:
            print(f"windows: {name}: {reason}; it is run once more")
    for name in program_faults:
        print(f"windows: {name} failed in its own checks", file=sys.stderr)
    return 1 if program_faults or not failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Sums the fault tests' tally (lines: kind, injected, damaged) into a table.

Usage: sum_tally.py TALLY OUTPUT.md
Fails (status 1) when any fault lost or damaged anything, or when there is no
tally at all.
"""

import collections
import sys


def main():
    tally_file, output = sys.argv[1], sys.argv[2]
    injected = collections.OrderedDict()
    damaged = collections.Counter()
    try:
        with open(tally_file, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) != 3:
                    continue
                kind, n, bad = parts[0], int(parts[1]), int(parts[2])
                injected[kind] = injected.get(kind, 0) + n
                damaged[kind] += bad
    except FileNotFoundError:
        print(f"no tally in {tally_file}: no fault test ran", file=sys.stderr)
        return 1

    lines = [
        "| Fault | Injected | Lost or damaged anything |",
        "|---|---:|---:|",
    ]
    for kind in sorted(injected):
        lines.append(f"| {kind} | {injected[kind]} | {damaged[kind]} |")
    total = sum(injected.values())
    total_bad = sum(damaged.values())
    lines.append(f"| **all** | **{total}** | **{total_bad}** |")
    text = "\n".join(lines) + "\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    print(text)
    return 1 if total_bad else 0


if __name__ == "__main__":
    sys.exit(main())

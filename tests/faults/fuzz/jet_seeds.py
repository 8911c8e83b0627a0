#!/usr/bin/env python3
"""Writes the Jet reader's seeds of memos, deleted and moved rows
(corpus/jet_reader/jet{3,4}-memos-deleted-moved.mdb) with the tests' Jet
writer: the store's three tables, Path a memo held in the row, on one
long-value page and chained over two, a deleted row among the models, and
the last model moved to a page of its own (its old place a pointer to it).

    tests/faults/fuzz/jet_seeds.py
"""

import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "jet"))

from jetwriter import suite_tables, write_jet  # noqa: E402


def main():
    for version, code_page, wide, chained in ((3, 1251, "o", "ж" * 900),
                                              (4, 1252, "ö", "ж😀" * 900)):
        models = [(1, "Sedan", "s.cat", 0), (2, "One", wide * 200, 1), (3, "Chain", chained, 2),
                  (4, None, None, None), (5, "Moved", "m.cat", 1)]
        tables = suite_tables([(1, "Cars"), (2, "Vans")], models, True,
                              types={"Stervan.Path": "memo"})
        tables[1].deleted = [(1, (9, "gone", "gone.cat", 0))]
        tables[1].moved = [4]
        out = HERE / "corpus" / "jet_reader" / f"jet{version}-memos-deleted-moved.mdb"
        write_jet(str(out), version, tables, code_page=code_page)


if __name__ == "__main__":
    main()

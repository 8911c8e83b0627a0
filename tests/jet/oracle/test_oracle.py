#!/usr/bin/env python3
"""Opinions on Jet files from outside our reader: the committed stores that
Jackcess (an engine independent of ours) wrote, read by our
reader, npm's mdb-reader and libmdb (mdb-json) value for value; every index of
them walked through libmdb's reading of index pages, against the order
Jackcess walked through its index cursors (recorded beside each store) and
against our reader's rows; and, when a Jackcess classes folder is given in
STERVAN_JACKCESS_CLASSES, Jackcess itself on the stores and the sample files.

    test_oracle.py --dump PATH --walk PATH --cache DIR [unittest options]
"""

import argparse
import functools
import gzip
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest
from collections import Counter
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
JET = HERE.parent
sys.path.insert(0, str(JET))

import test_jet  # noqa: E402

FIXTURES = JET / "fixtures"
# The text sort orders' index codes.
CODES = JET.parents[1] / "jet" / "data"
# The stores Jackcess made (JetOracle.java, see fixtures/README.md): Jet 4,
# the text sort order their Name index has.
STORES = [
    ("v2000-text.mdb", "V2000", "TEXT", [1033, 0]),
    ("v2000-memo.mdb", "V2000", "MEMO", [1033, 0]),
    ("v2003-text-general.mdb", "V2003", "TEXT", [1033, 1]),
    ("v2003-memo.mdb", "V2003", "MEMO", [1033, 0]),
]
SAMPLES = [("debian", "testodbc.mdb"), ("debian", "Monitor.mdb"), ("npm", "fruit.mdb"),
           ("npm", "node-adodb.mdb")]
WALK = None
REINDEX = None
SECONDS = 60


def recorded(name):
    """What Jackcess said of a store when it was made: every table's rows and
    row ids, every index's rows in its order and its counts."""
    with gzip.open(FIXTURES / f"{name}.jackcess.json.gz", "rt", encoding="utf-8") as f:
        return json.load(f)


def walk(path):
    """Every index of the file as libmdb walks it."""
    proc = subprocess.run([WALK, str(path)], capture_output=True, text=True, timeout=SECONDS)
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in proc.stderr:
            raise AssertionError(f"{path}: {proc.stderr}")
    if proc.returncode != 0:
        raise AssertionError(f"{path}: libmdb_index_walk failed: {proc.stderr}")
    return json.loads(proc.stdout)


def libmdb_text(value):
    """A value of ours as libmdb prints it in a key: a whole number in
    decimal, Null and an empty text alike empty; libmdb (Debian's 1.0) turns
    each character outside the BMP into "??" and ends a text at a NUL."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return str(int(value))
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, str):
        return "".join("??" if ord(c) > 0xFFFF else c for c in value).split("\x00")[0]
    return str(value)


class Base(test_jet.Base):
    def ours(self, path):
        status, got = test_jet.dump_ours(path)
        self.assertEqual(status, 0, got)
        got.pop("")
        return got


class FixtureReadersTest(Base):
    """The committed stores: suite-shaped, and the three readers agree."""

    agree = test_jet.ThreeReadersTest.agree
    libmdb = test_jet.ThreeReadersTest.libmdb

    def test_every_store_is_a_suite_store_the_three_readers_agree_on(self):
        for name, _, path_type, _ in STORES:
            with self.subTest(name):
                path = FIXTURES / name
                self.agree(path)
                ours = self.ours(path)
                self.assertEqual(sorted(ours), ["Category", "Stervan", "trace"])
                self.assertEqual(ours["Stervan"]["fields"], ["Index", "Name", "Path", "District"])
                self.assertEqual(ours["Stervan"]["kinds"], ["Integer", "Text", "Text", "Integer"])
                self.assertEqual(len(ours["Stervan"]["rows"]), 2000)
                self.assertEqual(len(ours["Category"]["rows"]), 5)
                self.assertEqual(recorded(name)["tables"]["Stervan"]["types"][2], path_type)
                names = {r[1] for r in ours["Stervan"]["rows"] if r[1]}
                self.assertTrue(any(any(ord(c) > 0x2FF for c in n) for n in names))

    def test_what_jackcess_recorded_is_what_our_reader_reads(self):
        for name, fmt, _, _ in STORES:
            with self.subTest(name):
                said = recorded(name)
                self.assertEqual(said["format"], fmt)
                ours = self.ours(FIXTURES / name)
                self.assertEqual(sorted(said["tables"]), sorted(ours))
                for table, got in ours.items():
                    theirs = said["tables"][table]
                    self.assertEqual(theirs["fields"], got["fields"], table)
                    self.assertEqual(theirs["rowCount"], len(got["rows"]), table)
                    self.assertEqual(theirs["rows"], got["rows"], table)


class IndexWalkTest(Base):
    """libmdb's walk of every index of the committed stores."""

    def test_libmdb_walks_every_index_in_the_order_jackcess_recorded(self):
        for name, _, _, sort_order in STORES:
            said = recorded(name)["tables"]
            walked = walk(FIXTURES / name)
            self.assertEqual(sorted(walked), sorted(said), name)
            for table, theirs in said.items():
                self.assertEqual(sorted(walked[table]["indexes"]), sorted(theirs["indexes"]))
                for index, order in theirs["indexes"].items():
                    with self.subTest(f"{name} {table}.{index}"):
                        got = walked[table]["indexes"][index]
                        self.assertEqual(got["error"], "")
                        self.assertEqual(got["columns"], [c["name"] for c in order["columns"]])
                        # Every live row once, in Jackcess's order.
                        self.assertEqual(order["entryCount"], theirs["rowCount"])
                        self.assertEqual(got["rowIds"], order["rowIds"])
                        self.assertEqual(Counter(map(tuple, got["rowIds"])),
                                         Counter(map(tuple, theirs["rowIds"])))
                        if index == "Name":
                            self.assertEqual(order["columns"][0]["sortOrder"], sort_order)

    def test_libmdb_walks_every_index_in_the_order_of_our_rows(self):
        # Our reader's rows, named by the row ids Jackcess gives them (the
        # rows are in the same order: FixtureReadersTest). Whole-number keys
        # decide the whole order: by value, Null first, then by row id. Text
        # keys: by the sort order's codes first (the tables in jet/data), the
        # rest of the key (case, accents, signs) is not checked here.
        for name, _, _, _ in STORES:
            said = recorded(name)["tables"]
            ours = self.ours(FIXTURES / name)
            walked = walk(FIXTURES / name)
            for table, got in walked.items():
                fields, kinds, rows = (ours[table][k] for k in ("fields", "kinds", "rows"))
                self.assertEqual(len(said[table]["rowIds"]), len(rows))
                row_of = dict(zip(map(tuple, said[table]["rowIds"]), rows))
                for index, entries in got["indexes"].items():
                    with self.subTest(f"{name} {table}.{index}"):
                        at = [fields.index(c) for c in entries["columns"]]
                        ids = [tuple(i) for i in entries["rowIds"]]
                        self.assertEqual(sorted(ids), sorted(row_of))
                        # libmdb's own reading of each row the entry names.
                        self.assertEqual([tuple(k) for k in entries["keys"]],
                                         [tuple(libmdb_text(row_of[i][a]) for a in at) for i in ids])
                        if all(kinds[a] == "Integer" for a in at):
                            def order(i):
                                values = [row_of[i][a] for a in at]
                                return [(0, 0) if v is None else (1, v) for v in values], i

                            self.assertEqual(ids, sorted(ids, key=order))
                        else:
                            self.assertEqual(len(at), 1)
                            column = said[table]["indexes"][index]["columns"][0]
                            codes = sort_order_codes(column["sortOrder"])
                            keys = [primary_codes(codes, row_of[i][at[0]]) for i in ids]
                            self.assertEqual(keys, sorted(keys))


@functools.lru_cache(maxsize=None)
def code_table(name):
    """A sort order's table in jet/data: code point -> (kind, inline bytes,
    extra, unprintable, modifier, crazy), every field as written."""
    codes = {}
    for line in (CODES / f"{name}.txt").read_text("ascii").splitlines():
        if line.startswith("#"):
            continue
        first, last, kind, inline, step, *rest = line.split()
        first, last, step = int(first, 16), int(last, 16), int(step)
        for c in range(first, last + 1):
            if inline == "-":
                code = b""
            else:
                code = (int(inline, 16) + step * (c - first)).to_bytes(len(inline) // 2, "big")
            codes[c] = (kind, code, *rest)
    return codes


# The table in jet/data of each text sort order (1033 is General).
SORT_ORDER_TABLES = {(1033, -1): "general97", (1033, 0): "general-legacy", (1033, 1): "general"}


def sort_order_codes(sort_order):
    return code_table(SORT_ORDER_TABLES[tuple(sort_order)])


def primary_codes(codes, text):
    """The first part of a text's index key: each UTF-16 unit's inline bytes
    (of its first 255 units, trailing spaces left out), then the end mark.
    Null has no key: it comes before every text."""
    if text is None:
        return b""
    units = text.encode("utf-16-le")[: 2 * 255].decode("utf-16-le", "surrogatepass").rstrip(" ")
    units = units.encode("utf-16-le", "surrogatepass")
    return b"".join(codes[int.from_bytes(units[i : i + 2], "little")][1]
                    for i in range(0, len(units), 2)) + b"\x01"


def reindex(path, out, seed, fill=False):
    """The store with every user table's indexes written anew by our index
    writer: each row taken out of them and put back, in a seeded order (with
    `fill`, only put in, the indexes taken to be empty)."""
    proc = subprocess.run([REINDEX, *(["--fill"] if fill else []), str(path), str(out), str(seed)],
                          capture_output=True, text=True, timeout=SECONDS)
    if proc.returncode != 0:
        raise AssertionError(f"{path}: jet_reindex failed: {proc.stderr}")
    return out


class IndexWriterTest(Base):
    """The stores' indexes emptied and filled again by our writer: libmdb walks
    every index as it walked Jackcess's, and the check finds them whole."""

    def test_libmdb_walks_the_rewritten_indexes_as_the_first_ones(self):
        for name, _, _, _ in STORES:
            for seed in (1, 2):
                with self.subTest(f"{name} seed {seed}"):
                    again = reindex(FIXTURES / name, self.dir / f"again-{seed}-{name}", seed)
                    self.assertNotEqual(again.read_bytes(), (FIXTURES / name).read_bytes())
                    self.assertEqual(test_jet.check_ours(again), (0, []))
                    self.assertEqual(walk(again), walk(FIXTURES / name))

    def test_indexes_declared_empty_are_filled_in_key_order(self):
        # The test writer's Jet 3 and Jet 4 stores with the store's indexes
        # declared empty, filled by ours row by row (thousands of rows: page
        # splits and new levels, on Jet 3's 2 KiB pages most): the check finds
        # them whole, their counts too, and libmdb walks every index in key
        # order, each row once.
        rng = random.Random(5)
        letters = {3: "abcxyzABCÀéößÆø -'", 4: "abcxyzABCÀéößДжЯ中文 -'"}
        for version in (3, 4):
            with self.subTest(f"Jet {version}"):
                ids = rng.sample(range(1, 1000000), 2500)
                models = [(i, None if n % 40 == 0 else
                           "".join(rng.choice(letters[version]) for _ in range(rng.randint(1, 30))),
                           f"m{i}.cat", rng.randint(-50, 50)) for n, i in enumerate(ids)]
                declared = self.dir / f"declared{version}.mdb"
                test_jet.write_jet(str(declared), version, test_jet.suite_tables(
                    [(1, "Cars"), (2, "Vans")], models, True, indexes=True))
                filled = reindex(declared, self.dir / f"filled{version}.mdb", 7, fill=True)
                self.assertEqual(test_jet.check_ours(filled), (0, []))
                counted = subprocess.run([test_jet.DUMP, "--check-counts", str(filled)],
                                         capture_output=True, text=True, timeout=SECONDS)
                self.assertEqual((counted.returncode, counted.stdout), (0, ""))
                indexes = walk(filled)["Stervan"]["indexes"]
                self.assertEqual(sorted(indexes), ["District", "Name", "PrimaryKey"])
                for index, got in indexes.items():
                    self.assertEqual(got["error"], "")
                    self.assertEqual(len(set(map(tuple, got["rowIds"]))), len(models), index)
                keys = [int(k[0]) for k in indexes["PrimaryKey"]["keys"]]
                self.assertEqual(keys, sorted(ids))
                district = [(int(k[0]), tuple(r)) for k, r in
                            zip(indexes["District"]["keys"], indexes["District"]["rowIds"])]
                self.assertEqual(district, sorted(district))
                codes = sort_order_codes([1033, -1 if version == 3 else 0])
                names = [primary_codes(codes, k[0] or None) for k in indexes["Name"]["keys"]]
                self.assertEqual(names, sorted(names))
                # Every row taken out again (emptied pages given back) and put
                # back in another order: the same entries, as libmdb walks them.
                again = reindex(filled, self.dir / f"again{version}.mdb", 8)
                self.assertEqual(test_jet.check_ours(again), (0, []))
                self.assertEqual(walk(again), walk(filled))


class IndexCodesTest(unittest.TestCase):
    """The text sort orders' tables that Jackcess gave (jet/data)."""

    KINDS = {"SIMPLE", "INTERNATIONAL", "INTERNATIONAL_EXT", "UNPRINTABLE", "UNPRINTABLE_EXT",
             "SIGNIFICANT", "SURROGATE", "IGNORED"}

    def test_every_table_names_every_code_point_once(self):
        for name in SORT_ORDER_TABLES.values():
            with self.subTest(name):
                next_first = 0
                for line in (CODES / f"{name}.txt").read_text("ascii").splitlines():
                    if line.startswith("#"):
                        continue
                    first, last, kind, inline, step, extra, unprintable, modifier, crazy = line.split()
                    self.assertEqual(int(first, 16), next_first, line)
                    self.assertGreaterEqual(int(last, 16), int(first, 16), line)
                    self.assertIn(kind, self.KINDS, line)
                    for field in (inline, extra, unprintable):
                        self.assertTrue(field == "-" or len(field) % 2 == 0 and bytes.fromhex(field), line)
                    self.assertEqual(len(bytes.fromhex(modifier + crazy)), 2, line)
                    int(step)
                    next_first = int(last, 16) + 1
                self.assertEqual(next_first, 0x10000)

    def test_the_tables_put_the_stores_names_in_their_index_order(self):
        # Jackcess's order of each store's Name index, by the codes of its
        # own sort order; the other Jet 4 order would put some of the same
        # names elsewhere (so the stores tell the two apart).
        for name, _, _, sort_order in STORES:
            with self.subTest(name):
                index = recorded(name)["tables"]["Stervan"]["indexes"]["Name"]
                names = [k[0] for k in index["keys"]]
                own = [primary_codes(sort_order_codes(sort_order), n) for n in names]
                self.assertEqual(own, sorted(own))
                other = (1033, 1 - sort_order[1])
                others = [primary_codes(sort_order_codes(other), n) for n in names]
                self.assertNotEqual(others, sorted(others))
                # Letter case, accents and signs make no difference to these
                # codes (the rest of the key tells them apart).
                codes = sort_order_codes(sort_order)
                for a, b in (("Škoda 1", "skoda 1"), ("SKODA", "skoda"), ("co-op", "coop"),
                             ("Lada  ", "lada"), ("Ölfen", "olfen")):
                    self.assertEqual(primary_codes(codes, a), primary_codes(codes, b), (a, b))
                self.assertLess(primary_codes(codes, "Lada"), primary_codes(codes, "Lade"))


def jackcess_classpath():
    classes = os.environ.get("STERVAN_JACKCESS_CLASSES")
    if not classes:
        return None
    jars = [str(p) for p in (Path("/usr/share/java/commons-lang3.jar"),
                             Path("/usr/share/java/commons-logging.jar")) if p.is_file()]
    return os.pathsep.join([classes, *jars])


class JackcessTest(Base):
    """Jackcess itself, when it is here: never in place of the three readers."""

    @classmethod
    def setUpClass(cls):
        cls.classpath = jackcess_classpath()
        if cls.classpath is None:
            raise unittest.SkipTest("skipped: no Jackcess (STERVAN_JACKCESS_CLASSES names no "
                                    "folder of its classes)")
        cls.built = tempfile.TemporaryDirectory(prefix="jet-oracle-")
        proc = subprocess.run(["javac", "-nowarn", "-encoding", "UTF-8", "-d", cls.built.name,
                               "-cp", cls.classpath, str(HERE / "JetOracle.java")],
                              capture_output=True, text=True, timeout=120)
        if proc.returncode != 0:
            raise AssertionError(f"JetOracle.java does not build: {proc.stderr}")
        cls.classpath = os.pathsep.join([cls.classpath, cls.built.name])

    @classmethod
    def tearDownClass(cls):
        cls.built.cleanup()

    def jackcess(self, *args):
        proc = subprocess.run(["java", "-cp", self.classpath, "JetOracle", *args],
                              capture_output=True, text=True, timeout=SECONDS)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def test_jackcess_says_of_every_store_what_was_recorded(self):
        for name, _, _, _ in STORES:
            with self.subTest(name):
                self.assertEqual(json.loads(self.jackcess("dump", str(FIXTURES / name))),
                                 recorded(name))

    def test_jackcess_and_libmdb_and_our_reader_on_the_sample_files(self):
        for folder, name in SAMPLES:
            with self.subTest(name):
                sample = Path(test_jet.CACHE) / folder / name
                self.assertTrue(sample.is_file(), f"{sample} missing: run tests/jet/fetch.sh")
                said = json.loads(self.jackcess("dump", str(sample)))["tables"]
                ours = self.ours(sample)
                walked = walk(sample)
                self.assertEqual(sorted(said), sorted(ours))
                for table, got in ours.items():
                    theirs = said[table]
                    self.assertEqual(theirs["rowCount"], len(got["rows"]), table)
                    for n, (row, their_row) in enumerate(zip(got["rows"], theirs["rows"])):
                        for kind, v, w in zip(got["kinds"], row, their_row):
                            if kind in ("Boolean", "Integer", "Text"):
                                self.assertEqual(v, w, f"{table} row {n + 1}")
                    for index, order in theirs["indexes"].items():
                        mine = walked[table]["indexes"].get(index)
                        if mine is None or mine["error"]:
                            # libmdb finds no root page for an index that
                            # shares another's entries (a relationship's).
                            continue
                        self.assertEqual(mine["rowIds"], order["rowIds"], f"{table}.{index}")

    def test_jackcess_gives_the_text_codes_the_tables_hold(self):
        with tempfile.TemporaryDirectory(prefix="jet-codes-") as out:
            self.jackcess("codes", out)
            for name in SORT_ORDER_TABLES.values():
                with self.subTest(name):
                    self.assertEqual(Path(out, f"{name}.txt").read_bytes(),
                                     (CODES / f"{name}.txt").read_bytes())

    def test_a_store_jackcess_makes_now_reads_alike_in_every_reader(self):
        # The maker itself, on a seed of its own: the three readers and the
        # index walk agree with what Jackcess says of it.
        path = self.dir / "made.mdb"
        self.jackcess("make", str(path), "V2003", "memo", "general", "300", "77")
        said = json.loads(self.jackcess("dump", str(path)))["tables"]
        test_jet.ThreeReadersTest.agree(self, path)
        walked = walk(path)
        for table, theirs in said.items():
            for index, order in theirs["indexes"].items():
                self.assertEqual(walked[table]["indexes"][index]["rowIds"], order["rowIds"])

    def test_jackcess_walks_the_indexes_our_writer_rewrote_as_it_walked_its_own(self):
        for name, _, _, _ in STORES:
            with self.subTest(name):
                again = reindex(FIXTURES / name, self.dir / f"again-{name}", 3)
                self.assertEqual(json.loads(self.jackcess("dump", str(again))), recorded(name))

    libmdb = test_jet.ThreeReadersTest.libmdb


def main():
    global WALK, REINDEX
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--walk", required=True)
    parser.add_argument("--reindex", required=True)
    parser.add_argument("--cache", required=True)
    args, rest = parser.parse_known_args()
    test_jet.DUMP = str(Path(args.dump).resolve())
    test_jet.CACHE = args.cache
    WALK = str(Path(args.walk).resolve())
    REINDEX = str(Path(args.reindex).resolve())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

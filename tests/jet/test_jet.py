#!/usr/bin/env python3
"""The Jet conversion, run through the real stervan-store on Jet files made at
test time by jetwriter.py, judged by the stores it leaves (read back with
Python's sqlite3); the fixtures themselves by a second reader (npm's
mdb-reader) that must see what the writer meant to write; our reader (through
jet_dump) beside mdb-reader and libmdb (mdbtools' mdb-json) on every fixture
and sample file; damaged files, each refused or read as if undamaged.

    test_jet.py --tool PATH --dump PATH --cache DIR [unittest options]

DIR is where tests/jet/fetch.sh put mdb-reader and the Debian sample files.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from jetwriter import Column, Table, suite_tables, write_jet  # noqa: E402

TOOL = None
DUMP = None
CACHE = None
# No case may take longer than this, whatever the file holds.
SECONDS = 30

# Texts that show what an encoding loses: accents, CJK, a character outside
# the BMP, a character whose low byte is 0 (never compressed), quotes.
ACCENTED = "Café Äßø ñ"
CJK = "日本語の車"
OUTSIDE_BMP = "Bus 🚌 𝄞"
LOW_ZERO = "Ā Ĉ"


def run_tool(*args, env=None, cwd=None):
    started = time.monotonic()
    proc = subprocess.run(
        [TOOL, *args], capture_output=True, text=True, timeout=SECONDS, env=env, cwd=cwd
    )
    proc.seconds = time.monotonic() - started
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in proc.stderr:
            raise AssertionError(f"{' '.join(args)}: {proc.stderr}")
    return proc


def read_store(path):
    """The three tables of a store, rows in rowid order, values as stored."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return {
            "Category": db.execute("select ID, name from Category order by rowid").fetchall(),
            "Stervan": db.execute(
                'select "Index", Name, Path, District from Stervan order by rowid'
            ).fetchall(),
            "trace": db.execute("select firstflag from trace order by rowid").fetchall(),
            "integrity": db.execute("pragma integrity_check").fetchone()[0],
        }
    finally:
        db.close()


def listing(root):
    """Every file under `root` with a hash of its bytes."""
    out = {}
    for path in sorted(Path(root).rglob("*")):
        if path.is_file():
            out[str(path.relative_to(root))] = hashlib.sha256(path.read_bytes()).hexdigest()
    return out


def groups(*names):
    return [(i + 1, n) for i, n in enumerate(names)]


def models(count, district_of=lambda i: i % 3, name_of=None, path_of=None):
    name_of = name_of or (lambda i: f"Model {i:05d}")
    path_of = path_of or (lambda i: f"VORLAK Catlog Files/m{i}.cat")
    return [(i, name_of(i), path_of(i), district_of(i)) for i in range(1, count + 1)]


MIXED_MODELS = [
    (1, "Sedan", "VORLAK Catlog Files/sedan.cat", 0),
    (2, "", "", 0),  # empty texts
    (3, None, None, 1),  # Nulls
    (4, ACCENTED, f"/suite/{ACCENTED}.cat", 1),
    (5, CJK, f"{CJK}/x.cat", 2),
    (6, "Quote's \"double\"", None, None),  # District Null: a row of no group
    (7, "x" * 255, "p" * 255, 2),  # the longest text field: a Jet 3 jump table
    (-8, "Negative index", "n.cat", 7),
]


def expected(tables_rows, flag_stored):
    categories, stervan = tables_rows
    return {
        "Category": [tuple(r) for r in categories],
        "Stervan": [tuple(r) for r in stervan],
        "trace": [(flag_stored,)],
        "integrity": "ok",
    }


# Conversions that succeed: (name, version, categories, models, flag, writer
# options, tool options, the flag as stored, how a text reads after it).
CONVERSIONS = [
    ("jet4_nulls_empties_accents_cjk", 4, groups("Cars", "", None), MIXED_MODELS, True, {}, [], -1),
    (
        "jet4_outside_the_bmp",
        4,
        groups(OUTSIDE_BMP, LOW_ZERO),
        [(1, OUTSIDE_BMP, f"/c/{OUTSIDE_BMP}.cat", 0), (2, LOW_ZERO, LOW_ZERO, 1)],
        False,
        {},
        [],
        0,
    ),
    (
        "jet4_plain_ucs2",
        4,
        groups(ACCENTED),
        [(1, ACCENTED, "plain.cat", 0), (2, CJK, None, 0)],
        True,
        {"compress": False},
        [],
        -1,
    ),
    (
        "jet3_cp1252",
        3,
        groups("Cars", ACCENTED, None),
        [m for m in MIXED_MODELS if m[1] != CJK and (m[2] or "").find(CJK) < 0],
        False,
        {},
        [],
        0,
    ),
    (
        "jet3_cp1251_from_the_header",
        3,
        groups("Грузовики", "Автобусы"),
        [(1, "Самосвал", "Каталог/самосвал.cat", 0), (2, "", None, 1)],
        True,
        {"code_page": 1251},
        [],
        -1,
    ),
    (
        "jet3_cp1250_from_the_header",
        3,
        groups("Nákladní", "Łódź"),
        [(1, "Škoda žlutá", "Katalog/čáp.cat", 0), (2, "Ő ű", None, 1)],
        False,
        {"code_page": 1250},
        [],
        0,
    ),
    (
        "jet3_header_lies_code_page_given",
        3,
        groups("Грузовики"),
        [(1, "Самосвал", "Каталог/самосвал.cat", 0)],
        False,
        {"code_page": 1251, "header_code_page": 1252},
        ["--code-page", "1251"],
        0,
    ),
    ("jet4_rows_over_many_pages", 4, groups("A", "B", "C"), models(3000), True, {}, [], -1),
    (
        "jet3_rows_over_many_pages",
        3,
        groups("A", "B", "C"),
        models(3000, name_of=lambda i: f"Modèle {i}"),
        False,
        {},
        [],
        0,
    ),
    ("jet4_no_rows", 4, [], [], False, {}, [], 0),
]


def make_suite_file(path, version, categories, stervan, flag, options=None, **table_options):
    options = dict(options or {})
    tables = suite_tables(categories, stervan, flag, **table_options)
    write_jet(str(path), version, tables, **options)


class Base(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="jet-test-")
        self.dir = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def mdb_reader(self, path):
        """Every user table as npm's mdb-reader reads it."""
        proc = subprocess.run(
            ["node", str(HERE / "mdbreader_dump.mjs"), str(Path(CACHE) / "node"), str(path)],
            capture_output=True, text=True, timeout=SECONDS,
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def assertRefused(self, proc, *fragments):
        self.assertEqual(proc.returncode, 2, proc.stdout + proc.stderr)
        for fragment in fragments:
            self.assertIn(fragment, proc.stderr)
        self.assertLess(proc.seconds, SECONDS)


class ConversionTest(Base):
    def test_every_row_and_value_is_carried_over(self):
        for name, version, cats, rows, flag, wopts, topts, stored in CONVERSIONS:
            with self.subTest(name):
                jet = self.dir / f"{name}.mdb"
                make_suite_file(jet, version, cats, rows, flag, wopts)
                store = self.dir / f"{name}.db"
                proc = run_tool("import-jet", str(jet), str(store), *topts)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(f"Jet {version}", proc.stdout)
                self.assertEqual(read_store(store), expected((cats, rows), stored))

    def test_an_import_killed_at_any_moment_leaves_no_half_made_store(self):
        # Kills as real processes, at moments spread over one import's time
        # (seeded); what a killed one left is removed by the next.
        rows = [(n, f"Model {n}", f"m{n}.cat", n % 3) for n in range(1, 400)]
        jet = self.dir / "big.mdb"
        make_suite_file(jet, 4, groups("Cars", "Trucks", "Vans"), rows, False)
        started = time.monotonic()
        self.assertEqual(run_tool("import-jet", str(jet), str(self.dir / "timed.db")).returncode, 0)
        span = max(0.002, time.monotonic() - started)
        chance = random.Random(20270104)
        for round_ in range(10):
            with self.subTest(round_):
                store = self.dir / f"k{round_}.db"
                proc = subprocess.Popen([TOOL, "import-jet", str(jet), str(store)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(chance.uniform(0, span))
                proc.kill()
                proc.wait()
                if store.exists():
                    self.assertEqual(len(read_store(store)["Stervan"]), len(rows))
                again = run_tool("import-jet", str(jet), str(store))
                self.assertTrue(again.returncode == 0 or "already exists" in again.stderr,
                                again.stderr)
                self.assertEqual(len(read_store(store)["Stervan"]), len(rows))
                left = sorted(p.name for p in self.dir.iterdir() if p.name.startswith(store.name))
                self.assertEqual(left, [store.name])

    def test_memos_deleted_and_moved_rows_encryption_and_a_password(self):
        # Path as a memo: in the row, on one long-value page, chained over
        # several; deleted rows between the models, two rows moved to other
        # pages; encrypted pages.
        long_path = "Каталог/" + "дорога " * 400 + "конец.cat"
        rows = [(1, "Short", "s.cat", 0), (2, "One page", "ö" * 300, 1),
                (3, "Chained", long_path, 2), (4, "Null", None, 0), (5, "Empty", "", 1)]
        ghost = (99, "deleted", "gone.cat", 0)
        for version in (3, 4):
            for name, options, note in (
                ("plain", {}, None),
                ("encrypted", {"page_key": 0x5A17C3E9}, None),
                ("password", {"password": "geheim"}, "password"),
            ):
                with self.subTest(f"jet{version}_{name}"):
                    data = [r if version == 4 else (r[0], r[1], r[2] and r[2].replace("ö", "o"), r[3])
                            for r in rows]
                    if version == 3:
                        options = dict(options, code_page=1251)
                        data = [(a, b, c.replace("o", "ж") if c else c, d) for a, b, c, d in data]
                    tables = suite_tables(groups("Cars"), data, True,
                                          types={"Stervan.Path": "memo"})
                    tables[1].deleted = [(0, ghost), (3, ghost), (len(data), ghost)]
                    tables[1].moved = [1, 4]  # rows moved to pages of their own
                    jet = self.dir / f"{name}{version}.mdb"
                    write_jet(str(jet), version, tables, **options)
                    store = self.dir / f"{name}{version}.db"
                    proc = run_tool("import-jet", str(jet), str(store))
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(read_store(store)["Stervan"], data)
                    if note:
                        self.assertIn("password, which the new store does not carry over",
                                      proc.stdout)
                    else:
                        self.assertNotIn("password", proc.stdout)

    def test_text_kept_in_the_fixed_part_of_the_row(self):
        # As Jet writes a Text(1) field of fixed length: its bytes at a fixed
        # offset of the row, UCS-2 in Jet 4, Null by the Null mask.
        for version, size in ((3, 1), (4, 2)):
            with self.subTest(f"jet{version}"):
                rows = [(1, "N", "n.cat", 0), (2, None, "x.cat", 1), (3, "Ж", None, 0)]
                jet = self.dir / f"fixed{version}.mdb"
                make_suite_file(jet, version, groups("Cars"), rows, True, {"code_page": 1251},
                                types={"Stervan.Name": ("char", size)})
                store = self.dir / f"fixed{version}.db"
                proc = run_tool("import-jet", str(jet), str(store))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(read_store(store)["Stervan"], rows)

    def test_a_lone_surrogate_reads_as_the_replacement_character_and_is_named(self):
        lone = "a\ud83db".encode("utf-16-le", "surrogatepass")  # a high half alone
        rows = [(1, "Fine", "f.cat", 0), (2, lone, "x.cat", 1)]
        jet = self.dir / "lone.mdb"
        make_suite_file(jet, 4, groups("Cars"), rows, False)
        proc = run_tool("import-jet", str(jet), str(self.dir / "lone.db"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("table Stervan, row 2, field Name: a lone UTF-16 surrogate", proc.stdout)
        self.assertIn("U+FFFD", proc.stdout)
        self.assertEqual(read_store(self.dir / "lone.db")["Stervan"],
                         [(1, "Fine", "f.cat", 0), (2, "a\ufffdb", "x.cat", 1)])

    def test_a_lying_header_without_code_page_decodes_from_the_header(self):
        jet = self.dir / "lies.mdb"
        make_suite_file(jet, 3, groups("Грузовики"), [], False,
                        {"code_page": 1251, "header_code_page": 1252})
        proc = run_tool("import-jet", str(jet), str(self.dir / "lies.db"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("code page 1252", proc.stdout)
        misread = "Грузовики".encode("cp1251").decode("cp1252")
        self.assertEqual(read_store(self.dir / "lies.db")["Category"], [(1, misread)])

    def test_a_whole_number_flag_and_other_tables_and_fields(self):
        extra = Table("Notes", [Column("Text", "text")], [("left here",)])
        jet = self.dir / "extra.mdb"
        tables = suite_tables(groups("Cars"), [], 5, types={"trace.firstflag": "long"},
                              extra_tables=[extra])
        tables[1].columns.append(Column("Added", "datetime"))
        tables[1].rows = [(1, "Sedan", "s.cat", 0, 45000.5)]
        write_jet(str(jet), 4, tables)
        proc = run_tool("import-jet", str(jet), str(self.dir / "extra.db"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("Left behind", proc.stdout)
        self.assertIn("table Notes", proc.stdout)
        self.assertIn("field Stervan.Added", proc.stdout)
        got = read_store(self.dir / "extra.db")
        self.assertEqual(got["trace"], [(5,)])
        self.assertEqual(got["Stervan"], [(1, "Sedan", "s.cat", 0)])

    def test_the_library_environment_cannot_steer_the_reading(self):
        # An empty part in MDBPATH makes the library hang on a name it cannot
        # find; a relative name is searched along it; MDBICONV changes the text.
        jet = self.dir / "env.mdb"
        make_suite_file(jet, 4, groups(ACCENTED), [], False)
        env = dict(os.environ, MDBPATH="::/nowhere:", MDBICONV="ISO-8859-1",
                   MDB_JET3_CHARSET="CP1251")
        proc = run_tool("import-jet", "env.mdb", "env.db", env=env, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(read_store(self.dir / "env.db")["Category"], [(1, ACCENTED)])


class SecondReaderTest(Base):
    """The writer is judged by mdb-reader, which shares no code with libmdb."""

    def test_mdb_reader_reads_what_the_writer_wrote(self):
        for name, version, cats, rows, flag, wopts, _, _ in CONVERSIONS:
            with self.subTest(name):
                jet = self.dir / f"{name}.mdb"
                make_suite_file(jet, version, cats, rows, flag, wopts)
                got = self.mdb_reader(jet)
                self.assertEqual(sorted(got), ["Category", "Stervan", "trace"])
                # mdb-reader decodes Jet 3 text as code page 1252, whatever the header.
                def seen(v, cp=wopts.get("code_page", 1252)):
                    if version == 3 and isinstance(v, str):
                        return v.encode(f"cp{cp}").decode("cp1252", errors="replace")
                    return v

                self.assertEqual(got["Category"]["fields"], ["ID", "name"])
                self.assertEqual(got["Category"]["rows"], [[seen(v) for v in r] for r in cats])
                self.assertEqual(got["Stervan"]["rows"], [[seen(v) for v in r] for r in rows])
                self.assertEqual(got["trace"]["rows"], [[bool(flag)]])


def dump_ours(path, code_page=None):
    """Our reader's view of a file: (exit status, JSON or the refusal)."""
    args = [DUMP, str(path)] + ([str(code_page)] if code_page else [])
    proc = subprocess.run(args, capture_output=True, text=True, timeout=SECONDS)
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in proc.stderr:
            raise AssertionError(f"{path}: {proc.stderr}")
    return proc.returncode, json.loads(proc.stdout) if proc.returncode == 0 else proc.stderr


def reader_fixtures(version):
    """Files beyond the suites: every kind the reader reads, memos in the row,
    on one long-value page and chained, deleted rows, uncompressed text,
    encrypted pages, a password, a definition over several pages. Returns
    (name, tables, writer options)."""
    cp = 1251 if version == 3 else 1252
    cyr = "Ж" if version == 3 else "Ж😀"
    kinds = Table(
        "Kinds",
        [Column("Flag", "bool"), Column("Small", "byte"), Column("Int", "int"),
         Column("Long", "long"), Column("Real", "double"), Column("Text", "text"),
         Column("Memo", "memo"), Column("When", "datetime")],
        [(True, 1, -2, 3, 2.5, "a" + cyr + "b", "short", 45000.5),
         (False, None, None, None, 0.1, "", "x" * 300, None),
         (True, 255, 32767, -2147483648, 1e300, None, cyr * 3000, 1.0),
         (False, 0, 0, 0, None, "q\x00r", None, None),
         (True, 7, -32768, 2147483647, -1 / 3, "Quote's \"double\"", "", 2.0)],
        deleted=[(1, (True, 9, 9, 9, 9.0, "gone", "gone too", None)), (5, (False,) * 8)],
    )
    fixed = Table(
        "Fixed",
        [Column("Code", "char", 3 if version == 3 else 6), Column("Letter", "char", len(cyr.encode(
            "cp1251")) if version == 3 else len(cyr.encode("utf-16-le"))), Column("Rest", "text")],
        [("abc", cyr, "r"), (None, None, None), ("x y", cyr, "")],
    )
    wide = Table("Wide", [Column(f"A field with a long name number {i:03d}", "long" if i % 2 else "text")
                          for i in range(90)],
                 [tuple(i if i % 2 else f"t{i}" for i in range(90))])
    return [
        ("kinds", [kinds], {"code_page": cp}),
        ("kinds_uncompressed", [kinds], {"code_page": cp, "compress": False}),
        ("kinds_encrypted", [kinds], {"code_page": cp, "page_key": 0x1234ABCD}),
        ("kinds_password", [kinds], {"code_page": cp, "password": "s3cret"}),
        ("fixed_text", [fixed], {"code_page": cp}),
        ("long_definition", [wide], {"code_page": cp}),
    ]


class ThreeReadersTest(Base):
    """Our reader, mdb-reader and libmdb (mdbtools' mdb-json) agree value for
    value on every fixture and every sample file, in every field of a kind
    ours reads; the others are listed by all three."""

    def libmdb(self, path, table, code_page):
        self.assertIsNotNone(shutil.which("mdb-json"), "mdbtools is missing: run scripts/setup.sh")
        env = dict(os.environ, MDB_JET3_CHARSET=f"CP{code_page}")
        proc = subprocess.run(["mdb-json", str(path), table], capture_output=True, text=True,
                              timeout=SECONDS, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]

    def agree(self, path):
        status, ours = dump_ours(path)
        self.assertEqual(status, 0, ours)
        info = ours.pop("")
        version, cp = info["version"], info["codePage"] or 1252
        theirs = self.mdb_reader(path)
        self.assertEqual(sorted(theirs), sorted(ours))
        for table, got in ours.items():
            fields, kinds, rows = got["fields"], got["kinds"], got["rows"]
            self.assertEqual(theirs[table]["fields"], fields, table)
            self.assertEqual(len(theirs[table]["rows"]), len(rows), table)
            lib = self.libmdb(path, table, cp)
            self.assertEqual(len(lib), len(rows), table)
            for n, (row, m_row, l_row) in enumerate(zip(rows, theirs[table]["rows"], lib)):
                for field, kind, ours_v, m_v in zip(fields, kinds, row, m_row):
                    if kind == "Other":
                        continue
                    where = f"{path.name} {table} row {n + 1} {field}"
                    l_v = l_row.get(field)
                    if kind == "Boolean":
                        self.assertEqual(m_v, ours_v, where)
                        self.assertEqual(l_v, int(ours_v), where)
                    elif kind == "Text" and ours_v is not None:
                        if version == 3:
                            # mdb-reader decodes Jet 3 text as code page 1252, whatever the header.
                            raw = ours_v.encode(f"cp{cp}")
                            self.assertEqual(m_v, raw.decode("cp1252", errors="replace"), where)
                        else:
                            self.assertEqual(m_v, ours_v, where)
                        # libmdb (Debian's 1.0) is wrong on characters outside the
                        # BMP: it turns each into "??" ("a😀b" reads "a??b").
                        libmdb_sees = "".join("??" if ord(c) > 0xFFFF else c for c in ours_v)
                        # It ends a text at a NUL, and mdb-json leaves an empty text
                        # out, as it does a Null.
                        libmdb_sees = libmdb_sees.split("\x00")[0]
                        self.assertEqual(l_v, libmdb_sees or None, where)
                    else:
                        self.assertEqual(m_v, ours_v, where)
                        self.assertEqual(l_v, ours_v, where)

    def test_every_fixture(self):
        for name, version, cats, rows, flag, wopts, _, _ in CONVERSIONS:
            with self.subTest(name):
                jet = self.dir / f"{name}.mdb"
                make_suite_file(jet, version, cats, rows, flag, wopts)
                self.agree(jet)
        for version in (3, 4):
            for name, tables, options in reader_fixtures(version):
                with self.subTest(f"jet{version}_{name}"):
                    jet = self.dir / f"{name}{version}.mdb"
                    write_jet(str(jet), version, tables, **options)
                    self.agree(jet)

    def test_the_sample_files(self):
        for folder, name in (("debian", "testodbc.mdb"), ("debian", "Monitor.mdb"),
                             ("npm", "fruit.mdb"), ("npm", "node-adodb.mdb")):
            with self.subTest(name):
                sample = Path(CACHE) / folder / name
                self.assertTrue(sample.is_file(), f"{sample} missing: run tests/jet/fetch.sh")
                self.agree(sample)


class DamageTest(Base):
    """Damaged files: each is refused with the file's name, or read to exactly
    the values of the undamaged file, in bounded time."""

    def check(self, label, good_dump, data):
        jet = self.dir / "damaged.mdb"
        jet.write_bytes(data)
        status, got = dump_ours(jet)
        if status == 0:
            self.assertEqual(got, good_dump, f"{label}: read to other values")
        else:
            self.assertEqual(status, 2, f"{label}: {got}")
            self.assertIn(str(jet), got, label)
        return status

    def damage_every_page(self, label, good, page, rnd):
        """Cuts, then each page zeroed and each page random: each refused or
        read as undamaged. Returns (refused, cases)."""
        jet = self.dir / "good.mdb"
        jet.write_bytes(good)
        status, good_dump = dump_ours(jet)
        self.assertEqual(status, 0, good_dump)
        cases = []
        for cut in sorted({1, 19, page - 1, page, 2 * page + 7, len(good) // 2,
                           len(good) - page, len(good) - page // 2, len(good) - 1}):
            cases.append((f"cut_to_{cut}", good[:cut]))
        for n in range(len(good) // page):
            for how, body in (("zeroed", bytes(page)),
                              ("random", bytes(rnd.randrange(256) for _ in range(page)))):
                cases.append((f"page_{n}_{how}", good[: n * page] + body + good[(n + 1) * page :]))
        refused = 0
        for case, data in cases:
            with self.subTest(f"{label}_{case}"):
                refused += self.check(case, good_dump, data) != 0
        return refused, len(cases)

    def test_truncated_zeroed_random_pages(self):
        rnd = random.Random(22)
        for version in (3, 4):
            page = 2048 if version == 3 else 4096
            name, tables, options = reader_fixtures(version)[0]
            jet = self.dir / "fixture.mdb"
            write_jet(str(jet), version, tables, **options)
            good = jet.read_bytes()
            refused, _ = self.damage_every_page(f"jet{version}", good, page, rnd)
            # Every page of the fixture holds something the values need.
            self.assertGreaterEqual(refused, 2 * (len(good) // page))

    def test_the_sample_files_damaged(self):
        # Real files hold pages no value needs (indexes, free pages): those
        # may read as before, the others are refused.
        rnd = random.Random(23)
        for folder, name, page in (("debian", "testodbc.mdb", 2048), ("debian", "Monitor.mdb", 4096),
                                   ("npm", "fruit.mdb", 4096)):
            good = (Path(CACHE) / folder / name).read_bytes()
            refused, cases = self.damage_every_page(name, good, page, rnd)
            self.assertGreater(refused, 0, name)

    @staticmethod
    def rows_of(data, version):
        """(page, row, its offset with the flags, where it starts in the file)
        of every row on every data page."""
        page, count_at = (2048, 8) if version == 3 else (4096, 12)
        for n in range(len(data) // page):
            if data[n * page] != 1:
                continue
            for r in range(struct.unpack_from("<H", data, n * page + count_at)[0]):
                raw = struct.unpack_from("<H", data, n * page + count_at + 2 + 2 * r)[0]
                yield n, r, raw, n * page + (raw & 0x1FFF)

    def refused_when(self, path, data, at, value, message, size="<I"):
        """The file with the four (or `size`) bytes at `at` set to `value` is
        refused."""
        bad = bytearray(data)
        struct.pack_into(size, bad, at, value)
        path.write_bytes(bytes(bad))
        status, got = dump_ours(path)
        self.assertEqual(status, 2, got)
        self.assertIn(str(path), got)
        self.assertIn(message, got)

    def test_chains_that_loop_or_leave_the_file(self):
        for version in (3, 4):
            page = 2048 if version == 3 else 4096
            name, tables, options = reader_fixtures(version)[0]
            jet = self.dir / "good.mdb"
            write_jet(str(jet), version, tables, **options)
            good = bytearray(jet.read_bytes())
            status, good_dump = dump_ours(jet)
            self.assertEqual(status, 0, good_dump)
            # The long-value pages (named "LVAL"): the first row of the
            # chained memo points to the next; make it point to itself, then
            # past the file's end.
            lval = [n for n in range(len(good) // page) if good[n * page + 4 : n * page + 8] == b"LVAL"]
            self.assertGreaterEqual(len(lval), 2)
            chained = None
            for n, r, _, at in self.rows_of(good, version):
                following = struct.unpack_from("<I", good, at)[0]
                if n in lval and following >> 8 in lval and following != 0:
                    chained = (n, r, at)
            self.assertIsNotNone(chained)
            n, r, at = chained
            for label, value, message in (("loop", (n << 8) | r, "loops"),
                                          ("past_the_end", (len(good) // page + 5) << 8, "cut short")):
                with self.subTest(f"jet{version}_{label}"):
                    self.refused_when(jet, good, at, value, message)
            # A long value's row begun inside its page's free space (the
            # free space as the page counts it at offset 2).
            count_at = 8 if version == 3 else 12
            n, r, raw, at = min(
                (row for row in self.rows_of(good, version)
                 if row[0] in lval and struct.unpack_from("<H", good, row[0] * page + 2)[0] >= 16),
                key=lambda row: row[3])
            with self.subTest(f"jet{version}_long_value_in_the_free_space"):
                self.refused_when(jet, good, n * page + count_at + 2 + 2 * r, raw - 8,
                                  f"page {n}: row {r} begins at", "<H")
            # A moved row's pointer: to a row its page lacks, to its own place.
            moved_file = self.dir / "moved.mdb"
            tables = suite_tables(groups("Cars"), models(6), True)
            tables[1].moved = [2]
            write_jet(str(moved_file), version, tables)
            data = moved_file.read_bytes()
            pointers = [(n, r, at) for n, r, raw, at in self.rows_of(data, version)
                        if raw & 0x4000 and not raw & 0x8000]
            self.assertEqual(len(pointers), 1)
            n, r, at = pointers[0]
            target = struct.unpack_from("<I", data, at)[0]
            # ... and to another live row of the table, which would be read
            # twice and the moved one lost.
            for label, value, message in (("moved_to_no_row", target | 0x7F, "which has 1 row"),
                                          ("moved_to_itself", (n << 8) | r, "row"),
                                          ("moved_to_a_live_row", n << 8,
                                           f"row {r} of page {n} (table Stervan) points to row 0 "
                                           f"of page {n}, which is not marked as a moved row's")):
                with self.subTest(f"jet{version}_{label}"):
                    self.refused_when(moved_file, data, at, value, message)
            # The first-run flag's row begun inside its page's free space:
            # it would read as a row of zeros, the flag off.
            trace_page = next(k for k in range(len(data) // page)
                              if data[k * page] == 1 and data[k * page + 4 : k * page + 8]
                              == struct.pack("<I", 5))
            raw = struct.unpack_from("<H", data, trace_page * page + count_at + 2)[0]
            with self.subTest(f"jet{version}_row_in_the_free_space"):
                self.refused_when(moved_file, data, trace_page * page + count_at + 2, raw - 8,
                                  f"page {trace_page}: row 0 begins at", "<H")
            # A field's number past the definition's count (a flipped bit: 2
            # became 1026) would read the field as Null.
            columns_at, column_size, number_at = (43, 18, 1) if version == 3 else (63, 25, 5)
            with self.subTest(f"jet{version}_column_number_past_the_count"):
                self.refused_when(moved_file, data, 4 * page + columns_at + 2 * column_size
                                  + number_at, 1026, "gives field Path the number 1026", "<H")
            # A definition whose next page is itself.
            with self.subTest(f"jet{version}_definition_loop"):
                wide = self.dir / "wide.mdb"
                write_jet(str(wide), version, reader_fixtures(version)[-1][1])
                # The table's first definition page is page 3; it goes on to itself.
                self.refused_when(wide, wide.read_bytes(), 3 * page + 4, 3,
                                  "goes on from page 3 to page 3")


def check_ours(path):
    """The check's problems: (exit status, the problems or the refusal)."""
    proc = subprocess.run([DUMP, "--check", str(path)], capture_output=True, text=True,
                          timeout=SECONDS)
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in proc.stderr:
            raise AssertionError(f"{path}: {proc.stderr}")
    return proc.returncode, proc.stdout.splitlines() if proc.returncode < 2 else proc.stderr


class CheckTest(Base):
    """The check of a Jet file: whole files have no problem; each damage is
    named, those the reader cannot see among them."""

    def test_whole_files_have_no_problem(self):
        files = []
        for version in (3, 4):
            for name, tables, options in reader_fixtures(version):
                files.append(self.dir / f"{name}{version}.mdb")
                write_jet(str(files[-1]), version, tables, **options)
        files += sorted((HERE.parent / "faults" / "fuzz" / "corpus" / "jet_reader").glob("*.mdb"))
        files += [Path(CACHE) / f for f in ("debian/Monitor.mdb", "npm/fruit.mdb",
                                            "npm/node-adodb.mdb")]
        for path in files:
            with self.subTest(path.name):
                self.assertEqual(check_ours(path), (0, []))
        # Debian's Jet 3 sample holds a system table whose rows do not agree
        # with its definition (row offsets 3 bytes off), and its catalog's two
        # indexes name one row twice (once by another row's key) and another
        # not at all: the check says so.
        status, problems = check_ours(Path(CACHE) / "debian" / "testodbc.mdb")
        self.assertEqual(status, 1)
        self.assertTrue(problems and all("table MSysACEs" in p or "of table MSysObjects" in p
                                         for p in problems), problems)
        self.assertEqual(sum("of table MSysObjects has no entry for row 13 of page 18" in p
                             for p in problems), 2, problems)

    def test_each_damage_is_named(self):
        for version in (3, 4):
            page = 2048 if version == 3 else 4096
            count_at = 8 if version == 3 else 12
            kinds = self.dir / f"kinds{version}.mdb"
            name, tables, options = reader_fixtures(version)[0]
            write_jet(str(kinds), version, tables, **options)
            good = kinds.read_bytes()
            suite = self.dir / f"suite{version}.mdb"
            write_jet(str(suite), version, suite_tables(groups("Cars"), models(6), True))
            data = suite.read_bytes()
            lval = {n for n in range(len(good) // page)
                    if good[n * page + 4 : n * page + 8] == b"LVAL"}
            rows = list(DamageTest.rows_of(good, version))
            chained = next((n, r, at) for n, r, _, at in rows
                           if n in lval and struct.unpack_from("<I", good, at)[0] >> 8 in lval)
            # The row of the memo of 300 "x" (on one long-value page).
            lone = good.index(b"x" * 300) - (0 if version == 3 else 2)
            single = next((n, r) for n, r, _, at in rows if at == lone)
            stervan_page = next(k for k in range(len(data) // page) if data[k * page] == 1
                                and data[k * page + 4 : k * page + 8] == struct.pack("<I", 4))
            first_row = stervan_page * page + struct.unpack_from(
                "<H", data, stervan_page * page + count_at + 2)[0]
            rows_at = 12 if version == 3 else 16  # the row count of the definition on page 4
            cases = [
                ("row_count", data, 4 * page + rows_at, "<I", 7,
                 "table Stervan holds 7 row(s) by its definition (page 4), and its pages hold 6"),
                ("page_of_another_table", data, stervan_page * page + 4, "<I", 3,
                 f"page {stervan_page}, which the map of table Stervan names as one of its pages, "
                 "belongs to the table whose definition is on page 3"),
                ("more_fields_than_the_definition", data, first_row, "<B" if version == 3 else "<H",
                 5, f"row 0 of table Stervan holds 5 fields, and its definition at most 4"),
                ("chain_loop", good, chained[2], "<I", (chained[0] << 8) | chained[1],
                 "its chain loops"),
                ("chain_into_another_value", good, chained[2], "<I", (single[0] << 8) | single[1],
                 f"goes on to row {single[1]} of page {single[0]}, which it or another value has "
                 "been on before"),
            ]
            for label, base, at, size, value, message in cases:
                with self.subTest(f"jet{version}_{label}"):
                    bad = bytearray(base)
                    struct.pack_into(size, bad, at, value)
                    path = self.dir / "bad.mdb"
                    path.write_bytes(bytes(bad))
                    status, problems = check_ours(path)
                    self.assertEqual(status, 1, problems)
                    self.assertTrue(any(message in p for p in problems), problems)


class RefusalTest(Base):
    def suite_jet(self, version=4, options=None, **table_options):
        jet = self.dir / "store.mdb"
        make_suite_file(jet, version, groups("Cars", "Vans"), models(50), True, options,
                        **table_options)
        return jet

    def test_files_that_are_no_suite_store(self):
        cases = [
            ("no_table", dict(drop=("trace",)), "without the table trace"),
            ("no_field", dict(drop=("Stervan.Path",)), "table Stervan has no field Path"),
            ("wrong_type", dict(types={"Stervan.District": "datetime"}),
             "field Stervan.District is of type Date/Time, which the store cannot hold"),
            ("text_group_id", dict(types={"Category.ID": "text"}),
             "field Category.ID is of type Text"),
        ]
        for name, table_options, message in cases:
            for version in (3, 4):
                with self.subTest(f"{name}_jet{version}"):
                    jet = self.suite_jet(version, **table_options)
                    target = self.dir / "new.db"
                    proc = run_tool("import-jet", str(jet), str(target))
                    self.assertRefused(proc, str(jet), message)
                    self.assertFalse(target.exists())
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["store.mdb"])

    def test_a_district_stored_as_double_converts_only_where_whole(self):
        for version in (3, 4):
            with self.subTest(f"whole_jet{version}"):
                rows = [(1, "A", "a.cat", 2.0), (2, "B", "b.cat", None), (3, "C", "c.cat", -7.0)]
                jet = self.dir / f"whole{version}.mdb"
                make_suite_file(jet, version, groups("Cars"), rows, True,
                                types={"Stervan.District": "double"})
                proc = run_tool("import-jet", str(jet), str(self.dir / f"whole{version}.db"))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(read_store(self.dir / f"whole{version}.db")["Stervan"],
                                 [(1, "A", "a.cat", 2), (2, "B", "b.cat", None),
                                  (3, "C", "c.cat", -7)])
            with self.subTest(f"fraction_jet{version}"):
                rows = [(1, "A", "a.cat", 2.0), (2, "B", "b.cat", 2.5)]
                jet = self.dir / f"fraction{version}.mdb"
                make_suite_file(jet, version, groups("Cars"), rows, True,
                                types={"Stervan.District": "double"})
                target = self.dir / f"fraction{version}.db"
                proc = run_tool("import-jet", str(jet), str(target))
                self.assertRefused(proc, str(jet), "field Stervan.District holds 2.5 in row 2",
                                   "not a whole number")
                self.assertFalse(target.exists())

    def test_real_jet_files_from_debian_are_read_and_refused(self):
        for name, version, table in (("testodbc.mdb", 3, "FPdev"),
                                     ("Monitor.mdb", 4, "Monitor_Authenticate")):
            with self.subTest(name):
                sample = Path(CACHE) / "debian" / name
                self.assertTrue(sample.is_file(), f"{sample} missing: run tests/jet/fetch.sh")
                proc = run_tool("import-jet", str(sample), str(self.dir / "new.db"))
                self.assertRefused(proc, str(sample),
                                   "without the tables Category, Stervan, trace",
                                   f"its tables: {table}")
                self.assertFalse((self.dir / "new.db").exists())

    def test_damaged_files_end_with_a_clear_message(self):
        rnd = random.Random(12)
        for version in (3, 4):
            good = self.suite_jet(version).read_bytes()
            page = 2048 if version == 3 else 4096
            damaged = [
                ("empty", b""),
                ("header_only", good[:page]),
                ("cut_mid_page", good[: len(good) - page // 2]),
                ("cut_at_a_page", good[: len(good) - page]),
                ("catalog_zeroed", good[: 2 * page] + bytes(page) + good[3 * page :]),
                ("all_zero_after_header", good[:page] + bytes(len(good) - page)),
                ("data_page_zeroed", good[: -3 * page] + bytes(page) + good[-2 * page :]),
            ]
            for k in range(12):
                mutated = bytearray(good)
                for _ in range(40):
                    mutated[rnd.randrange(page, len(mutated))] = rnd.randrange(256)
                damaged.append((f"mutated_{k}", bytes(mutated)))
            for name, data in damaged:
                with self.subTest(f"jet{version}_{name}"):
                    jet = self.dir / "bad.mdb"
                    jet.write_bytes(data)
                    target = self.dir / "new.db"
                    proc = run_tool("import-jet", str(jet), str(target))
                    self.assertLess(proc.seconds, SECONDS)
                    self.assertEqual(jet.read_bytes(), data)
                    if name.startswith("mutated") and proc.returncode == 0:
                        # Bytes changed inside values read as other values:
                        # nothing in the format can tell. The store is whole.
                        self.assertEqual(read_store(target)["integrity"], "ok")
                        target.unlink()
                        continue
                    self.assertRefused(proc, str(jet))
                    self.assertFalse(target.exists())
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                     ["bad.mdb", "store.mdb"])

    def test_usage_faults(self):
        jet = self.suite_jet()
        existing = self.dir / "existing.db"
        existing.write_bytes(b"keep me")
        # A later format: the header's name and version byte of an ACE file.
        ace = self.dir / "later.accdb"
        data = bytearray(jet.read_bytes())
        data[4:19] = b"Standard ACE DB"
        data[0x14] = 2
        ace.write_bytes(bytes(data))
        cases = [
            ("existing_target", [str(jet), str(existing)], "already exists"),
            ("not_jet", [str(existing), str(self.dir / "n.db")], "not a Jet database file"),
            ("missing_source", [str(self.dir / "none.mdb"), str(self.dir / "n.db")],
             "does not exist"),
            ("bad_code_page", [str(jet), str(self.dir / "n.db"), "--code-page", "x"],
             "--code-page takes a code page number"),
            ("unknown_code_page", [str(self.suite_jet(3)), str(self.dir / "n.db"),
                                   "--code-page", "4242"], "code page 4242"),
            # A double-byte code page has no table here.
            ("double_byte_code_page", [str(self.suite_jet(3, options={"code_page": 932})),
                                       str(self.dir / "n.db")], "code page 932"),
            ("no_folder", [str(jet), str(self.dir / "none" / "n.db")], "folder does not exist"),
            ("no_new_store", [str(jet)], "NEW_STORE is missing"),
            ("later_format", [str(ace), str(self.dir / "n.db")],
             f"{ace}: it is a database of a later format than Jet 4 (ACE), which this tool "
             "does not read"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                self.assertRefused(run_tool("import-jet", *args), message)
                self.assertEqual(existing.read_bytes(), b"keep me")
                self.assertFalse((self.dir / "n.db").exists())


class MigrateTest(Base):
    def make_app(self, store_version=4, default_version=3, default=True, suite="suite"):
        app = self.dir / suite / "app"
        (app / "Default").mkdir(parents=True)
        store_models = [m for m in MIXED_MODELS[:6] if store_version == 4 or m[1] != CJK]
        self.store_rows = (groups("Cars", ACCENTED, "Vans"), store_models)
        self.default_rows = (groups("Cars", ACCENTED), models(700, name_of=lambda i: f"Modèle {i}"))
        make_suite_file(app / "Stervan.mdb", store_version, *self.store_rows, True)
        if default:
            make_suite_file(app / "Default" / "Default.mdb", default_version, *self.default_rows,
                            False)
        return app

    def test_both_jet_stores_are_converted_and_kept(self):
        app = self.make_app()
        store_jet = (app / "Stervan.mdb").read_bytes()
        default_jet = (app / "Default" / "Default.mdb").read_bytes()
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(read_store(app / "Stervan.mdb"), expected(self.store_rows, -1))
        self.assertEqual(read_store(app / "Default" / "Default.mdb"),
                         expected(self.default_rows, 0))
        self.assertEqual((app / "Stervan.mdb.jet").read_bytes(), store_jet)
        self.assertEqual((app / "Default" / "Default.mdb.jet").read_bytes(), default_jet)
        self.assertEqual(sorted(listing(app)), ["Default/Default.mdb", "Default/Default.mdb.jet",
                                                "Stervan.mdb", "Stervan.mdb.jet"])
        # Run again: nothing is a Jet file any more.
        again = run_tool("migrate", str(app))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("Nothing to convert", again.stdout)

    def test_a_suite_in_a_folder_whose_name_is_not_utf8(self):
        # The byte 0xE9 in the suite folder's name: the tool and its reader
        # process reach both files by the name's bytes.
        app = self.make_app(suite=os.fsdecode(b"suite-caf\xe9"))
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("suite-caf\u00e9", proc.stdout)
        for name, rows, flag in (("Stervan.mdb", self.store_rows, -1),
                                 ("Default/Default.mdb", self.default_rows, 0)):
            plain = self.dir / "read.mdb"  # Python's sqlite3 takes UTF-8 names only
            shutil.copyfile(app / name, plain)
            self.assertEqual(read_store(plain), expected(rows, flag), name)
            plain.unlink()
        self.assertEqual(sorted(listing(app)), ["Default/Default.mdb", "Default/Default.mdb.jet",
                                                "Stervan.mdb", "Stervan.mdb.jet"])

    def test_a_store_without_a_default_copy(self):
        app = self.make_app(store_version=3, default=False)
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(read_store(app / "Stervan.mdb"), expected(self.store_rows, -1))
        self.assertEqual(sorted(listing(app)), ["Stervan.mdb", "Stervan.mdb.jet"])

    def test_only_the_jet_file_of_the_two_is_converted(self):
        app = self.make_app()
        store = app / "Stervan.mdb"
        store.unlink()
        db = sqlite3.connect(store)
        db.executescript((HERE.parents[1] / "store" / "schema.sql").read_text())
        db.close()
        before = store.read_bytes()
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("is not a Jet file and was left as it is", proc.stdout)
        self.assertEqual(store.read_bytes(), before)
        self.assertEqual(read_store(app / "Default" / "Default.mdb"),
                         expected(self.default_rows, 0))
        self.assertEqual(sorted(listing(app)), ["Default/Default.mdb", "Default/Default.mdb.jet",
                                                "Stervan.mdb"])

    def test_failures_change_nothing(self):
        def existing_store_jet(app):
            (app / "Stervan.mdb.jet").write_bytes(b"an older keep")

        def existing_default_jet(app):
            (app / "Default" / "Default.mdb.jet").write_bytes(b"an older keep")

        def damaged_default(app):
            f = app / "Default" / "Default.mdb"
            f.write_bytes(f.read_bytes()[:-3000])

        def default_not_a_store(app):
            make_suite_file(app / "Default" / "Default.mdb", 4, groups("A"), [], False,
                            drop=("Stervan.Name",))

        cases = [
            ("existing_store_jet", existing_store_jet, "Stervan.mdb.jet already exists"),
            ("existing_default_jet", existing_default_jet, "Default.mdb.jet already exists"),
            ("damaged_default_copy", damaged_default, "Cannot read the Jet file"),
            ("default_copy_not_a_store", default_not_a_store, "table Stervan has no field Name"),
        ]
        for name, spoil, message in cases:
            with self.subTest(name):
                app = self.make_app()
                spoil(app)
                before = listing(app)
                proc = run_tool("migrate", str(app))
                self.assertRefused(proc, message)
                self.assertEqual(listing(app), before)
                self.tearDown()
                self.setUp()

    def test_a_planted_marker_changes_nothing(self):
        # A well-formed marker whose files are not what a stopped run left:
        # refused naming the marker, every file as it was.
        heading = ("A conversion of this suite's Jet files by stervan-store migrate is under way "
                   "or was stopped. Run stervan-store migrate on this folder to finish it.")
        store_line = "file\tStervan.mdb\tStervan.mdb.converting\tStervan.mdb.jet"
        default_line = ("file\tDefault/Default.mdb\tDefault/Default.mdb.converting"
                        "\tDefault/Default.mdb.jet")

        def text_as_new_store(app):
            (app / "Stervan.mdb.converting").write_text("not a store")
            return [store_line, "ready"]

        def default_links_out(app):
            outside = app.parent / "outside"
            outside.mkdir()
            (outside / "Default.mdb").write_bytes(b"the other program's file")
            make_suite_file(outside / "Default.mdb.jet", 3, groups("X"), [], False)
            shutil.rmtree(app / "Default")
            (app / "Default").symlink_to(outside)
            return [store_line, default_line, "ready", "undo"]

        def jet_file_as_new_store(app):
            make_suite_file(app / "Stervan.mdb.converting", 4, groups("X"), [], False)
            return [store_line, "ready"]

        for name, plant in (("text_as_new_store", text_as_new_store),
                            ("default_links_out", default_links_out),
                            ("jet_file_as_new_store", jet_file_as_new_store)):
            with self.subTest(name):
                app = self.make_app(suite=name)
                lines = plant(app)
                (app / "Stervan.mdb.migrating").write_text("\n".join([heading, *lines]) + "\n")
                before = {p: p.read_bytes() for p in self.dir.rglob("*") if p.is_file()}
                proc = run_tool("migrate", str(app))
                self.assertRefused(proc, "Stervan.mdb.migrating names files that are not what")
                after = {p: p.read_bytes() for p in self.dir.rglob("*") if p.is_file()}
                self.assertEqual(after, before)

    def test_nothing_to_convert_and_no_store(self):
        self.assertRefused(run_tool("migrate"), "APP_FOLDER is missing")
        self.assertRefused(run_tool("migrate", str(self.dir / "none")), "is not a folder")
        app = self.dir / "app"
        app.mkdir()
        proc = run_tool("migrate", str(app))
        self.assertRefused(proc, "Stervan.mdb does not exist")
        for name, make in (("folder", os.mkdir), ("fifo", os.mkfifo)):
            with self.subTest(name):
                make(app / "Stervan.mdb")
                self.assertRefused(run_tool("migrate", str(app)),
                                   "Stervan.mdb is not a regular file")
                (os.rmdir if name == "folder" else os.unlink)(app / "Stervan.mdb")
        sqlite3.connect(app / "Stervan.mdb").executescript("create table t (x);")
        before = listing(app)
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("Nothing to convert: %s is not a Jet database file.\n"
                      % (app / "Stervan.mdb"), proc.stdout)
        self.assertEqual(listing(app), before)
        (app / "Default").mkdir()
        shutil.copyfile(app / "Stervan.mdb", app / "Default" / "Default.mdb")
        proc = run_tool("migrate", str(app))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("Nothing to convert: %s and %s are not Jet database files.\n"
                      % (app / "Stervan.mdb", app / "Default" / "Default.mdb"), proc.stdout)


def main():
    global TOOL, DUMP, CACHE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--cache", required=True)
    args, rest = parser.parse_known_args()
    TOOL, DUMP, CACHE = str(Path(args.tool).resolve()), str(Path(args.dump).resolve()), args.cache
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

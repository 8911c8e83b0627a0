#!/usr/bin/env python3
"""Changes of a Jet table's rows judged from outside: seeded runs of
jet_write_helper (rows updated, moved, added and deleted, long values and
short) on Jet 3 and Jet 4 files, each written file read back by the three
readers value for value and held to the check; the same runs killed at each
step of their commit leave the file as it was or as the run left it."""

import argparse
import gzip
import json
import shutil
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

sys.path.insert(0, str(HERE / "oracle"))
import test_jet  # noqa: E402
import test_oracle  # noqa: E402
from test_jet import Base, ThreeReadersTest, check_ours, dump_ours, make_suite_file, models, groups  # noqa: E402
from jetwriter import write_jet  # noqa: E402

HELPER = None
PAGE_CHANGE = None
FIXTURES = HERE / "fixtures"


def run_helper(store, table, seed, changes, hold=None):
    """The helper's run to its end: (status, the rows it says the table holds
    or its failure)."""
    args = [HELPER, str(store), table, str(seed), str(changes)] + ([str(hold)] if hold else [])
    proc = subprocess.run(args, capture_output=True, text=True, timeout=test_jet.SECONDS)
    for mark in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if mark in proc.stderr:
            raise AssertionError(f"{store}: {proc.stderr}")
    lines = proc.stdout.splitlines()
    if proc.returncode != 0:
        return proc.returncode, proc.stderr
    return 0, json.loads(lines[-2])


def held_and_killed(store, table, seed, changes, hold):
    """Runs the helper until it holds at step `hold`, then kills it; whether
    it held (False: it ran through)."""
    proc = subprocess.Popen([HELPER, str(store), table, str(seed), str(changes), str(hold)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if line.startswith("held"):
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=test_jet.SECONDS)
        proc.stdout.close()
        proc.stderr.close()
        return True
    out, err = proc.communicate(timeout=test_jet.SECONDS)
    if proc.returncode != 0:
        raise AssertionError(f"the run held at no step {hold} and failed: {line}{out}{err}")
    return False


def jet_fixtures():
    """(name, version, tables, writer options) of the tests' own files."""
    out = []
    for version in (3, 4):
        for name, tables, options in test_jet.reader_fixtures(version):
            if name in ("kinds", "kinds_uncompressed"):
                out.append((f"{name}{version}", version, tables, options, "Kinds"))
    return out


class Judging(Base):
    """A written file held to what the run says the table holds: by the
    check, our reader, mdb-reader and libmdb."""

    libmdb = ThreeReadersTest.libmdb

    def changed_store(self, fixture):
        """A copy of a Jackcess-made store, its table without an index
        changed: (the copy, the table, what the run says it holds)."""
        path = self.dir / fixture.name
        shutil.copyfile(fixture, path)
        status, said = run_helper(path, "trace", 3, 30)
        self.assertEqual(status, 0, said)
        return path, "trace", said

    def judge(self, path, table, said):
        self.assertEqual(check_ours(path), (0, []))
        status, ours = dump_ours(path)
        self.assertEqual(status, 0, ours)
        self.assertEqual(ours[table]["fields"], said["fields"])
        self.assertEqual(ours[table]["rows"], said["rows"])
        self.others_agree(path, ours)

    def others_agree(self, path, ours):
        """mdb-reader and libmdb read every table's rows as ours does. A
        moved row is listed by them where its bytes now are, by ours where it
        was: the rows are held to each other as a whole, not in turn."""
        info = ours.pop("")
        version, cp = info["version"], info["codePage"] or 1252
        theirs = self.mdb_reader(path)
        self.assertEqual(sorted(theirs), sorted(ours))
        key = lambda row: json.dumps(row, sort_keys=True)  # noqa: E731
        for table, got in ours.items():
            fields, kinds = got["fields"], got["kinds"]
            self.assertEqual(theirs[table]["fields"], fields, table)
            keep = [i for i, k in enumerate(kinds) if k != "Other"]
            as_m, as_l = [], []
            for row in got["rows"]:
                m_row, l_row = {}, {}
                for i in keep:
                    v, field = row[i], fields[i]
                    m_row[field] = v
                    l_row[field] = v
                    if kinds[i] == "Boolean":
                        l_row[field] = int(v)
                    elif kinds[i] == "Text" and v is not None:
                        if version == 3:
                            # mdb-reader decodes Jet 3 text as code page 1252.
                            m_row[field] = v.encode(f"cp{cp}").decode("cp1252", errors="replace")
                        # libmdb: "??" for a character outside the BMP, the
                        # text ended at a NUL, an empty text left out.
                        seen = "".join("??" if ord(c) > 0xFFFF else c for c in v).split("\x00")[0]
                        l_row[field] = seen or None
                    if l_row[field] is None:
                        del l_row[field]
                as_m.append(m_row)
                as_l.append(l_row)
            m_rows = [{fields[i]: r[i] for i in keep} for r in theirs[table]["rows"]]
            self.assertEqual(sorted(m_rows, key=key), sorted(as_m, key=key), f"{path.name} {table}")
            lib = [{f: v for f, v in r.items() if f in {fields[i] for i in keep}}
                   for r in self.libmdb(path, table, cp)]
            self.assertEqual(sorted(lib, key=key), sorted(as_l, key=key), f"{path.name} {table}")


class WrittenTest(Judging):
    """Every written file reads back, by all three readers, as the run says
    the table holds; the check finds no problem."""

    def test_seeded_changes_on_every_kind_of_field(self):
        for name, version, tables, options, table in jet_fixtures():
            for seed, changes in ((1, 12), (2, 60)):
                with self.subTest(f"{name} seed {seed}"):
                    path = self.dir / f"{name}-{seed}.mdb"
                    write_jet(str(path), version, tables, **options)
                    status, said = run_helper(path, table, seed, changes)
                    self.assertEqual(status, 0, said)
                    self.judge(path, table, said)

    def test_a_suite_store_grows_over_new_pages(self):
        # Hundreds of rows added, updated and deleted: new data pages taken
        # through the file's map, rows moved off full pages.
        for version, path_type in ((3, "text"), (4, "text"), (3, "memo"), (4, "memo")):
            with self.subTest(f"Jet {version}, {path_type} paths"):
                path = self.dir / f"suite{version}{path_type}.mdb"
                make_suite_file(path, version, groups("Cars", "Trucks"), models(40), True,
                                types={"Stervan.Path": path_type})
                status, said = run_helper(path, "Stervan", 7, 700)
                self.assertEqual(status, 0, said)
                self.judge(path, "Stervan", said)

    def test_files_written_by_another_engine(self):
        # A table of the Jackcess-made stores that has no index.
        for fixture in sorted(FIXTURES.glob("*.mdb")):
            with self.subTest(fixture.name):
                self.judge(*self.changed_store(fixture))

    def test_refusals_write_nothing(self):
        fixture = sorted(FIXTURES.glob("*.mdb"))[0]
        path = self.dir / fixture.name
        shutil.copyfile(fixture, path)
        version = 4
        # The seeded change gives a row no Index, which the table's primary
        # key refuses.
        cases = [(path, "Stervan", ["Table Stervan", path.name, "index PrimaryKey"]),
                 (path, "Nothing", ["no table Nothing", path.name])]
        encrypted = self.dir / "encrypted.mdb"
        for name, tables, options in test_jet.reader_fixtures(version):
            if name == "kinds_encrypted":
                write_jet(str(encrypted), version, tables, **options)
        cases.append((encrypted, "Kinds", ["encrypted", encrypted.name]))
        for store, table, fragments in cases:
            with self.subTest(f"{store.name} {table}"):
                before = store.read_bytes()
                status, said = run_helper(store, table, 1, 5)
                self.assertEqual(status, 1)
                for fragment in fragments:
                    self.assertIn(fragment, said)
                self.assertEqual(store.read_bytes(), before)


class JackcessWriteTest(Judging):
    """Jackcess, when it is here, opens every file the writer changed and
    reads the rows the run says the table holds (never in place of the three
    readers, which judge each file too)."""

    setUpClass = test_oracle.JackcessTest.__dict__["setUpClass"]
    tearDownClass = test_oracle.JackcessTest.__dict__["tearDownClass"]
    jackcess = test_oracle.JackcessTest.jackcess

    def jackcess_agrees(self, path, table, said):
        theirs = json.loads(self.jackcess("dump", str(path)))["tables"][table]
        self.assertEqual(theirs["fields"], said["fields"])
        self.assertEqual(theirs["rowCount"], len(said["rows"]))
        key = lambda row: json.dumps(row, sort_keys=True)  # noqa: E731
        other = [i for i, t in enumerate(theirs["types"]) if t in ("SHORT_DATE_TIME", "MONEY", "GUID",
                                                                 "NUMERIC", "OLE", "BINARY")]
        # Jackcess gives a Byte as Java's signed byte.
        byte = [i for i, t in enumerate(theirs["types"]) if t == "BYTE"]

        def strip(rows):
            return sorted(([None if i in other else v % 256 if i in byte and v is not None else v
                            for i, v in enumerate(r)] for r in rows), key=key)
        self.assertEqual(strip(theirs["rows"]), strip(said["rows"]))

    def test_a_table_jackcess_made_changed_every_way(self):
        # The last run grows the file past what the file's map of pages in
        # use reaches inline (512 pages): its reach moves on.
        for version in ("V2000", "V2003"):
            for seed, changes in ((1, 40), (2, 400), (9, 3000)):
                with self.subTest(f"{version} seed {seed}"):
                    path = self.dir / f"plain-{version}-{seed}.mdb"
                    self.jackcess("plain", str(path), version, "300", str(seed))
                    status, said = run_helper(path, "Models", seed, changes)
                    self.assertEqual(status, 0, said)
                    self.judge(path, "Models", said)
                    self.jackcess_agrees(path, "Models", said)

    def test_the_stores_jackcess_made(self):
        for fixture in sorted(FIXTURES.glob("*.mdb")):
            with self.subTest(fixture.name):
                path, table, said = self.changed_store(fixture)
                self.jackcess_agrees(path, table, said)
                # The tables the change left alone, their indexes too, as
                # Jackcess recorded them when it made the store.
                now = json.loads(self.jackcess("dump", str(path)))["tables"]
                with gzip.open(FIXTURES / f"{fixture.name}.jackcess.json.gz", "rt",
                               encoding="utf-8") as f:
                    recorded = json.load(f)["tables"]
                for table in ("Category", "Stervan"):
                    self.assertEqual(now[table], recorded[table], table)


class KilledWriteTest(Base):
    """A run killed at each step of its commit: the next opener rolls back
    what it left, and the file reads wholly as before or wholly as after."""

    def killed_at_every_step(self, make, table, seed, changes, steps=None):
        done = self.dir / "done.mdb"
        make(done)
        status, said = run_helper(done, table, seed, changes)
        self.assertEqual(status, 0, said)
        after = dump_ours(done)
        start = self.dir / "start.mdb"
        make(start)
        before = dump_ours(start)
        self.assertNotEqual(before, after)
        hold = 1
        while steps is None or hold in steps or hold <= max(steps):
            if steps is not None and hold not in steps:
                hold += 1
                continue
            with self.subTest(hold=hold):
                path = self.dir / f"killed-{hold}.mdb"
                make(path)
                if not held_and_killed(path, table, seed, changes, hold):
                    break
                # The next opener of ours rolls a hot journal back. Its wait
                # for the locks counts the rollback's syncs too, which on a
                # busy machine outlast the helper's 0.2 s: it waits longer.
                proc = subprocess.run([PAGE_CHANGE, "read", str(path), "0", "30000"],
                                      capture_output=True, text=True, timeout=test_jet.SECONDS)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                now = dump_ours(path)
                self.assertIn(now, (before, after))
                self.assertEqual(check_ours(path), (0, []))
            hold += 1
        self.assertGreater(hold, 3)

    def test_each_kind_of_change_on_a_small_file(self):
        # Seeded so that among them are a row updated in place, rows moved,
        # added (on a new page too) and deleted, Memos in each form.
        for version in (3, 4):
            for path_type in ("text", "memo"):
                for seed, changes in ((11, 1), (12, 3), (13, 8), (14, 40)):
                    with self.subTest(version=version, paths=path_type, seed=seed):
                        def make(path, version=version, path_type=path_type):
                            make_suite_file(path, version, groups("Cars"), models(6), True,
                                            types={"Stervan.Path": path_type})
                        self.killed_at_every_step(make, "Stervan", seed, changes)

    def test_a_seeded_sample_of_steps_on_a_large_file(self):
        def make(path):
            make_suite_file(path, 4, groups("Cars", "Trucks"), models(3000), True)
        self.killed_at_every_step(make, "Stervan", 5, 400, steps={1, 2, 4, 7, 9, 12})


def main():
    global HELPER, PAGE_CHANGE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--page-change", required=True)
    args, rest = parser.parse_known_args()
    test_jet.DUMP = str(Path(args.dump).resolve())
    test_jet.CACHE = args.cache
    HELPER = str(Path(args.helper).resolve())
    PAGE_CHANGE = str(Path(args.page_change).resolve())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

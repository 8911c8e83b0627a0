#!/usr/bin/env python3
"""Lays out a sample suite folder for the editor and reads stores back.

A suite folder looks like an installed suite:

    SUITE/
      app/                  the application folder
        stervan             a copy of the built executable
        Stervan.mdb         the store
        Default/            the default copy's folder
          Default.mdb       the default copy (optional)
        grevask             a stand-in companion that only logs its start
      VORLAK Catlog Files/  catalog files to pick (*.cat), as the suite's layout names
                            the folder (the end-to-end tests' own suites use catalogs/)

Stores are made with the sqlite3 command-line shell from store/schema.sql plus
INSERTs, and read back the same way, so the editor's own code is never used to
judge what it wrote.

Used by the end-to-end tests (imported) and by scripts/demo.sh (command line).
"""

import argparse
import json
import shutil
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
SCHEMA = SOURCE_DIR / "store" / "schema.sql"

COMPANION_LOG = "grevask.log"


@dataclass
class StoreContent:
    """What a store holds: groups as (ID, name) in insertion order, models as
    (Index, Name, Path, District) and the first-run flag (0, -1, or None for a
    Null)."""

    groups: list = field(default_factory=list)
    models: list = field(default_factory=list)
    flag: object = 0


def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "-1" if value else "0"
    if isinstance(value, int):
        return str(value)
    return "'" + str(value).replace("'", "''") + "'"


def run_sqlite(db, sql, *options):
    """Runs `sql` through the sqlite3 shell on `db`; fails loudly."""
    result = subprocess.run(
        ["sqlite3", "-batch", "-bail", *options, str(db)],
        input=sql,
        capture_output=True,
        text=True,
        timeout=30,
    )
    if result.returncode != 0:
        raise RuntimeError(f"sqlite3 {db} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def build_store(db, content: StoreContent):
    """Makes a new store file at `db` from the schema and `content`."""
    db = Path(db)
    if db.exists():
        raise RuntimeError(f"{db} exists already")
    db.parent.mkdir(parents=True, exist_ok=True)
    lines = [SCHEMA.read_text(), "BEGIN;"]
    for group_id, name in content.groups:
        lines.append(
            f"INSERT INTO Category (ID, name) VALUES ({sql_literal(group_id)}, {sql_literal(name)});"
        )
    for index, name, path, district in content.models:
        lines.append(
            'INSERT INTO Stervan ("Index", Name, Path, District) VALUES '
            f"({sql_literal(index)}, {sql_literal(name)}, {sql_literal(path)}, "
            f"{sql_literal(district)});"
        )
    lines.append(f"UPDATE trace SET firstflag = {sql_literal(content.flag)};")
    lines.append("COMMIT;")
    run_sqlite(db, "\n".join(lines) + "\n")


def query(db, sql):
    """Rows of `sql` on `db` as a list of dicts, read by a fresh sqlite3 shell."""
    out = run_sqlite(db, sql, "-json", "-readonly")
    return json.loads(out) if out.strip() else []


def read_models(db):
    """Table Stervan as (Index, Name, Path, District) tuples, in rowid order."""
    rows = query(db, 'SELECT "Index" AS i, Name AS n, Path AS p, District AS d FROM Stervan ORDER BY rowid')
    return [(r["i"], r["n"], r["p"], r["d"]) for r in rows]


def read_groups(db):
    rows = query(db, "SELECT ID AS i, name AS n FROM Category ORDER BY rowid")
    return [(r["i"], r["n"]) for r in rows]


def read_flags(db):
    return [r["f"] for r in query(db, "SELECT firstflag AS f FROM trace ORDER BY rowid")]


def write_companion(app):
    """A stand-in companion: a shell script that appends one line per start to
    app/grevask.log with its argument count, its arguments and its working
    folder."""
    script = app / "grevask"
    log = app / COMPANION_LOG
    script.write_text(
        "#!/bin/sh\n"
        "# Stand-in for the suite's companion program: it only logs its start.\n"
        f"printf 'started args=%s cwd=%s argv=[%s]\\n' \"$#\" \"$(pwd)\" \"$*\" >> '{log}'\n",
        # A suite folder's name may hold bytes that are not UTF-8.
        errors="surrogateescape",
    )
    script.chmod(0o755)
    return script


# The catalog files' folder in the suite's layout (and the README's).
CATALOG_FOLDER = "VORLAK Catlog Files"


@dataclass
class Suite:
    root: Path

    @property
    def app(self):
        return self.root / "app"

    @property
    def exe(self):
        return self.app / "stervan"

    @property
    def store(self):
        return self.app / "Stervan.mdb"

    @property
    def default_copy(self):
        return self.app / "Default" / "Default.mdb"

    @property
    def companion_log(self):
        return self.app / COMPANION_LOG

    @property
    def catalogs(self):
        return self.root / CATALOG_FOLDER


def make_suite(root, exe, store=None, default_copy=None, catalogs=(), default_folder=True):
    """Lays out a suite at `root` (which must not exist yet).

    store / default_copy: StoreContent, or None for no file. catalogs: paths
    relative to the suite folder of catalog files to create. Returns a Suite.
    """
    suite = Suite(Path(root).resolve())
    suite.root.mkdir(parents=True)
    suite.app.mkdir()
    shutil.copy2(exe, suite.exe)
    if default_folder:
        (suite.app / "Default").mkdir()
    if store is not None:
        build_store(suite.store, store)
    if default_copy is not None:
        build_store(suite.default_copy, default_copy)
    write_companion(suite.app)
    for rel in catalogs:
        path = suite.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"catalog {path.stem}\n")
    return suite


# The sample suite of the demo: three groups, a few models each; the default
# copy holds the same models with older paths, so the first-run import can be
# tried by setting the store's flag to -1.
SAMPLE_CATALOGS = [
    f"{CATALOG_FOLDER}/{name}"
    for name in (
        "cars/sedan.cat",
        "cars/roadster.cat",
        "cars/estate.cat",
        "trucks/tipper.cat",
        "trucks/tanker.cat",
        "buses/coach.cat",
        "buses/minibus.cat",
    )
]


def sample_store(root, older=False):
    base = str(Path(root).resolve())
    prefix = base + ("/old" if older else "")
    return StoreContent(
        groups=[(1, "Cars"), (2, "Trucks"), (3, "Buses")],
        models=[
            (1, "Sedan", f"{prefix}/{CATALOG_FOLDER}/cars/sedan.cat", 0),
            (2, "Roadster", "", 0),
            (3, "Estate", f"{prefix}/{CATALOG_FOLDER}/cars/estate.cat", 0),
            (4, "Tipper", f"{prefix}/{CATALOG_FOLDER}/trucks/tipper.cat", 1),
            (5, "Tanker", "", 1),
            (6, "Coach", f"{prefix}/{CATALOG_FOLDER}/buses/coach.cat", 2),
            (7, "Minibus", "", 2),
        ],
        flag=0,
    )


def main(argv=None):
    parser = argparse.ArgumentParser(description="Lay out the sample suite folder.")
    parser.add_argument("--exe", required=True, help="the built stervan executable")
    parser.add_argument("--dest", required=True, help="the suite folder (remade fresh)")
    parser.add_argument("--no-default-copy", action="store_true", help="leave Default/ empty")
    parser.add_argument("--first-run", action="store_true", help="set the store's first-run flag")
    args = parser.parse_args(argv)

    dest = Path(args.dest)
    if dest.exists():
        shutil.rmtree(dest)
    store = sample_store(dest)
    if args.first_run:
        store.flag = -1
    default = None if args.no_default_copy else sample_store(dest, older=True)
    suite = make_suite(dest, args.exe, store=store, default_copy=default, catalogs=SAMPLE_CATALOGS)
    print(f"suite: {suite.root}")
    print(f"  application folder: {suite.app}")
    print(f"  store:              {suite.store}")
    print(f"  default copy:       {suite.default_copy if default else '(none)'}")
    print(f"  catalogs:           {suite.catalogs}")
    print(f"  companion log:      {suite.companion_log}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

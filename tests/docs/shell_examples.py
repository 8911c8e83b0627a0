#!/usr/bin/env python3
"""Runs the shell examples of README.md and docs/*.md, so that the documents
cannot drift from the programs.

Every fenced block of shell (```sh, ```bash, ```console) is preceded by a
marker line:

    <!-- example: run -->                 run it
    <!-- example: not run (REASON) -->    leave it, for the reason given
    <!-- example: file NAME -->           (on any fenced block) its text is
                                          the file NAME of the examples

A block without a marker fails the test. The blocks marked to be run are run
in the order they stand, each document in a scratch folder of its own that
holds the files its examples name (the catalog files too), with the built stervan-store first on the
PATH; a suite's folders (/opt/suite, /srv/suite) are read as folders of that
scratch folder. A block that ends with a non-zero status fails the test.

    shell_examples.py --source ROOT --tool STERVAN_STORE --work FOLDER
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

MARK = re.compile(r"^<!-- example: (run|not run \(.+\)|file \S+) -->$")
FENCE = re.compile(r"^```(\S*)\s*$")
SHELL = {"sh", "bash", "console", "shell"}
# The folders the documents give a suite; each becomes one in the scratch folder.
SUITE_FOLDERS = ("/opt/suite", "/srv/suite")
# The catalog files the documents name, which the scratch suites hold.
CATALOG_FOLDER = "VORLAK Catlog Files"
CATALOG = re.compile(re.escape(CATALOG_FOLDER) + r"/([^\s\",]+\.cat)")


def blocks(path):
    """(line number, language, marker or None, text) of each fenced block."""
    lines = path.read_text().split("\n")
    found = []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if fence is None:
            i += 1
            continue
        start = i
        end = i + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        marker = MARK.match(lines[before]) if before >= 0 else None
        found.append(
            (start + 1, fence.group(1), marker.group(1) if marker else None,
             "\n".join(lines[start + 1 : end]) + "\n")
        )
        i = end + 1
    return found


def scratch_text(text, scratch):
    for folder in SUITE_FOLDERS:
        text = text.replace(folder, str(scratch) + folder)
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args(argv)
    source = Path(args.source)
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    bin_folder = work / "bin"
    bin_folder.mkdir(parents=True)
    shutil.copy2(args.tool, bin_folder / "stervan-store")
    env = dict(os.environ, PATH=f"{bin_folder}{os.pathsep}{os.environ.get('PATH', '')}")

    failures = []
    ran = 0
    documents = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
    for document in documents:
        name = document.relative_to(source)
        found = blocks(document)
        scratch = work / str(name).replace("/", "_")
        for folder in SUITE_FOLDERS:
            (scratch / folder.lstrip("/") / "bin").mkdir(parents=True, exist_ok=True)
        # The suite folder of the documents' layout, the catalog files' folder,
        # the companion the suite's keeper installs, and the sources the
        # examples read (the schema).
        (scratch / "suite" / "app").mkdir(parents=True, exist_ok=True)
        (scratch / "opt/suite/VORLAK Catlog Files").mkdir(parents=True, exist_ok=True)
        for catalog in set(CATALOG.findall(document.read_text())):
            for folder in ("opt/suite", "suite"):
                path = scratch / folder / CATALOG_FOLDER / catalog
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text("a catalog file\n")
        companion = scratch / "grevask"
        companion.write_text("#!/bin/sh\n")
        companion.chmod(0o755)
        (scratch / "store").mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / "store" / "schema.sql", scratch / "store" / "schema.sql")
        for line, _, marker, text in found:
            if marker and marker.startswith("file "):
                target = scratch / marker[len("file ") :]
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(scratch_text(text, scratch))
        for line, language, marker, text in found:
            where = f"{name}:{line}"
            if language not in SHELL:
                continue
            if marker is None:
                failures.append(f"{where}: a shell example with no marker (run, not run, file)")
                continue
            if marker != "run":
                continue
            result = subprocess.run(
                ["bash", "-e", "-o", "pipefail", "-c", scratch_text(text, scratch)],
                cwd=scratch, env=env, capture_output=True, text=True, timeout=60,
            )
            ran += 1
            if result.returncode != 0:
                failures.append(
                    f"{where}: status {result.returncode}\n{text}--- output\n"
                    f"{result.stdout}{result.stderr}"
                )
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{ran} examples run, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

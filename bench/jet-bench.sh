#!/usr/bin/env bash
# The Jet figures of scripts/bench.sh, also run alone:
#
#   bash bench/jet-bench.sh BUILD_FOLDER RESULTS_FOLDER WORK_FOLDER [ROUNDS] [RUNS]
#
# On a Jet 4 store of 30,000 models made by the test-only writer: our reader
# (bench/JetReadMain.cpp, table Stervan to a null sink) beside mdbtools'
# mdb-export of the same table (the floor); `stervan-store migrate` of a suite
# holding that store beside our read plus `stervan-store import-csv` of the
# same rows into an empty store; the migration's peak memory. Each pair takes
# turns, round by round. Writes jet-read.<round>.json, jet-migrate.<round>.json
# and jet-memory.txt into RESULTS_FOLDER.
set -euo pipefail
build=$1 results=$2 work=$3 rounds=${4:-10} runs=${5:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tool/stervan-store
reader=$build/bench/stervan-bench-jet-read
mkdir -p "$results"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
jet=$work/jet30k.mdb
python3 "$root/tests/jet/jetwriter.py" "$jet" --version 4 --models 30000

# Both readers give every row before either is timed.
ours=$("$reader" "$jet" | wc -l)
theirs=$(($(mdb-export "$jet" Stervan | wc -l) - 1))  # less its header line
[[ $ours == 30000 && $theirs == 30000 ]] ||
    { echo "bench: rows read: ours $ours, mdb-export $theirs, of 30000" >&2; exit 1; }

# The same rows as CSV, from the migrated store, and an empty store with its groups.
lay_out() { rm -rf app && mkdir app && cp "$jet" app/Stervan.mdb; }
lay_out
"$tool" migrate app >/dev/null
"$tool" list app/Stervan.mdb --csv >models.csv
cp app/Stervan.mdb empty.mdb
sqlite3 empty.mdb "DELETE FROM Stervan; VACUUM"
cp empty.mdb imported.mdb
"$tool" import-csv imported.mdb models.csv >/dev/null
rows='SELECT Name, Path, District FROM Stervan ORDER BY Name'
cmp <(sqlite3 app/Stervan.mdb "$rows") <(sqlite3 imported.mdb "$rows") ||
    { echo "bench: import-csv stored other rows than migrate" >&2; exit 1; }

for round in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$results/jet-read.$round.json" \
        -n "our reader" "$reader $jet" -n "mdb-export" "mdb-export $jet Stervan" >/dev/null
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$results/jet-migrate.$round.json" \
        --prepare "bash -c 'rm -rf app && mkdir app && cp $jet app/Stervan.mdb'" \
        -n "stervan-store migrate" "$tool migrate app" \
        --prepare "cp empty.mdb imported.mdb" -n "stervan-store import-csv" \
        "$tool import-csv imported.mdb models.csv" >/dev/null
done

# Peak resident memory of the migration, from the kernel's count for the child.
for _ in $(seq 5); do
    lay_out
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("migrate", resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$tool" migrate app
    "$reader" "$jet" --memory | sed -n 's/^peak_kib /read /p'
done >"$results/jet-memory.txt"
echo "file $(stat -c %s "$jet")" >>"$results/jet-memory.txt"

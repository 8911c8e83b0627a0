#!/usr/bin/env bash
# The tool's peak memory at a million models, beside the sqlite3 shell doing
# the same work in the same run: the listing in every form (the shell's one
# query of bench/tool-list.sql) and the import of that many models from CSV
# (bench/tool-import.sql). Each figure is the process's peak resident size
# (GNU time's %M, KiB), the median of a few runs.
#
#   bash bench/tool-memory.sh BUILD RESULTS WORK [MODELS] [RUNS]
#
# Writes RESULTS/tool-memory.txt, lines "<name> <KiB>", and the models count
# as "models <n>".
set -euo pipefail
build=$1 results=$2 work=$3 models=${4:-1000000} runs=${5:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tool/stervan-store
rm -rf "$work"
mkdir -p "$work" "$results"
cd "$work"

# 1,000 groups; the models spread over them, names and paths of a usual length.
sqlite3 store.mdb <"$root/store/schema.sql"
sqlite3 store.mdb "
  WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000)
  INSERT INTO Category (ID, name) SELECT i, 'Group ' || i FROM g;
  WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM m WHERE i < $models)
  INSERT INTO Stervan (\"Index\", Name, Path, District)
    SELECT i, 'Model ' || i, '/opt/suite/VORLAK Catlog Files/model-' || i || '.cat', i % 1000
    FROM m;"
sqlite3 store.mdb "SELECT 'group,name,path'; SELECT c.name || ',' || s.Name || ',' || s.Path
    FROM Stervan s JOIN (SELECT row_number() OVER (ORDER BY ID) - 1 AS p, name FROM Category) c
    ON c.p = s.District ORDER BY s.rowid" >models.csv
cp store.mdb empty.mdb
sqlite3 empty.mdb "DELETE FROM Stervan; VACUUM"
cp "$root/bench/tool-import.sql" .

# The peak of one run of the command, in KiB; its output dropped.
peak() {
    local file
    file=$(mktemp)
    /usr/bin/time -f %M -o "$file" "$@" >/dev/null 2>&1
    cat "$file"
    rm -f "$file"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
measure() {
    local name=$1
    shift
    for _ in $(seq "$runs"); do
        [[ $name == *import* ]] && cp empty.mdb target.mdb
        peak "$@"
    done | median | sed "s/^/$name /"
}

{
    echo "models $models"
    measure list "$tool" list store.mdb
    measure list-csv "$tool" list store.mdb --csv
    measure list-json "$tool" list store.mdb --json
    measure list-floor sqlite3 -init "$root/bench/tool-list.sql" store.mdb .quit
    measure import "$tool" import-csv target.mdb models.csv
    measure import-floor sqlite3 -init tool-import.sql target.mdb .quit
} >"$results/tool-memory.txt"
# The import must have added every model, else its figure says nothing.
cp empty.mdb target.mdb
"$tool" import-csv target.mdb models.csv >/dev/null
[[ $(sqlite3 target.mdb "SELECT count(*) FROM Stervan") == "$models" ]] ||
    { echo "bench: the import did not add every model" >&2; exit 1; }
cat "$results/tool-memory.txt"

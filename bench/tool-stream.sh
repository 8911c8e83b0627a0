#!/usr/bin/env bash
# The tool's relink and diff at 10,000, 100,000 and 1,000,000 models, each
# beside a peer doing the same work in the sqlite3 shell, in the same run, the
# two taking turns (A, B, A, B) so that a slow spell of the machine falls on
# both:
#   relink --force --apply   one UPDATE of every path under the prefix
#   relink (dry run)         one query of the rows it would rewrite, in the
#                            listing's order, with their new paths
#   diff --csv, 1 % changed  the two EXCEPT queries (rows added or changed,
#                            rows removed or changed) across the two files
# Each figure is the median of RUNS runs: seconds, and the peak resident size
# (GNU time's %e and %M).
#
#   bash bench/tool-stream.sh BUILD RESULTS WORK [RUNS] [MODELS...]
#
# Writes RESULTS/tool-stream.txt, lines "<figure> <models> <program|peer> <s> <KiB>".
set -euo pipefail
build=$1 results=$2 work=$3 runs=${4:-3}
shift $(($# < 4 ? $# : 4))
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(10000 100000 1000000)
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"
mkdir -p "$work" "$results"
build=$(cd "$build" && pwd) results=$(cd "$results" && pwd)
tool=$build/tool/stervan-store
[[ -x $tool ]] || { echo "tool-stream: no $tool" >&2; exit 1; }
cd "$work"
out=$results/tool-stream.txt
: >"$out"

# 1,000 groups; the models spread over them, names and paths of a usual length.
make_store() {
    sqlite3 "$1" <"$root/store/schema.sql"
    sqlite3 "$1" "
      WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 1000)
      INSERT INTO Category (ID, name) SELECT i, 'Group ' || i FROM g;
      WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM m WHERE i < $2)
      INSERT INTO Stervan (\"Index\", Name, Path, District)
        SELECT i, 'Model ' || i, '/opt/suite/VORLAK Catlog Files/model-' || i || '.cat',
               i % 1000
        FROM m;"
}

# One run: "<s> <KiB>" of the command, its output dropped; `prepare` first, untimed.
timed() {
    local file
    file=$(mktemp)
    # Status 1 is the tool's "found something" (a diff, a path that names no file).
    /usr/bin/time -f '%e %M' -o "$file" "$@" >/dev/null 2>"$file.err" ||
        [[ $? -eq 1 ]] || { cat "$file.err" >&2; echo "tool-stream: $* failed" >&2; exit 1; }
    rm -f "$file.err"
    tail -1 "$file"
    rm -f "$file"
}
median() { sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'; }

# figure models prepare program... -- peer...
pair() {
    local figure=$1 models=$2 prepare=$3
    shift 3
    local program=() peer=()
    while [[ $1 != -- ]]; do program+=("$1"); shift; done
    shift
    peer=("$@")
    local p_runs=() q_runs=()
    for ((r = 0; r < runs; r++)); do
        $prepare
        p_runs+=("$(timed "${program[@]}")")
        $prepare
        q_runs+=("$(timed "${peer[@]}")")
    done
    local p q
    p=$(printf '%s\n' "${p_runs[@]}" | median)
    q=$(printf '%s\n' "${q_runs[@]}" | median)
    echo "$figure $models program $p" | tee -a "$out"
    echo "$figure $models peer $q" | tee -a "$out"
}

fresh() { cp base.mdb target.mdb; }
nothing() { :; }
for models in "${sizes[@]}"; do
    rm -rf base.mdb suite
    make_store base.mdb "$models"
    prefix=/opt/suite
    cut=$((${#prefix} + 1))
    pair relink-force-apply "$models" fresh \
        "$tool" relink target.mdb --from "$prefix" --to /srv/suite --force --apply -- \
        sqlite3 target.mdb "UPDATE Stervan SET Path = '/srv/suite' || substr(Path, $cut)
                            WHERE substr(Path, 1, $((cut - 1))) = '$prefix'
                              AND substr(Path, $cut, 1) IN ('', '/')"
    fresh
    pair relink-force-dry-run "$models" nothing \
        "$tool" relink target.mdb --from "$prefix" --to /srv/suite --force -- \
        sqlite3 target.mdb "SELECT District, Name, Path, '/srv/suite' || substr(Path, $cut)
                            FROM Stervan WHERE substr(Path, 1, $((cut - 1))) = '$prefix'
                            ORDER BY District, Name"
    # The default copy, then 1 % of the paths changed in the store.
    mkdir -p suite/Default
    cp base.mdb suite/Default/Default.mdb
    cp base.mdb suite/Stervan.mdb
    sqlite3 suite/Stervan.mdb "UPDATE Stervan SET Path = Path || '.moved' WHERE rowid % 100 = 0"
    pair diff-csv-1pc "$models" nothing \
        "$tool" diff suite --csv -- \
        sqlite3 suite/Stervan.mdb "ATTACH 'suite/Default/Default.mdb' AS d;
            SELECT rowid, * FROM main.Stervan EXCEPT SELECT rowid, * FROM d.Stervan;
            SELECT rowid, * FROM d.Stervan EXCEPT SELECT rowid, * FROM main.Stervan;"
done

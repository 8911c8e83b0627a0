#!/usr/bin/env bash
# Benchmarks at scale. Installs what is missing, builds the default preset,
# generates the benchmark suites into build/bench/, runs every benchmark with
# its floor in the same run, and writes bench/RESULTS.md with bench/growth.png.
#
# Settings (environment):
#   STERVAN_BENCH_BUILD  build folder (default build/default, the default preset)
#   STERVAN_BENCH_OUT    suites and raw results (default build/bench)
#   STERVAN_BENCH_ROUNDS rounds in which program and floor take turns (default 3)
#   STERVAN_BENCH_REPS   repetitions of each in-process benchmark per round (default 4)
#   STERVAN_BENCH_START_TURNS
#                        turns in which the start programs run once each (default 90)
#   STERVAN_BENCH_RUNS   runs of each tool command under hyperfine per round (default 3)
#   STERVAN_BENCH_TOOL_ROUNDS
#                        rounds in which the tool and the sqlite3 shell take turns (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${STERVAN_BENCH_BUILD:-build/default}
out=${STERVAN_BENCH_OUT:-build/bench}
rounds=${STERVAN_BENCH_ROUNDS:-3}
reps=${STERVAN_BENCH_REPS:-4}
start_turns=${STERVAN_BENCH_START_TURNS:-90}
runs=${STERVAN_BENCH_RUNS:-3}
tool_rounds=${STERVAN_BENCH_TOOL_ROUNDS:-10}
case $build in /*) ;; *) build=$root/$build ;; esac
case $out in /*) ;; *) out=$root/$out ;; esac
suites=$out/suites
results=$out/results

bash scripts/setup.sh

targets=(stervan-bench-stores stervan-bench-window-floor stervan-bench-start-floor
         stervan-bench-floors stervan-bench-program stervan-bench-start stervan-bench-jet-read
         stervan-store)
echo "== build ($build)"
if [[ $build == "$root/build/default" ]]; then
    cmake --preset default >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
bin=$build/bench

echo "== suites ($suites)"
rm -rf "$results"
mkdir -p "$results"
"$bin/stervan-bench-stores" --out="$suites"
# The start programs find their store beside themselves, as the program does.
for suite in groups-10 groups-1000 groups-10000 models-30000; do
    cp "$bin/stervan-bench-start" "$bin/stervan-bench-start-floor" "$bin/stervan-bench-window-floor" \
        "$suites/$suite/App/"
done

# The machine may be shared: its load when the run starts and ends goes in the report.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

runtime=$(mktemp -d)
chmod 700 "$runtime"
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime

# Floors and program take turns, round by round, so a slow spell of the
# machine falls on both.
gbench=(--suites="$suites" --benchmark_repetitions="$reps" --benchmark_min_time=0.3
        --benchmark_out_format=json --benchmark_display_aggregates_only=true)
for round in $(seq "$rounds"); do
    echo "== in process, round $round of $rounds: floors"
    QT_QPA_PLATFORM=offscreen "$bin/stervan-bench-floors" "${gbench[@]}" \
        --benchmark_out="$results/floors.$round.json"
    echo "== in process, round $round of $rounds: program"
    QT_QPA_PLATFORM=offscreen "$bin/stervan-bench-program" "${gbench[@]}" \
        --benchmark_out="$results/program.$round.json"
done

# The start programs take turns, one run each a turn (A, B, A, B): this
# machine's speed drifts within seconds, and runs far apart would compare two
# speeds, not two programs. The program; its floor (the store's groups read
# through SQLite's C API into the bare window, its captions fitted as the
# window must); and for reference the same floor with its captions left as
# they are, and the bare window. A first turn, not counted, brings the files
# into the page cache.
start_pair() {  # suite, results file prefix
    local app=$suites/$1/App turn
    local commands=(
        -n "program, $1" "$app/stervan-bench-start"
        -n "groups read through the C API, captions fitted" "$app/stervan-bench-start-floor"
        -n "the same, captions not fitted" "$app/stervan-bench-start-floor --unfitted"
        -n "bare window" "$app/stervan-bench-window-floor"
    )
    hyperfine -N --style none --runs 1 "${commands[@]}" >/dev/null
    for turn in $(seq "$start_turns"); do
        hyperfine -N --style none --runs 1 --export-json "$2.$turn.json" "${commands[@]}" >/dev/null
    done
}
# The back-up copies above leave much to write back: let it settle first.
sync
sleep 5
echo "== start, offscreen"
for groups in 10 1000 10000; do
    QT_QPA_PLATFORM=offscreen start_pair "groups-$groups" "$results/start-offscreen-$groups"
done

echo "== start, Xvfb"
display_file=$results/xvfb-display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$results/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $display_file ]] && break
    sleep 0.1
done
[[ -s $display_file ]] || { echo "bench: Xvfb did not start (see $results/xvfb.log)" >&2; exit 1; }
DISPLAY=:$(head -n1 "$display_file") QT_QPA_PLATFORM=xcb \
    start_pair groups-1000 "$results/start-xvfb-1000"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

echo "== peak memory, 30,000 models listed"
app=$suites/models-30000/App
for _ in $(seq 10); do
    QT_QPA_PLATFORM=offscreen "$app/stervan-bench-start" --memory | sed -n 's/^peak_kib /program /p'
    QT_QPA_PLATFORM=offscreen "$app/stervan-bench-start-floor" --memory |
        sed -n 's/^peak_kib /floor /p'
    QT_QPA_PLATFORM=offscreen "$app/stervan-bench-window-floor" --memory |
        sed -n 's/^peak_kib /bare /p'
done >"$results/memory.txt"
grep -c . "$results/memory.txt" | grep -qx 30 || { echo "bench: memory runs failed" >&2; exit 1; }

echo "== the tool beside the sqlite3 shell"
# The tool's two bulk commands and their equivalents in the sqlite3 shell
# (bench/tool-list.sql, bench/tool-import.sql), on 30,000 models in 1,000
# groups. Each equivalent must give what the tool gives, byte for byte, before
# either is timed; then the two take turns, as the starts do.
tool=$build/tool/stervan-store
work=$out/tool-work
rm -rf "$work"
mkdir -p "$work"
cp bench/tool-import.sql "$work/"
store=$suites/tool/App/Stervan.mdb
sqlite3 "$store" "SELECT 'group,name,path'; SELECT c.name || ',' || s.Name || ',' || s.Path
    FROM Stervan s JOIN (SELECT row_number() OVER (ORDER BY ID) - 1 AS p, name FROM Category) c
    ON c.p = s.District ORDER BY s.rowid" >"$work/models.csv"
cp "$store" "$work/empty.mdb"
sqlite3 "$work/empty.mdb" "DELETE FROM Stervan; VACUUM"
"$tool" list "$store" --csv >"$work/list.tool.csv"
sqlite3 -init bench/tool-list.sql "$store" .quit 2>/dev/null >"$work/list.sqlite3.csv"
cmp "$work/list.tool.csv" "$work/list.sqlite3.csv" ||
    { echo "bench: the sqlite3 listing differs from the tool's" >&2; exit 1; }
(
    cd "$work"
    cp empty.mdb tool.mdb
    "$tool" import-csv tool.mdb models.csv >/dev/null
    cp empty.mdb sqlite3.mdb
    sqlite3 -init tool-import.sql sqlite3.mdb .quit 2>/dev/null
    dump='SELECT rowid, * FROM Stervan ORDER BY rowid'
    cmp <(sqlite3 tool.mdb "$dump") <(sqlite3 sqlite3.mdb "$dump") ||
        { echo "bench: the sqlite3 import differs from the tool's" >&2; exit 1; }
    for round in $(seq "$tool_rounds"); do
        hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$results/tool-list.$round.json" \
            -n "stervan-store list --csv" "$tool list $store --csv" \
            -n "sqlite3, one query" "sqlite3 -init $root/bench/tool-list.sql $store .quit" >/dev/null
        hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$results/tool-import.$round.json" \
            --prepare "cp empty.mdb tool.mdb" -n "stervan-store import-csv" "$tool import-csv tool.mdb models.csv" \
            --prepare "cp empty.mdb sqlite3.mdb" -n "sqlite3, .import and one insert" \
            "sqlite3 -init tool-import.sql sqlite3.mdb .quit" >/dev/null
    done
)

echo "== the tool's peak memory at 1,000,000 models, beside the sqlite3 shell"
bash bench/tool-memory.sh "$build" "$results" "$out/tool-memory-work" 1000000 3 >/dev/null

echo "== the Jet reader beside mdb-export, and the migration"
bash bench/jet-bench.sh "$build" "$results" "$out/jet-work" "$tool_rounds" "$runs"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n $(git status --porcelain 2>/dev/null) ]]; then commit="$commit (with uncommitted changes)"; fi
{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "cores: $(nproc)"
    echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
    echo "qt: $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/[+-].*//')"
    echo "sqlite: $(sqlite3 --version | cut -d' ' -f1)"
    echo "build: $(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt" | cut -d= -f2)"
    echo "commit: $commit"
    echo "load: $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end (1, 5, 15 min)"
} >"$results/machine.txt"

echo "== report"
python3 bench/report.py --results "$results" --out bench/RESULTS.md --plot bench/growth.png \
    --gnuplot-script bench/growth.gp
echo "bench: wrote bench/RESULTS.md and bench/growth.png"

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
#   STERVAN_BENCH_START_ROUNDS
#                        rounds in which the two start programs take turns (default 30)
#   STERVAN_BENCH_RUNS   runs of each start under hyperfine per round (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${STERVAN_BENCH_BUILD:-build/default}
out=${STERVAN_BENCH_OUT:-build/bench}
rounds=${STERVAN_BENCH_ROUNDS:-3}
reps=${STERVAN_BENCH_REPS:-4}
start_rounds=${STERVAN_BENCH_START_ROUNDS:-30}
runs=${STERVAN_BENCH_RUNS:-3}
case $build in /*) ;; *) build=$root/$build ;; esac
case $out in /*) ;; *) out=$root/$out ;; esac
suites=$out/suites
results=$out/results

bash scripts/setup.sh

targets=(stervan-bench-stores stervan-bench-window-floor stervan-bench-floors
         stervan-bench-program stervan-bench-start)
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
    cp "$bin/stervan-bench-start" "$bin/stervan-bench-window-floor" "$suites/$suite/App/"
done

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

# The two start programs take turns every few runs: this machine's speed drifts
# within seconds, and runs far apart would compare two speeds, not two programs.
start_pair() {  # suite, results file prefix
    local app=$suites/$1/App round
    for round in $(seq "$start_rounds"); do
        hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$2.$round.json" \
            -n "program, $1" "$app/stervan-bench-start" \
            -n "bare window" "$app/stervan-bench-window-floor" >/dev/null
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
    QT_QPA_PLATFORM=offscreen "$app/stervan-bench-window-floor" --memory |
        sed -n 's/^peak_kib /floor /p'
done >"$results/memory.txt"
grep -c . "$results/memory.txt" | grep -qx 20 || { echo "bench: memory runs failed" >&2; exit 1; }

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
} >"$results/machine.txt"

echo "== report"
python3 bench/report.py --results "$results" --out bench/RESULTS.md --plot bench/growth.png \
    --gnuplot-script bench/growth.gp
echo "bench: wrote bench/RESULTS.md and bench/growth.png"

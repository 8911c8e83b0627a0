#!/usr/bin/env bash
# Runs the fuzz targets (tests/faults/fuzz) side by side, each for SECONDS (60
# unless given), in a clang build of its own under build/fuzz, from its seed
# corpus and a scratch working corpus. Prints per target the runs made and the coverage reached,
# and writes the same lines to build/fuzz/fuzz-results.txt. Fails when a
# fuzzer finds a crash or a broken property; the input that did it is kept
# under build/fuzz/findings/TARGET/, to be added to
# tests/faults/fuzz/regressions/TARGET/ once the fault is fixed.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
sources=$root/tests/faults/fuzz
targets=(query_text pattern jet_reader jet_writer)

bash "$root/scripts/setup.sh"

# The whole tree is built by clang, so that the fuzzers link with the project's
# own code; a folder configured with another compiler is made again.
if [[ -f $build/CMakeCache.txt ]] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTERVAN_FUZZ=ON -DSTERVAN_BENCH=OFF >/dev/null
# Quiet, but a failed build shows why.
cmake --build "$build" -j 5 --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1 || {
    grep -A 12 '^FAILED' "$build/build.log" | head -n 60 >&2
    echo "fuzz: the fuzz targets did not build (the whole log is $build/build.log)" >&2
    exit 1
}

export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
results=$build/fuzz-results.txt
: >"$results"

# The targets run at the same time, each on one core, each for the whole
# time: on a machine of two cores the minute is spent once, not once a target.
fuzz_target() {
    local target=$1
    local fuzzer=$build/tests/faults/fuzz/fuzz_$target
    local work=$build/work/$target findings=$build/findings/$target logs=$build/logs/$target
    rm -rf "$work" "$findings" "$logs"
    mkdir -p "$work" "$findings" "$logs"
    # A Jet file is pages of 2 or 4 KiB: its inputs are whole small files.
    local max_len=1024
    if [[ $target == jet_reader || $target == jet_writer ]]; then max_len=65536; fi
    local options=(-max_total_time="$seconds" -jobs=1 -max_len="$max_len" -timeout=10
        -print_final_stats=1 -artifact_prefix="$findings/")
    if [[ -f $sources/$target.dict ]]; then options+=(-dict="$sources/$target.dict"); fi
    # With -jobs the fuzzer's own output goes to fuzz-0.log in the folder it
    # runs in; new inputs go to the first corpus folder, the scratch one.
    (cd "$logs" && "$fuzzer" "${options[@]}" "$work" "$sources/corpus/$target" >driver.txt 2>&1) || true
}
for target in "${targets[@]}"; do fuzz_target "$target" & done
wait

failed=0
for target in "${targets[@]}"; do
    findings=$build/findings/$target
    log=$build/logs/$target/fuzz-0.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    status=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
    corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$status")
    mapfile -t found < <(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
    line="fuzz: $target: ${runs:-?} runs in $seconds s, coverage ${cov:-?} edges (${ft:-?} features), corpus ${corp:-?} inputs, crashes ${#found[@]}"
    echo "$line" | tee -a "$results"
    if ((${#found[@]})) || ! grep -q '^Done [0-9]* runs' "$log"; then
        failed=1
        grep -m 1 -A 3 -E 'property broken|ASSERT|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error' \
            "$log" >&2 || true
        for input in "${found[@]}"; do echo "fuzz: $target: input kept in $input" >&2; done
        echo "fuzz: $target: the whole log is $log" >&2
    fi
done

if ((failed)); then
    echo "fuzz: FAILED: fix the fault, then copy the kept input into tests/faults/fuzz/regressions/<target>/" >&2
    exit 1
fi
echo "fuzz: every target ran $seconds s without a crash or a broken property"

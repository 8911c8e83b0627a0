#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs every test under both,
# then runs each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

stage "setup: the Debian and npm packages"
bash scripts/setup.sh

# Every C++ source as the committed .clang-format lays it out.
stage "format: the C++ sources against .clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

jobs=$(nproc)

# Runs every test of a preset. Only the cases that drive an X display (label
# "xdisplay") get a second run when they fail: they depend on timing, and on a
# loaded two-core machine one was seen to miss a window now and then. Any
# other failure, intermittent or not, fails the run at once, and so does an
# X display case that fails twice.
run_tests() {
    local preset=$1
    if ctest --preset "$preset" -j "$jobs"; then
        return 0
    fi
    local failed=build/$preset/Testing/Temporary/LastTestsFailed.log
    [[ -s $failed ]] || return 1
    local x_cases others
    x_cases=$(ctest --preset "$preset" -N -L xdisplay | sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p')
    others=$(cut -d: -f1 "$failed" | grep -vxF -f <(printf '%s\n' $x_cases) || true)
    if [[ -n $others ]]; then
        echo "== $preset: failed, not only in the X display cases (no second run)" >&2
        return 1
    fi
    echo "== $preset: a second run of the X display cases that failed"
    # The tally's setup and summary are not run again: the second run must not
    # wipe or rewrite the first run's figures.
    ctest --preset "$preset" -j "$jobs" --rerun-failed -FA '.*'
}

# CI (STERVAN_RECLAIM_BUILDS=1) removes each build folder once its stage has
# passed: a CI machine's disk may have only a few GB to spare, and nothing
# later reads them. A failed stage keeps its folder for a look.
reclaim() {
    if [[ ${STERVAN_RECLAIM_BUILDS:-0} == 1 ]]; then
        rm -rf "$@"
    fi
}

for preset in default asan; do
    stage "$preset: configure and build"
    cmake --preset "$preset" -DSTERVAN_LINE_TABLES_ONLY="${STERVAN_LINE_TABLES_ONLY:-OFF}" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    stage "$preset: test"
    run_tests "$preset"
    reclaim "build/$preset"
done

stage "release: configure and build (the README's install line)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

fuzz_seconds=${STERVAN_FUZZ_SECONDS:-60}
stage "fuzz: the targets side by side, each for $fuzz_seconds seconds"
bash scripts/fuzz.sh "$fuzz_seconds"
reclaim build/fuzz

stage "package: the .deb and the .tar.gz, checked, installed, run and removed"
# A Release build of its own (under a minute); STERVAN_SKIP_PACKAGE=1 leaves
# it out of a developer's run.
if [[ ${STERVAN_SKIP_PACKAGE:-0} != 1 ]]; then
    STERVAN_JOBS=$jobs STERVAN_RELEASE_BUILD=build/release bash scripts/package.sh
fi
reclaim build/release
stage_end

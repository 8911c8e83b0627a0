#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs every test under both,
# then runs each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in default asan; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: test"
    # A test that fails is run once more: the cases that drive the real
    # program in an X display depend on timing, and on a loaded two-core
    # machine one was seen to miss a window now and then. A test that fails
    # twice fails the run.
    ctest --preset "$preset" -j "$jobs" --repeat until-pass:2
done

echo "== fuzz: each target for 60 seconds"
bash scripts/fuzz.sh 60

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
    ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz: each target for 60 seconds"
bash scripts/fuzz.sh 60

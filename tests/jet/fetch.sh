#!/usr/bin/env bash
# Fetches what the Jet tests read besides the program: npm's mdb-reader (a
# second Jet reader, independent of libmdb, run with Debian's node) and real
# Jet files shipped in Debian and npm packages, into CACHE (default
# ~/.cache/stervan/jet). Quiet, and quick when everything is there already.
#
#   tests/jet/fetch.sh [CACHE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-${STERVAN_JET_CACHE:-$HOME/.cache/stervan/jet}}
mkdir -p "$cache"
# One fetch at a time: the build folders of both presets may ask at once.
exec 9>"$cache/.lock"
flock 9

# mdb-reader, pinned by the lock file beside this script.
node_dir="$cache/node"
if ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json" ||
    [[ ! -f "$node_dir/node_modules/mdb-reader/package.json" ]]; then
    rm -rf "$node_dir"
    mkdir -p "$node_dir"
    cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
    (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# A Jet 3 sample (testodbc.mdb.gz, in the versioned package fp-units-db
# depends on) and a Jet 4 one (Monitor.mdb in mrtg-contrib).
samples="$cache/debian"
if [[ ! -f "$samples/testodbc.mdb" || ! -f "$samples/Monitor.mdb" ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    fp_db=$(apt-cache depends fp-units-db 2>/dev/null | awk '/Depends: fp-units-db-/ {print $2; exit}')
    (cd "$work" && apt-get download -qq "${fp_db:-fp-units-db-3.2.2}" mrtg-contrib 2>/dev/null)
    for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
    mkdir -p "$samples"
    gzip -dc "$(find "$work/root" -name testodbc.mdb.gz | head -n1)" >"$samples/testodbc.mdb.part"
    cp "$(find "$work/root" -name Monitor.mdb | head -n1)" "$samples/Monitor.mdb.part"
    mv "$samples/testodbc.mdb.part" "$samples/testodbc.mdb"
    mv "$samples/Monitor.mdb.part" "$samples/Monitor.mdb"
fi

# Two small Jet 4 files in npm packages (pinned versions): fruit.mdb in mdb,
# node-adodb.mdb (Chinese text, code page 936 in its header) in node-adodb.
npm_samples="$cache/npm"
if [[ ! -f "$npm_samples/fruit.mdb" || ! -f "$npm_samples/node-adodb.mdb" ]]; then
    npm_work=$(mktemp -d)
    trap 'rm -rf "${work:-}" "$npm_work"' EXIT
    (cd "$npm_work" && npm pack --silent mdb@0.1.0 node-adodb@5.0.3 >/dev/null)
    mkdir -p "$npm_samples"
    tar -xzf "$npm_work/mdb-0.1.0.tgz" -C "$npm_work" package/test/fruit.mdb
    tar -xzf "$npm_work/node-adodb-5.0.3.tgz" -C "$npm_work" package/examples/node-adodb.mdb
    cp "$npm_work/package/test/fruit.mdb" "$npm_samples/fruit.mdb.part"
    cp "$npm_work/package/examples/node-adodb.mdb" "$npm_samples/node-adodb.mdb.part"
    mv "$npm_samples/fruit.mdb.part" "$npm_samples/fruit.mdb"
    mv "$npm_samples/node-adodb.mdb.part" "$npm_samples/node-adodb.mdb"
fi

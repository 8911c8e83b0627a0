#!/usr/bin/env bash
# The back-up copy of a big store beside its peer in the same run: `cp` (which
# lets the kernel copy, copy_file_range) into a temporary file beside the
# default copy, `sync` of that file, `mv` over the default copy: the same
# steps without the copy's hold on the store, its checks and its hold on the
# old default copy. The two take turns (A, B, A, B, ...), each round after a
# sync of everything, so that the machine's drift and the disk's write-back
# fall on both. Both default copies are compared with the store at the end.
#
#   bash bench/backup-copy.sh BUILD WORK [MEGABYTES] [ROUNDS] [OTHER]
#
# OTHER, when given, is another program of stervan-bench-backup's arguments
# (an earlier build of it) that takes its turn in every round too.
#
# Prints one line per run and the medians, "copy <ms>" and "floor <ms>" (and
# "other <ms>"), and the ratios to the floor.
set -euo pipefail
build=$(cd "$1" && pwd) work=$2 megabytes=${3:-1000} rounds=${4:-7} other=${5:-}
[[ -z $other ]] || other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")
root=$(cd "$(dirname "$0")/.." && pwd)
backup=$build/bench/stervan-bench-backup
rm -rf "$work"
mkdir -p "$work/app/Default"
cd "$work"

# The store's tables, and models enough for the size (paths of about 900
# bytes: few rows, quickly made).
sqlite3 app/Stervan.mdb <"$root/store/schema.sql"
rows=$((megabytes * 1000))
sqlite3 app/Stervan.mdb "
  INSERT INTO Category (ID, name) VALUES (1, 'Group 1');
  WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM m WHERE i < $rows)
  INSERT INTO Stervan (\"Index\", Name, Path, District)
    SELECT i, 'Model ' || i, '/opt/suite/' || hex(randomblob(440)) || '.cat', 0 FROM m;"
ls -l app/Stervan.mdb

now_ms() { date +%s%3N; }
copy=() floor=() others=()
for ((r = 0; r < rounds; r++)); do
    sync
    start=$(now_ms)
    "$backup" app/Stervan.mdb app/Default/Default.mdb >/dev/null
    copy+=($(($(now_ms) - start)))
    sync
    start=$(now_ms)
    cp app/Stervan.mdb app/Default/Floor.mdb.tmp
    sync app/Default/Floor.mdb.tmp
    mv app/Default/Floor.mdb.tmp app/Default/Floor.mdb
    floor+=($(($(now_ms) - start)))
    line="round $r: copy ${copy[r]} ms, floor ${floor[r]} ms"
    if [[ -n $other ]]; then
        sync
        start=$(now_ms)
        "$other" app/Stervan.mdb app/Default/Other.mdb >/dev/null
        others+=($(($(now_ms) - start)))
        line+=", other ${others[r]} ms"
    fi
    echo "$line"
done
cmp app/Stervan.mdb app/Default/Default.mdb
cmp app/Stervan.mdb app/Default/Floor.mdb
[[ -z $other ]] || cmp app/Stervan.mdb app/Default/Other.mdb

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
c=$(median "${copy[@]}") f=$(median "${floor[@]}")
echo "copy $c"
echo "floor $f"
awk -v c="$c" -v f="$f" 'BEGIN {printf "ratio %.2f\n", c / f}'
if [[ -n $other ]]; then
    o=$(median "${others[@]}")
    echo "other $o"
    awk -v o="$o" -v f="$f" 'BEGIN {printf "other ratio %.2f\n", o / f}'
fi

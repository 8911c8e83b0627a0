#!/usr/bin/env python3
"""Writes bench/RESULTS.md and the growth plot from one run's raw results.

scripts/bench.sh leaves in the results folder:
  floors.<round>.json, program.<round>.json
                                 Google Benchmark output, every repetition
  start-offscreen-<groups>.<round>.json
                                 hyperfine: the program's start, its floor (the groups
                                 read through SQLite's C API) and the bare window
  start-xvfb-1000.<round>.json   the same in an X display
  tool-list.<round>.json, tool-import.<round>.json
                                 hyperfine: stervan-store and the sqlite3 shell
  jet-read.<round>.json, jet-migrate.<round>.json
                                 hyperfine: our Jet reader and mdb-export; migrate
                                 and import-csv (bench/jet-bench.sh)
  jet-memory.txt                 lines "migrate <KiB>", "read <KiB>", "file <bytes>"
  memory.txt                     lines "program <KiB>", "floor <KiB>" (the names listed
                                 through SQLite's C API) and "bare <KiB>" (the bare window)
  tool-memory.txt                bench/tool-memory.sh: "models <n>", then "<name> <KiB>"
  machine.txt                    lines "key: value"
"""

import argparse
import glob
import json
import math
import os
import statistics
import subprocess
import sys

START_GROUPS = [10, 1000, 10000]
CLICK_MODELS = [1000, 5000, 10000, 30000, 100000]
BIG = 30000


class Figure:
    """One thing measured several times, in milliseconds (or KiB): its median,
    lowest and highest value."""

    def __init__(self, values):
        if not values:
            raise ValueError("no measurements")
        self.values = sorted(values)
        self.median = statistics.median(self.values)
        self.low = self.values[0]
        self.high = self.values[-1]


def round_files(results, stem):
    files = sorted(glob.glob(os.path.join(results, f"{stem}.*.json")))
    if not files:
        raise SystemExit(f"report: no {stem}.*.json in {results}")
    return files


def benchmark_runs(results, stem):
    """(name, entry) for every repetition of every round that ran."""
    for path in round_files(results, stem):
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            yield name.replace("/real_time", "").replace("/manual_time", ""), b


def load_benchmarks(results, stem):
    """Every repetition of every round, by benchmark name."""
    runs = {}
    for name, b in benchmark_runs(results, stem):
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        runs.setdefault(name, []).append(b["real_time"] * scale)
    return {name: Figure(values) for name, values in runs.items()}


def load_pairs_counted(results, stem, prefix):
    """For benchmarks named prefix/<n>: the per-repetition medians of their
    counters program_ms and floor_ms, as two Figures, by n."""
    runs = {}
    for name, b in benchmark_runs(results, stem):
        if name.startswith(prefix + "/"):
            program, floor = runs.setdefault(int(name.split("/")[1]), ([], []))
            program.append(b["program_ms"])
            floor.append(b["floor_ms"])
    return {n: (Figure(p), Figure(f)) for n, (p, f) in runs.items()}


def load_hyperfine(results, stem):
    """Every command of the runs in the order run (the program first, then its
    floor, then any reference), every run of every round."""
    times = []
    for path in round_files(results, stem):
        with open(path) as f:
            data = json.load(f)
        if not times:
            times = [[] for _ in data["results"]]
        for i, result in enumerate(data["results"]):
            times[i] += [t * 1000.0 for t in result["times"]]
    return tuple(Figure(t) for t in times)


def load_pairs(path):
    out = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(" ")
            if key:
                out.setdefault(key, []).append(float(value))
    return out


def load_machine(path):
    out = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key.strip()] = value.strip()
    return out


def ms(x):
    if x >= 100:
        return f"{x:.0f}"
    if x >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}"


def cell(fig, fmt=ms, unit=" ms"):
    return f"{fmt(fig.median)}{unit} ({fmt(fig.low)}–{fmt(fig.high)})"


def mib(kib):
    return f"{kib / 1024:.1f}"


def power_fit(points):
    """Least-squares exponent k of t = c * n^k over (n, t) points."""
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def linear_fit(points):
    """t = a + b * n by least squares; returns a, b and R²."""
    xs = [n for n, _ in points]
    ys = [t for _, t in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    b = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    a = my - b * mx
    ss_res = sum((y - (a + b * x)) ** 2 for x, y in zip(xs, ys))
    ss_tot = sum((y - my) ** 2 for y in ys)
    return a, b, 1.0 - ss_res / ss_tot if ss_tot else 1.0


def growth_verdict(points):
    """The exponent overall and over the last step, and what they say."""
    k = power_fit(points)
    (n1, t1), (n2, t2) = points[-2], points[-1]
    k_last = math.log(t2 / t1) / math.log(n2 / n1)
    worst = max(k, k_last)
    if worst <= 0.9:
        word = "better than linear"
    elif worst <= 1.1:
        word = "linear"
    else:
        word = "worse than linear"
    return k, k_last, word, worst <= 1.1


def shared_note(machine):
    """A sentence saying the machine was shared, when its load says so: a load
    average of one or more at the start or the end of the run."""
    try:
        start, _, rest = machine["load"].partition(" at the start, ")
        ones = [float(start.split()[0]), float(rest.split()[0])]
    except (KeyError, ValueError, IndexError):
        return ""
    if max(ones) < 1.0:
        return ""
    return (" The machine was shared with other work during the run: every figure is judged against its floor measured in the same run, taking "
            "turns with it, so that a slow spell falls on both.")


def verdict(ok):
    return "**pass**" if ok else "**MISS**"


def write_plot(results, plot, gnuplot_script, click, click_floor, start, start_floor, start_bare):
    click_dat = os.path.join(results, "growth-click.dat")
    start_dat = os.path.join(results, "growth-start.dat")
    with open(click_dat, "w") as f:
        f.write("# models  program median low high  floor median low high (ms)\n")
        for n in CLICK_MODELS:
            p, fl = click[n], click_floor[n]
            f.write(f"{n} {p.median} {p.low} {p.high} {fl.median} {fl.low} {fl.high}\n")
    with open(start_dat, "w") as f:
        f.write("# groups  program median low high  floor median low high"
                "  bare window median low high (ms)\n")
        for n in START_GROUPS:
            p, fl, b = start[n], start_floor[n], start_bare[n]
            f.write(f"{n} {p.median} {p.low} {p.high} {fl.median} {fl.low} {fl.high} "
                    f"{b.median} {b.low} {b.high}\n")
    subprocess.run(
        ["gnuplot", "-e",
         f"clickdata='{click_dat}'; startdata='{start_dat}'; out='{plot}'; "
         f"clicklast={click[CLICK_MODELS[-1]].median}",
         gnuplot_script],
        check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--out", required=True, help="RESULTS.md to write")
    parser.add_argument("--plot", required=True, help="PNG to write")
    parser.add_argument("--gnuplot-script", required=True)
    args = parser.parse_args()
    r = args.results

    bench = load_benchmarks(r, "floors")
    bench.update(load_benchmarks(r, "program"))
    start, start_floor, start_unfitted, start_bare = {}, {}, {}, {}
    for g in START_GROUPS:
        start[g], start_floor[g], start_unfitted[g], start_bare[g] = load_hyperfine(
            r, f"start-offscreen-{g}")
    xvfb, xvfb_floor, xvfb_unfitted, xvfb_bare = load_hyperfine(r, "start-xvfb-1000")
    tool_list, tool_list_floor = load_hyperfine(r, "tool-list")
    tool_import, tool_import_floor = load_hyperfine(r, "tool-import")
    tool_rounds = len(round_files(r, "tool-list"))
    rounds = len(round_files(r, "floors"))
    start_turns = len(round_files(r, "start-offscreen-1000"))
    memory = load_pairs(os.path.join(r, "memory.txt"))
    mem_prog, mem_floor = Figure(memory["program"]), Figure(memory["floor"])
    mem_bare = Figure(memory["bare"])
    machine = load_machine(os.path.join(r, "machine.txt"))

    paired = load_pairs_counted(r, "program", "group_click_with_floor")
    click = {n: paired[n][0] for n in CLICK_MODELS}
    click_floor = {n: paired[n][1] for n in CLICK_MODELS}
    query_floor = {n: bench[f"floor_models_query/{n}"] for n in CLICK_MODELS}
    fill_floor = {n: bench[f"floor_list_fill/{n}"] for n in CLICK_MODELS}
    model_click = bench[f"model_click_last/{BIG}"]
    key_paired = load_pairs_counted(r, "program", "model_click_with_floor")
    save = bench[f"save_last/{BIG}"]
    backup, copy_floor = bench["backup_copy"], bench["floor_copy_fsync_rename"]

    rows = []
    misses = []

    def ratio_row(name, prog, floor, floor_name, target):
        ratio = prog.median / floor.median
        ok = ratio <= target
        rows.append(f"| {name} | {cell(prog)} | {floor_name}: {cell(floor)} | {ratio:.2f} x "
                    f"| ≤ {target:.2f} x | {verdict(ok)} |")
        if not ok:
            misses.append(f"{name}: {ratio:.2f} x against ≤ {target:.2f} x "
                          f"(over by {100 * (ratio / target - 1):.0f} %)")

    def reference_row(name, prog, floor, floor_name):
        rows.append(f"| {name} | {cell(prog)} | {floor_name}: {cell(floor)} "
                    f"| {prog.median / floor.median:.2f} x | reference | |")

    start_floor_name = "groups read through the C API, captions fitted"
    unfitted_name = "the same, captions not fitted"
    ratio_row("Start to window shown, 1,000 groups, offscreen", start[1000], start_floor[1000],
              start_floor_name, 1.05)
    ratio_row("Start to window shown, 10,000 groups, offscreen", start[10000],
              start_floor[10000], start_floor_name, 1.05)
    ratio_row("Start to window shown, 1,000 groups, Xvfb", xvfb, xvfb_floor, start_floor_name,
              1.10)
    reference_row("Start to window shown, 1,000 groups, offscreen", start[1000],
                  start_unfitted[1000], unfitted_name)
    reference_row("Start to window shown, 10,000 groups, offscreen", start[10000],
                  start_unfitted[10000], unfitted_name)
    reference_row("Start to window shown, 1,000 groups, Xvfb", xvfb, xvfb_unfitted, unfitted_name)
    reference_row("Start to window shown, 1,000 groups, offscreen", start[1000],
                  start_bare[1000], "bare window")
    reference_row("Start to window shown, 10,000 groups, offscreen", start[10000],
                  start_bare[10000], "bare window")
    reference_row("Start to window shown, 1,000 groups, Xvfb", xvfb, xvfb_bare, "bare window")
    for n in CLICK_MODELS:
        ratio_row(f"Group click listing {n:,} models, until painted", click[n], click_floor[n],
                  "index-only query, then list fill, in turn", 1.2)
    ratio_row("Model click at position 30,000", model_click, click[BIG], "group click", 1.2)
    for n in CLICK_MODELS:
        ratio_row(f"Model click at the last of {n:,} models, until painted", key_paired[n][0],
                  key_paired[n][1], "the row read by its key and shown, in turn", 1.5)
    ratio_row("Save at position 30,000 (durable commit)", save, click[BIG], "group click", 1.2)
    ratio_row("Back-up copy of the 100 MB store, checks included", backup, copy_floor,
              "copy + fsync + rename", 1.3)
    ratio_row("`stervan-store list --csv`, 30,000 models in 1,000 groups", tool_list,
              tool_list_floor, "sqlite3 shell, one query", 1.05)
    ratio_row("`stervan-store import-csv`, 30,000 models into 1,000 groups", tool_import,
              tool_import_floor, "sqlite3 shell, `.import` + one insert", 1.2)

    # The Jet store of 30,000 models (bench/jet-bench.sh).
    jet_read, jet_export = load_hyperfine(r, "jet-read")
    jet_migrate, jet_import = load_hyperfine(r, "jet-migrate")
    ratio_row("Jet 4 store of 30,000 models read, table Stervan to a null sink", jet_read,
              jet_export, "mdbtools' `mdb-export`", 0.5)
    read_and_import = Figure([a + b for a, b in zip(jet_read.values, jet_import.values)])
    ratio_row("`stervan-store migrate` of a suite holding that store", jet_migrate,
              read_and_import, "our read + `import-csv` of the same rows", 1.2)
    jet_memory = load_pairs(os.path.join(r, "jet-memory.txt"))
    jet_limit = 2 * jet_memory["file"][0] / 1024 + 20 * 1024
    for key, name in (("read", "our read"), ("migrate", "`stervan-store migrate`")):
        peak = Figure(jet_memory[key])
        ok = peak.median <= jet_limit
        rows.append(f"| Peak memory, {name} of the 30,000-model Jet store "
                    f"| {cell(peak, mib, ' MiB')} | twice the file + 20 MiB: {mib(jet_limit)} MiB "
                    f"| {peak.median / jet_limit:.2f} x | ≤ 1.00 x | {verdict(ok)} |")
        if not ok:
            misses.append(f"Peak memory, {name} of the Jet store: {mib(peak.median)} MiB against "
                          f"≤ {mib(jet_limit)} MiB")

    mem_ratio = mem_prog.median / mem_floor.median
    mem_target = 1.2
    mem_ok = mem_ratio <= mem_target
    rows.append(f"| Peak memory, 30,000 models listed | {cell(mem_prog, mib, ' MiB')} "
                f"| the names listed through the C API: {cell(mem_floor, mib, ' MiB')} "
                f"| {mem_ratio:.2f} x (+{mib(mem_prog.median - mem_floor.median)} MiB) "
                f"| ≤ {mem_target:.2f} x | {verdict(mem_ok)} |")
    if not mem_ok:
        misses.append(f"Peak memory: {mem_ratio:.2f} x against ≤ {mem_target:.2f} x "
                      f"(over by {100 * (mem_ratio / mem_target - 1):.0f} %)")
    rows.append(f"| Peak memory, 30,000 models listed | {cell(mem_prog, mib, ' MiB')} "
                f"| bare window: {cell(mem_bare, mib, ' MiB')} "
                f"| +{mib(mem_prog.median - mem_bare.median)} MiB | reference | |")

    tool_memory_file = os.path.join(r, "tool-memory.txt")
    if os.path.exists(tool_memory_file):
        with open(tool_memory_file) as f:
            tm = dict((k, int(v)) for k, v in (line.split() for line in f if line.strip()))
        n = tm["models"]
        for name, keys, floor_key, limit in (
                (f"`stervan-store list`, peak memory at {n:,} models (table, `--csv`, `--json`)",
                 ("list", "list-csv", "list-json"), "list-floor", 32),
                (f"`stervan-store import-csv`, peak memory at {n:,} models", ("import",),
                 "import-floor", 64)):
            worst = max(tm[k] for k in keys)
            ok = worst <= limit * 1024
            shown = ", ".join(f"{mib(tm[k])} MiB" for k in keys)
            rows.append(f"| {name} | {shown} | sqlite3 shell: {mib(tm[floor_key])} MiB "
                        f"| {worst / tm[floor_key]:.2f} x | ≤ {limit} MiB | {verdict(ok)} |")
            if not ok:
                misses.append(f"{name}: {mib(worst)} MiB against ≤ {limit} MiB")

    click_points = [(n, click[n].median) for n in CLICK_MODELS]
    start_points = [(n, start[n].median) for n in START_GROUPS]
    for name, points, unit in (("Growth: group click, 1,000 → 100,000 models", click_points,
                                "model"),
                               ("Growth: start, 10 → 10,000 groups", start_points, "group")):
        k, k_last, word, ok = growth_verdict(points)
        a, b, r2 = linear_fit(points)
        rows.append(f"| {name} | exponent {k:.2f} (last step {k_last:.2f}); "
                    f"{ms(a)} ms + {b * 1000:.2f} µs per {unit} (R² {r2:.3f}) | | {word} "
                    f"| linear or better | {verdict(ok)} |")
        if not ok:
            misses.append(f"{name}: {word} (exponent {max(k, k_last):.2f})")

    detail = []
    for n in CLICK_MODELS:
        detail.append(f"| {n:,} | {cell(click[n])} | {cell(click_floor[n])} "
                      f"| {click[n].median / click_floor[n].median:.2f} x "
                      f"| {cell(query_floor[n])} | {cell(fill_floor[n])} "
                      f"| {cell(bench[f'model_click_last/{n}'])} | {cell(bench[f'save_last/{n}'])} |")
    start_detail = []
    for g in START_GROUPS:
        start_detail.append(f"| {g:,} | {cell(start[g])} | {cell(start_floor[g])} "
                            f"| {start[g].median / start_floor[g].median:.2f} x "
                            f"| {cell(start_bare[g])} "
                            f"| {start[g].median / start_bare[g].median:.2f} x |")

    plot_name = os.path.basename(args.plot)
    write_plot(r, args.plot, args.gnuplot_script, click, click_floor, start, start_floor,
               start_bare)

    reps = {name: len(f.values) for name, f in bench.items()}
    lines = [
        "# Benchmark results",
        "",
        f"One run of `scripts/bench.sh` on {machine.get('date', '?')}: "
        f"{machine.get('cpu', '?')}, {machine.get('cores', '?')} cores, "
        f"Qt {machine.get('qt', '?')}, SQLite {machine.get('sqlite', '?')}, "
        f"build `{machine.get('build', '?')}` at commit {machine.get('commit', '?')}. "
        f"Load average: {machine.get('load', 'not recorded')}.{shared_note(machine)}",
        "",
        "Each figure is the median of its repetitions, with the lowest and highest in brackets; "
        "each floor is measured in the same run. The ratio is median over median.",
        "",
        "| figure | program | floor | ratio | target | result |",
        "|---|---|---|---|---|---|",
        *rows,
        "",
    ]
    if misses:
        lines += ["Targets missed in this run:", ""] + [f"- {m}" for m in misses] + [""]
    else:
        lines += ["Every target holds in this run.", ""]
    lines += [
        f"![Growth of the group click and of the start]({plot_name})",
        "",
        "## Group click, model click and save by size of the group",
        "",
        "In process, offscreen. The floor of the group click is the index-only "
        "`select rowid, Name from Stervan where District = 0 order by Name` through SQLite's C "
        "API alone, on a connection with the program's own settings (opened through "
        "`platform/SqliteFile`: an 8 MiB page cache, no mutex), reading each row's rowid and "
        "name, then a bare window's `QListWidget` (uniform item sizes) cleared, filled with "
        "the names just read by `addItems` and painted. Program and floor take turns click by "
        "click in one process (which goes first alternates), so that a slow spell of the "
        "machine falls on both; each repetition gives the median of each. The floor's two "
        "parts measured alone, each in a loop of its own (the fill with the same names every "
        "time, so its items share their texts), are shown for reference: together they come "
        "to less than the two one after the other, as a click does them.",
        "",
        "| models | group click | floor, in turn | ratio | floor's query alone | floor's list "
        "fill alone | model click at the last | save at the last |",
        "|---|---|---|---|---|---|---|---|",
        *detail,
        "",
        "## Start by number of groups",
        "",
        "Whole process, offscreen, from exec to the window's first paint.",
        "",
        "| groups | program | floor: groups read through the C API | ratio | bare window | ratio |",
        "|---|---|---|---|---|---|",
        *start_detail,
        "",
        "## How it is measured",
        "",
        "- Suites are generated by `stervan-bench-stores` into `build/bench/suites/`: 10, 1,000 "
        "and 10,000 groups; 1,000, 5,000, 10,000, 30,000 and 100,000 models in group 0 among nine groups "
        "of 100; 1,000 groups of 30 models for the tool; a store of at least 100 MB (paths of "
        "600 characters) for the back-up copy. "
        "Rows are stored in scrambled order.",
        "- Start: `stervan-bench-start` is the program's own start sequence (QApplication, the "
        "real platform services, `Form1`, `Form_Load`, show) built as a separate executable that "
        "ends the process (`_Exit`, output flushed) right after the window's first paint has "
        "been flushed: the start is over there, so no Unload handler runs and no teardown "
        "is timed; the program itself takes no command-line options and never quits "
        "by itself. Its floor `stervan-bench-start-floor` does what the window must do at its "
        "start and no more, linking no code of the program: it opens the same store with "
        "SQLite's C API, reads `select ID, name from Category order by ID` into the group box "
        "through a `QStringListModel`, fits the two captions to their labels as the window "
        "must (the largest size of the platform's font, down by half points, that "
        "`QFontMetricsF` finds fits, never below 6 points), and paints a bare window with the "
        "same eight controls at the same geometry, ended the same way. For reference, the same "
        "floor with its captions left as they are (`--unfitted`: what the fitting costs) and "
        "the bare window alone (`stervan-bench-window-floor`, no store). The four are copied "
        "into the suite's application folder and timed by hyperfine, one run each a turn, "
        f"taking turns {start_turns} times after a turn not counted; in Xvfb with "
        "`QT_QPA_PLATFORM=xcb`.",
        "- Group click (`group_click_with_floor`): `DistrictCB_Click` on group 0, then the "
        "event loop runs until the model "
        "list's viewport has painted (posted layout included). Model click: `ModelList_Click` "
        "with the last row selected, until the path box has painted. Save: `SaveCmd_Click` "
        "with the path box holding an existing catalog file, until the Save button has painted; "
        "each save commits at SQLite's default `synchronous=FULL`. Message boxes answer at once.",
        "- Back-up copy: `store::backupCopy` of the closed store over `Default/Default.mdb`; "
        "floor: read/write into a temporary file, fsync, rename.",
        "- The tool: whole processes under hyperfine on the suite `tool` (1,000 groups of 30 "
        "models), the tool and the sqlite3 shell taking turns in "
        f"{tool_rounds} rounds ({len(tool_list.values)} runs each after warm-up). The shell's "
        "equivalents are written out in `bench/tool-list.sql` (one query giving the same bytes "
        "as `list --csv`) and `bench/tool-import.sql` (the CSV into a temporary table, then one "
        "insert that resolves the group names, in one transaction); the script checks that "
        "each gives what the tool gives before timing them. The import runs on a fresh copy of "
        "the store without models each time (hyperfine's `--prepare`), its commit durable.",
        "- Peak memory: VmHWM of `stervan-bench-start --memory` started on the 30,000-model "
        "suite, which clicks group 0 after the first paint and reads it once the list has "
        "painted; floor: `stervan-bench-start-floor --memory`, which after its first paint lists "
        "the same names (group 0's rowids and names through the index, with SQLite's C API, "
        "into the model list) and reads it once the list has painted; the bare window's VmHWM "
        "after its first paint for reference "
        f"({len(mem_prog.values)} runs each, offscreen).",
        "- Growth: exponent k of a least-squares fit t = c·n^k, and k over the last step; "
        "linear or better when neither passes 1.1. The straight-line fit t = a + b·n gives the "
        "cost per item.",
        f"- In-process figures: Google Benchmark, real time, {min(reps.values())} repetitions "
        f"each, floors and program taking turns in {rounds} rounds; the group click and its "
        "floor also click by click within each repetition (the iteration's time is the "
        "program's click, the counters `program_ms` and `floor_ms` the two medians).",
        "",
        "Run it again with `bash scripts/bench.sh` (about six minutes).",
        "",
    ]
    with open(args.out, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(rows))
    if misses:
        print("missed: " + "; ".join(misses), file=sys.stderr)


if __name__ == "__main__":
    main()

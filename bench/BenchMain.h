#pragma once

#include "bench/BenchArgs.h"

namespace benchmark {
class State;
}

namespace stervan::bench {

// The main of an in-process benchmark program: a QApplication (offscreen
// unless QT_QPA_PLATFORM says otherwise), our options, then Google
// Benchmark with the benchmarks `registerAll` adds. Exits non-zero when any
// benchmark failed.
int runBenchmarks(int argc, char** argv, void (*registerAll)(const BenchArgs&));

// Marks the running benchmark as failed with `message` (also on standard
// error); the program's exit status then says so.
void failBenchmark(benchmark::State& state, const QString& message);

}  // namespace stervan::bench

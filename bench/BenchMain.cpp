/*
 * Runs a benchmark program from its arguments to its exit status. Each parser removes its own
 * options before the next looks: ours, then Qt's, then Google Benchmark's, and what is left over
 * ends the run with status 2. Failures reported meanwhile set a shared flag, which decides between
 * status 0 and 1.
 */
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>

#include "platform/ProcessMemory.h"

namespace stervan::bench {

namespace {
bool anyFailed = false;
}

void failBenchmark(benchmark::State& state, const QString& message) {
    anyFailed = true;
    std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(message));
    state.SkipWithError(qPrintable(message));
}

int runBenchmarks(int argc, char** argv, void (*registerAll)(const BenchArgs&)) {
    BenchArgs args;
    if (!BenchArgs::parse(argc, argv, args)) return 2;
    // Qt picks its platform plugin while QApplication is constructed, so this must come before it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Program and floors alike run as the program's main sets the process up.
    keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    registerAll(args);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}

}  // namespace stervan::bench

// The floors the program's figures are judged against, measured in the same
// run: the models query's rowids and names through SQLite's C API alone, a
// list filled with the same names alone, and a plain file copy with fsync and
// rename.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QListWidget>
#include <QStringList>
#include <memory>

#include "bench/BareWindow.h"
#include "bench/BenchMain.h"
#include "bench/BenchSuites.h"
#include "bench/PaintWatcher.h"
#include "bench/PlainCopy.h"
#include "bench/RawStore.h"
#include "platform/Failure.h"
#include "platform/NativePaths.h"

namespace {

using namespace stervan::bench;

// Times the query alone: the store is opened once, before the loop, and each iteration refills the
// same two containers.
void modelsQueryFloor(benchmark::State& state, BenchArgs args, int models) {
    RawStore store(args.storeFile(modelsSuiteName(models)));
    QStringList names;
    std::vector<qint64> rowIds;
    if (!store.error().isEmpty()) return failBenchmark(state, store.error());
    for (auto _ : state) {
        if (!store.modelNames(names, rowIds)) return failBenchmark(state, store.error());
        benchmark::DoNotOptimize(names.constData());
    }
    // Checks the last iteration's result, so a query that read the wrong rows can't pass as a fast
    // one. With 1000 models the last name must be "Model 000999".
    if (names.size() != models || names.value(models - 1) != modelName(models - 1)) {
        failBenchmark(state, QStringLiteral("the query gave %1 names").arg(names.size()));
    }
}

// Times the widget's share alone: the names are read once, untimed, and each iteration clears the
// list, fills it and waits for the paint.
void listFillFloor(benchmark::State& state, BenchArgs args, int models) {
    RawStore store(args.storeFile(modelsSuiteName(models)));
    QStringList names;
    std::vector<qint64> rowIds;
    if (!store.modelNames(names, rowIds)) return failBenchmark(state, store.error());

    BareWindow window;
    window.show();
    PaintWatcher painted(window.modelList->viewport());
    // The first paint after show() also brings the window's initial layout, so it is taken before
    // the timing starts.
    if (!painted.waitForPaint())
        return failBenchmark(state, QStringLiteral("the list never painted"));
    for (auto _ : state) {
        window.modelList->clear();
        window.modelList->addItems(names);
        // Adding items only schedules the drawing. Without this wait the loop would leave out the
        // layout and paint.
        if (!painted.waitForPaint()) {
            return failBenchmark(state, QStringLiteral("the list did not paint"));
        }
    }
    if (window.modelList->count() != models) {
        failBenchmark(state,
                      QStringLiteral("the list holds %1 names").arg(window.modelList->count()));
    }
}

// Copies the same store as the back-up benchmark, so the two figures can be compared directly.
void plainCopyFloor(benchmark::State& state, BenchArgs args) {
    const QString name = backupSuiteName(args.smoke);
    const QString source = args.storeFile(name);
    // A file name of its own, so the Default.mdb that the back-up benchmark writes to this folder
    // is left alone.
    const QString target = args.appFolder(name) + stervan::separator() + QStringLiteral("Default") +
                           stervan::separator() + QStringLiteral("Floor.mdb");
    try {
        // The try block surrounds the whole loop, so the first failed copy ends the benchmark and
        // is reported as its failure.
        for (auto _ : state) plainCopyWithFsyncAndRename(source, target);
    } catch (const std::exception& e) {
        return failBenchmark(state, stervan::messageOf(e));
    }
    // Iterations times file size lets the library report bytes per second: 10 copies of 100 MB
    // count as 1000 MB.
    state.SetBytesProcessed(state.iterations() * QFile(source).size());
    QFile::remove(target);
}

// Registers two floors for each model count, with the count in the name, such as
// "floor_models_query/1000", and one copy floor. Real time is used because CPU time would miss the
// waiting for the disk in fsync.
void registerFloors(const BenchArgs& args) {
    for (int models : clickModelCounts(args.smoke)) {
        benchmark::RegisterBenchmark(("floor_models_query/" + std::to_string(models)).c_str(),
                                     modelsQueryFloor, args, models)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("floor_list_fill/" + std::to_string(models)).c_str(),
                                     listFillFloor, args, models)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("floor_copy_fsync_rename", plainCopyFloor, args)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv, registerFloors); }

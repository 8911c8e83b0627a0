// The program's in-process figures, offscreen: the window started on a
// generated suite as main() starts it, then a group click (click by click in
// turn with its floor), a model click and a save at the last position of a big
// group, each until it has painted; and the back-up copy of a large store.

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/BareWindow.h"
#include "bench/BenchMain.h"
#include "bench/BenchPlatform.h"
#include "bench/BenchSuites.h"
#include "bench/PaintWatcher.h"
#include "bench/RawStore.h"
#include "editor/Form1.h"
#include "platform/Failure.h"
#include "platform/NativePaths.h"
#include "store/BackupCopy.h"
#include "store/Store.h"

namespace {

using namespace stervan::bench;
using stervan::Form1;

// The window on a suite: Form_Load, then shown and painted once.
class OpenWindow {
public:
    explicit OpenWindow(const QString& appFolder) : platform(appFolder), form(platform) {}

    bool start() {
        PaintWatcher painted(&form);
        if (!form.Form_Load()) return false;
        form.show();
        return painted.waitForPaint();
    }

    // A click on group 0 (the big group), the list painted.
    bool clickBigGroup() {
        PaintWatcher painted(form.ModelList->viewport());
        form.DistrictCB->setCurrentIndex(0);
        form.DistrictCB_Click();
        return painted.waitForPaint();
    }

    BenchPlatform platform;
    Form1 form;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// One round of a figure and its floor, each timed (milliseconds, into its
// times), the one that goes first alternating from round to round; false when
// a step failed.
template <typename Program, typename Floor>
bool inTurn(bool& programFirst, const Program& program, const Floor& floor,
            std::vector<double>& programTimes, std::vector<double>& floorTimes) {
    const auto timed = [](const auto& step, std::vector<double>& times) {
        const auto begin = std::chrono::steady_clock::now();
        const bool done = step();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count());
        return done;
    };
    programFirst = !programFirst;
    return programFirst ? timed(program, programTimes) && timed(floor, floorTimes)
                        : timed(floor, floorTimes) && timed(program, programTimes);
}

// The group click and its floor taking turns, click by click, so that a slow
// spell of a shared machine falls on both alike: the floor is the index-only
// query through SQLite's C API (the names and rowids of group 0, on a
// connection with the program's settings), then a bare window's list cleared,
// filled with the names just read, and painted. Each iteration times one of
// each, which goes first alternating; the iteration's time is the program's.
// The medians of the two go out as the counters "program_ms" and "floor_ms".
void groupClickWithFloor(benchmark::State& state, BenchArgs args, int models) {
    const QString suite = modelsSuiteName(models);
    OpenWindow w(args.appFolder(suite));
    if (!w.start()) return failBenchmark(state, QStringLiteral("the window did not start"));
    RawStore store(args.storeFile(suite));
    if (!store.error().isEmpty()) return failBenchmark(state, store.error());
    BareWindow floor;
    floor.show();
    PaintWatcher floorPainted(floor.modelList->viewport());
    if (!floorPainted.waitForPaint()) {
        return failBenchmark(state, QStringLiteral("the bare window never painted"));
    }
    PaintWatcher listPainted(w.form.ModelList->viewport());

    QStringList names;
    std::vector<qint64> rowIds;
    const auto programClick = [&] {
        w.form.DistrictCB->setCurrentIndex(0);
        w.form.DistrictCB_Click();
        return listPainted.waitForPaint();
    };
    const auto floorClick = [&] {
        floor.modelList->clear();
        if (!store.modelNames(names, rowIds)) return false;
        floor.modelList->addItems(names);
        return floorPainted.waitForPaint();
    };
    std::vector<double> programTimes, floorTimes;
    bool programFirst = false;
    for (auto _ : state) {
        const bool done = inTurn(programFirst, programClick, floorClick, programTimes, floorTimes);
        if (!done) {
            return failBenchmark(state, store.error().isEmpty()
                                            ? QStringLiteral("a list did not paint")
                                            : store.error());
        }
        state.SetIterationTime(programTimes.back() / 1000.0);
    }
    state.counters["program_ms"] = median(programTimes);
    state.counters["floor_ms"] = median(floorTimes);
    for (QListWidget* list : {w.form.ModelList, floor.modelList}) {
        if (list->count() != models || list->item(models - 1)->text() != modelName(models - 1)) {
            return failBenchmark(state,
                                 QStringLiteral("a list holds %1 models").arg(list->count()));
        }
    }
}

void modelClick(benchmark::State& state, BenchArgs args, int models) {
    const QString expected = RawStore(args.storeFile(modelsSuiteName(models))).pathAt(models - 1);
    OpenWindow w(args.appFolder(modelsSuiteName(models)));
    if (!w.start() || !w.clickBigGroup()) {
        return failBenchmark(state, QStringLiteral("the window did not start"));
    }
    // Selecting the row runs the click once; the loop runs it again each time.
    w.form.ModelList->setCurrentRow(models - 1);
    if (w.form.modelListIndex() != models - 1) {
        return failBenchmark(state, QStringLiteral("the last model could not be selected"));
    }
    PaintWatcher pathPainted(w.form.pathTxt);
    for (auto _ : state) {
        state.PauseTiming();
        w.form.pathTxt->clear();
        pathPainted.waitForPaint();
        state.ResumeTiming();
        w.form.ModelList_Click();
        if (!pathPainted.waitForPaint()) {
            return failBenchmark(state, QStringLiteral("the path box did not paint"));
        }
    }
    if (w.form.pathTxt->text() != expected || expected.isEmpty()) {
        failBenchmark(state, QStringLiteral("the path box shows \"%1\", the store holds \"%2\"")
                                 .arg(w.form.pathTxt->text(), expected));
    }
}

// The model click at the last model and its floor taking turns, as the
// group click does: the floor reads the same row's path by its key through
// SQLite's C API and shows it in a bare window's path box, painted. Both
// clear their box untimed first. The medians go out as "program_ms" and
// "floor_ms".
void modelClickWithFloor(benchmark::State& state, BenchArgs args, int models) {
    const QString suite = modelsSuiteName(models);
    const QString expected = RawStore(args.storeFile(suite)).pathAt(models - 1);
    OpenWindow w(args.appFolder(suite));
    if (!w.start() || !w.clickBigGroup()) {
        return failBenchmark(state, QStringLiteral("the window did not start"));
    }
    w.form.ModelList->setCurrentRow(models - 1);
    if (w.form.modelListIndex() != models - 1) {
        return failBenchmark(state, QStringLiteral("the last model could not be selected"));
    }
    RawStore store(args.storeFile(suite));
    QStringList names;
    std::vector<qint64> rowIds;
    if (!store.modelNames(names, rowIds) || rowIds.size() != size_t(models)) {
        return failBenchmark(state, QStringLiteral("the floor could not list the group"));
    }
    const qint64 rowId = rowIds.back();
    BareWindow floor;
    floor.show();
    PaintWatcher floorPainted(floor.pathBox);
    PaintWatcher pathPainted(w.form.pathTxt);
    if (!floorPainted.waitForPaint()) {
        return failBenchmark(state, QStringLiteral("the bare window never painted"));
    }
    const auto programClick = [&] {
        w.form.ModelList_Click();
        return pathPainted.waitForPaint();
    };
    const auto floorClick = [&] {
        floor.pathBox->setText(store.pathOfRow(rowId));
        return floorPainted.waitForPaint();
    };
    std::vector<double> programTimes, floorTimes;
    bool programFirst = false;
    // A box that shows a path paints once it is cleared.
    const auto cleared = [](QLineEdit* box, PaintWatcher& painted) {
        if (box->text().isEmpty()) return true;
        box->clear();
        return painted.waitForPaint();
    };
    for (auto _ : state) {
        if (!cleared(w.form.pathTxt, pathPainted) || !cleared(floor.pathBox, floorPainted)) {
            return failBenchmark(state, QStringLiteral("a path box did not paint"));
        }
        const bool done = inTurn(programFirst, programClick, floorClick, programTimes, floorTimes);
        if (!done) return failBenchmark(state, QStringLiteral("a path box did not paint"));
        state.SetIterationTime(programTimes.back() / 1000.0);
    }
    state.counters["program_ms"] = median(programTimes);
    state.counters["floor_ms"] = median(floorTimes);
    if (w.form.pathTxt->text() != expected || floor.pathBox->text() != expected ||
        expected.isEmpty()) {
        failBenchmark(state, QStringLiteral("the path boxes show \"%1\" and \"%2\", the store "
                                            "holds \"%3\"")
                                 .arg(w.form.pathTxt->text(), floor.pathBox->text(), expected));
    }
}

void savePath(benchmark::State& state, BenchArgs args, int models) {
    const QString name = modelsSuiteName(models);
    OpenWindow w(args.appFolder(name));
    if (!w.start() || !w.clickBigGroup()) {
        return failBenchmark(state, QStringLiteral("the window did not start"));
    }
    w.form.ModelList->setCurrentRow(models - 1);
    PaintWatcher savePainted(w.form.SaveCmd);
    int round = 0;
    for (auto _ : state) {
        // The user's typing is not part of the save.
        state.PauseTiming();
        w.form.pathTxt->setText(savedCatalogText(round++ % 2));
        savePainted.waitForPaint();
        state.ResumeTiming();
        w.form.SaveCmd_Click();
        if (!savePainted.waitForPaint()) {
            return failBenchmark(state, QStringLiteral("the Save button did not paint"));
        }
    }
    const QString stored = RawStore(args.storeFile(name)).pathAt(models - 1);
    if (w.platform.lastPrompt() != QStringLiteral("New model path successfully saved.") ||
        w.form.SaveCmd->isEnabled() || stored != w.form.newPathValue()) {
        failBenchmark(state,
                      QStringLiteral("the save did not go through: told \"%1\", stored \"%2\"")
                          .arg(w.platform.lastPrompt(), stored));
    }
}

// What the row check adds to the group click: each row's identity kept beside
// its name (store::readListing), against the names alone, as the click read
// them before the check. The models query is opened untimed; the difference
// of the two is the check's cost, judged against the group click. (The model
// click's and the save's share is one rowid and one name compared.)
void rowCheckListing(benchmark::State& state, BenchArgs args, int models, bool identities) {
    namespace store = stervan::store;
    store::DatabasePtr db;
    store::RecordsetPtr rs;
    qsizetype listed = 0;
    try {
        db = store::openStore(args.storeFile(modelsSuiteName(models)));
        for (auto _ : state) {
            state.PauseTiming();
            store::openModels(*db, rs, 0);
            state.ResumeTiming();
            if (identities) {
                const store::ModelListing listing = store::readListing(*rs, 0);
                listed = listing.names.size();
                benchmark::DoNotOptimize(listing.rowIds.data());
            } else {
                QStringList names;
                const QString name = QStringLiteral("name");
                while (!rs->Eof()) {
                    names << rs->Fields(name).value().toText();
                    rs->MoveNext();
                }
                rs->Close();
                listed = names.size();
                benchmark::DoNotOptimize(names.constData());
            }
        }
    } catch (const std::exception& e) {
        return failBenchmark(state, QString::fromLocal8Bit(e.what()));
    }
    if (listed != models) failBenchmark(state, QStringLiteral("%1 models listed").arg(listed));
}

void backupCopy(benchmark::State& state, BenchArgs args) {
    const QString name = backupSuiteName(args.smoke);
    const QString source = args.storeFile(name);
    const QString target = args.appFolder(name) + stervan::separator() + QStringLiteral("Default") +
                           stervan::separator() + QStringLiteral("Default.mdb");
    try {
        for (auto _ : state) stervan::store::backupCopy(source, target);
    } catch (const std::exception& e) {
        return failBenchmark(state, stervan::messageOf(e));
    }
    state.SetBytesProcessed(state.iterations() * QFile(source).size());
    QFile in(source), out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::ReadOnly) ||
        in.readAll() != out.readAll()) {
        failBenchmark(state, QStringLiteral("the default copy is not the store's bytes"));
    }
}

void registerProgram(const BenchArgs& args) {
    const auto add = [](const std::string& name, auto&&... fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (int models : clickModelCounts(args.smoke)) {
        const std::string n = std::to_string(models);
        benchmark::RegisterBenchmark(("group_click_with_floor/" + n).c_str(), groupClickWithFloor,
                                     args, models)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        add("model_click_last/" + n, modelClick, args, models);
        benchmark::RegisterBenchmark(("model_click_with_floor/" + n).c_str(), modelClickWithFloor,
                                     args, models)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        add("save_last/" + n, savePath, args, models);
        add("row_check_names_only/" + n, rowCheckListing, args, models, false);
        add("row_check_listing/" + n, rowCheckListing, args, models, true);
    }
    add("backup_copy", backupCopy, args);
}

}  // namespace

int main(int argc, char** argv) { return runBenchmarks(argc, argv, registerProgram); }

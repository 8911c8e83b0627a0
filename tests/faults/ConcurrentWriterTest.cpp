// Another program writes to the store in a loop while the editor starts,
// saves a path and closes, again and again: every default copy the closes
// make is a whole database, every path told as saved is in the store (and in
// the default copy made after it), and a save that did not reach the store is
// never told as a success.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <map>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "FaultWindow.h"

namespace stervan::testing {
namespace {

constexpr int kRounds = 50;
// The writer's rows carry this District, which names no group.
constexpr int kWriterDistrict = 999;
// Rows of no group either, about 1 MB of them: against a store of this size a
// back-up copy that read the store without holding it locked makes torn
// copies.
constexpr int kFillerDistrict = 998;
constexpr int kFillerRows = 3000;

const QString kSaved = QStringLiteral("New model path successfully saved.");
const QString kCloseQuestion =
    QStringLiteral("The default copy was not refreshed. Close without refreshing it?");

QString modelName(int i) { return QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')); }

// The Path of the model named `name` in `rows`; Null when there is none.
Value pathOf(const std::vector<ModelRow>& rows, const QString& name) {
    for (const ModelRow& row : rows) {
        if (row.name == Value(name)) return row.path;
    }
    return Value();
}

// The highest Index among the writer's rows: how far it has got.
qint64 writerProgress(const std::vector<ModelRow>& rows) {
    qint64 highest = 0;
    for (const ModelRow& row : rows) {
        if (row.district == Value(kWriterDistrict))
            highest = std::max(highest, row.index.toInteger());
    }
    return highest;
}

// The store's journal mode: its own rollback journal, or a write-ahead log, as
// another program of the suite may switch it to.
struct JournalMode {
    const char* name;
    const char* pragma;
};

void PrintTo(const JournalMode& m, std::ostream* os) { *os << m.name; }

class ConcurrentWriter : public ::testing::TestWithParam<JournalMode> {};

TEST_P(ConcurrentWriter, EverySaveToldIsStoredAndEveryDefaultCopyIsWhole) {
    const JournalMode& mode = GetParam();
    TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    const QString store = suite.storeFile();
    const QString defaultCopy = suite.defaultCopyFile();
    // Two groups of kRounds / 2 models; round r saves model r, so every saved
    // path stays in place to the end. Group g lists m(g), m(g + 2), ... in order.
    StoreSpec spec;
    spec.groups = {{Value(1), Value("Even")}, {Value(2), Value("Odd")}};
    for (int i = 0; i < kRounds; ++i) {
        spec.models.push_back({Value(i + 1), Value(modelName(i)),
                               Value(QStringLiteral("/old/%1.cat").arg(i)), Value(i % 2)});
    }
    buildStore(store, spec);
    // The filler: the back-up copy takes long enough for the writer to commit
    // while it runs.
    execSql(store,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < %1) "
                           "INSERT INTO Stervan (\"Index\", Name, Path, District) "
                           "SELECT 1000 + i, 'filler ' || i, hex(randomblob(150)), %2 FROM n")
                .arg(kFillerRows - 1)
                .arg(kFillerDistrict));
    execSql(store, QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(mode.pragma)));
    const QString catalogs = QDir(suite.root()).filePath(QStringLiteral("catalogs"));
    ASSERT_TRUE(QDir().mkpath(catalogs));
    // The default copies are judged through copies of their own: reading a
    // database in a log mode leaves files beside it.
    const QString judged = QDir(suite.root()).filePath(QStringLiteral("judged.mdb"));

    ChildProcess writer;
    ASSERT_TRUE(writer.start(helperProgram(), {QStringLiteral("writer"), store}))
        << writer.error().toStdString();
    ASSERT_EQ(writer.readLine(30000), "writing");

    std::map<QString, QString> told;  // model name to the path told as saved
    int failedRounds = 0, copies = 0, wroteDuring = 0, damaged = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const QString name = modelName(round);
        const QString catalog = catalogs + QStringLiteral("/r%1.cat").arg(round);
        ASSERT_TRUE(writeFile(catalog, "catalog"));
        const std::vector<ModelRow> before = readModels(store);
        const Value oldPath = pathOf(before, name);
        bool roundDamaged = false;

        FaultWindow window(suite.appFolder());
        const bool saved = window.start() && window.chooseGroup(round % 2) &&
                           window.chooseModel(round / 2) && window.save(catalog);
        const bool toldSaved =
            !window.fake.messages.empty() && window.fake.messages.back().prompt == kSaved;
        EXPECT_EQ(saved, toldSaved) << "a save was neither told as done nor reported as failed";
        if (saved) {
            told[name] = catalog;
            // Then the window closes: the back-up copy while the writer writes.
            window.form->CloseCmd->click();
            // A writer that kept the store busy through the whole wait is
            // told, and the close asks (answered No: the window stays).
            const bool asked = !window.fake.messages.empty() &&
                               window.fake.messages.back().prompt.endsWith(kCloseQuestion);
            if (asked) {
                ++failedRounds;
                const QString box = window.fake.messages.back().prompt;
                std::printf("round %d: %s\n", round, qPrintable(box));
                EXPECT_TRUE(
                    box.startsWith(QLatin1String("Another program is reading the store ")) ||
                    box.startsWith(QLatin1String("The default copy ")))
                    << box.toStdString();
                EXPECT_TRUE(window.fake.shells.empty());
                ASSERT_TRUE(writeFile(judged, fileBytes(defaultCopy)));
                EXPECT_EQ(integrityCheck(judged), "ok");
            } else if (window.runTimeError().isEmpty()) {
                EXPECT_EQ(window.fake.shells.size(), 1u) << "the unload did not complete";
                ++copies;
                EXPECT_EQ(strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb")),
                          QStringList());
                for (const char* extra : {"-wal", "-shm"}) QFile::remove(judged + extra);
                ASSERT_TRUE(writeFile(judged, fileBytes(defaultCopy)));
                const QString integrity = integrityCheck(judged);
                EXPECT_EQ(integrity, "ok");
                const Value copied = pathOf(readModels(judged), name);
                EXPECT_EQ(copied, Value(catalog)) << "the default copy lacks the saved path";
                roundDamaged = integrity != QLatin1String("ok") || copied != Value(catalog);
            }
        }
        const QString failure = window.runTimeError();
        if (!failure.isEmpty()) {
            // Told, with a reason; the program would end here.
            ++failedRounds;
            std::printf("round %d: %s\n", round, qPrintable(failure));
            EXPECT_TRUE(unreadableBecause(failure, store).isEmpty() ||
                        unreadableBecause(failure, defaultCopy).isEmpty())
                << failure.toStdString();
        }
        window.form.reset();

        const std::vector<ModelRow> after = readModels(store);
        const Value nowPath = pathOf(after, name);
        if (saved) {
            EXPECT_EQ(nowPath, Value(catalog)) << "a save told as done is not in the store";
            roundDamaged = roundDamaged || nowPath != Value(catalog);
        } else {
            EXPECT_TRUE(nowPath == oldPath || nowPath == Value(catalog));
        }
        damaged += roundDamaged ? 1 : 0;
        wroteDuring += writerProgress(after) > writerProgress(before) ? 1 : 0;
    }
    ASSERT_TRUE(writer.running());
    writer.kill();

    // Afterwards, as the next start finds it: every path told as saved.
    EXPECT_EQ(settle(store), QString());
    EXPECT_EQ(integrityCheck(store), "ok");
    const std::vector<ModelRow> finalRows = readModels(store);
    for (const auto& [name, path] : told) {
        EXPECT_EQ(pathOf(finalRows, name), Value(path)) << name.toStdString();
    }
    tally(QStringLiteral("a concurrent writer during start, save and close"), kRounds, damaged);
    std::printf(
        "concurrent writer (%s): %d rounds, %zu saves told, %d back-up copies, %d rounds "
        "failed with a report, the writer committed during %d rounds\n",
        mode.name, kRounds, told.size(), copies, failedRounds, wroteDuring);
    // The writer must really have written while the editor worked.
    EXPECT_GE(wroteDuring, kRounds / 2);
    EXPECT_GE(copies, kRounds / 2) << "too few rounds got as far as the back-up copy";
}

INSTANTIATE_TEST_SUITE_P(Modes, ConcurrentWriter,
                         ::testing::Values(JournalMode{"RollbackJournal", "delete"},
                                           JournalMode{"WriteAheadLog", "wal"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

// Changes of a store made all or nothing: a real process killed at each step
// of a change (every journal write, page write, sync, rename and removal) and
// of the rollback that follows, after which the next opener finds the store
// byte for byte as it was, or wholly changed; a live writer's journal left
// alone by a second process; journals that do not match their store refused
// with nothing written; a read-only store with a hot journal refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "jet/PageChange.h"
#include "jet/PageJournal.h"
#include "platform/SystemNames.h"
#include "tests/jet/PageChangePlans.h"
#include "tests/support/StartProcess.h"

#ifdef Q_OS_WIN
#include "tests/support/FileAttributes.h"
#else
#include <sys/stat.h>
#endif

namespace stervan::testing {
namespace {

using jet::StoreChangeError;
using Cause = StoreChangeError::Cause;

QByteArray bytesOf(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no such file)");
}

void put(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a run of the helper did: held at a step (and killed there, unless
// kept), or ended with a status; what it said on standard error.
struct HelperRun {
    bool held = false;
    QString step;
    int status = -1;
    QString errors;
};

class Helper {
public:
    // Runs the helper with `args` until it is held or ends. A held helper
    // is killed when the object goes.
    explicit Helper(const QStringList& args) {
        const bool started =
            startProcess(process_, QStringLiteral(STERVAN_PAGE_CHANGE_HELPER), args);
        EXPECT_TRUE(started) << process_.errorString().toStdString();
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(60000))
            line += process_.readAllStandardOutput();
        if (line.startsWith("held ")) {
            run_.held = true;
            run_.step = QString::fromUtf8(line.mid(line.indexOf(':') + 2)).trimmed();
            return;
        }
        process_.waitForFinished(60000);
        run_.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        run_.errors = QString::fromUtf8(process_.readAllStandardError());
        EXPECT_TRUE(line.startsWith("done ")) << line.toStdString() << run_.errors.toStdString();
    }
    ~Helper() { kill(); }

    const HelperRun& run() const { return run_; }

    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(60000);
    }

private:
    QProcess process_;
    HelperRun run_;
};

// A change or a read by another process. A run that is to find the store
// busy waits `wait` milliseconds; others wait as long as the program does.
HelperRun change(const QString& store, const char* plan, const QString& hold,
                 const QString& wait = {}) {
    QStringList args = {QStringLiteral("change"), store, QLatin1String(plan), hold};
    if (!wait.isEmpty()) args << wait;
    return Helper(args).run();
}

HelperRun read(const QString& store, const QString& hold = QStringLiteral("0"),
               const QString& wait = {}) {
    QStringList args = {QStringLiteral("read"), store, hold};
    if (!wait.isEmpty()) args << wait;
    return Helper(args).run();
}

const QString kShortWait = QStringLiteral("200");

class PageChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Москва 東京"));
        ASSERT_TRUE(QDir().mkpath(folder));
        store = folder + QStringLiteral("/Stervan.mdb");
        journal = jet::journalName(store);
    }

    // The folder's entries, sorted.
    QStringList listing() const {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }

    // A store, killed in the middle of the grow plan's change: the store
    // torn and its journal hot. `seed` makes the store's first bytes.
    void leaveHot(char seed = 'O') {
        put(store, seededStore(6, seed));
        ASSERT_TRUE(change(store, "grow", QStringLiteral("write page 3")).held);
        ASSERT_TRUE(QFile::exists(journal));
    }

    QTemporaryDir dir;
    QString folder, store, journal;
};

// ---- killed at each step ---------------------------------------------------

class KilledChange : public PageChangeTest, public ::testing::WithParamInterface<ChangePlan> {};

TEST_P(KilledChange, TheNextOpenerFindsTheOldStoreOrTheNewOne) {
    const ChangePlan& plan = GetParam();
    const QByteArray before = seededStore(plan.pages, 'O');
    const QByteArray after = plannedResult(plan, before);
    const QStringList alone = {QStringLiteral("Stervan.mdb")};
    QStringList steps;
    bool rolledBack = false, keptNew = false;
    for (int n = 1;; ++n) {
        put(store, before);
        const HelperRun killed = change(store, plan.name, QString::number(n));
        if (!killed.held) {
            EXPECT_EQ(killed.status, 0) << killed.errors.toStdString();
            EXPECT_TRUE(bytesOf(store) == after) << "the change undisturbed";
            EXPECT_EQ(listing(), alone);
            break;
        }
        steps << killed.step;
        SCOPED_TRACE(
            QStringLiteral("killed before step %1, \"%2\"").arg(n).arg(killed.step).toStdString());
        const bool hot = QFile::exists(journal);
        // A second process opens it to read.
        const HelperRun opened = read(store);
        EXPECT_EQ(opened.status, 0) << opened.errors.toStdString();
        EXPECT_FALSE(QFile::exists(journal));
        if (hot) {
            rolledBack = true;
            EXPECT_TRUE(opened.errors.contains(QStringLiteral("rolled back")) &&
                        opened.errors.contains(shownName(journal)))
                << opened.errors.toStdString();
            EXPECT_TRUE(bytesOf(store) == before) << "not rolled back to the old store";
        } else {
            EXPECT_FALSE(opened.errors.contains(QStringLiteral("rolled back")))
                << opened.errors.toStdString();
            const QByteArray now = bytesOf(store);
            EXPECT_TRUE(now == before || now == after) << "neither the old store nor the new";
            keptNew = keptNew || now == after;
        }
        // And the change made again is whole, with nothing left beside.
        const HelperRun again = change(store, plan.name, QStringLiteral("0"));
        EXPECT_EQ(again.status, 0) << again.errors.toStdString();
        EXPECT_TRUE(bytesOf(store) == after) << "the change made again";
        EXPECT_EQ(listing(), alone);
        if (HasFailure()) return;
    }
    // Each page write and each sync was a place of a kill, and the kills
    // left a hot journal and, once it was gone, the new store.
    const QString told = steps.join(u'\n');
    for (quint32 p : plan.written) {
        EXPECT_TRUE(steps.contains(QStringLiteral("write page %1").arg(p))) << told.toStdString();
    }
    for (const char* kind : {"sync the journal", "sync the folder", "sync the store",
                             "put the journal in place", "remove the journal"}) {
        EXPECT_TRUE(steps.contains(QLatin1String(kind))) << kind << "\n" << told.toStdString();
    }
    EXPECT_EQ(steps.filter(plan.newPages > plan.pages ? "grow " : "shrink ").size(), 1)
        << told.toStdString();
    EXPECT_TRUE(rolledBack);
    EXPECT_TRUE(keptNew);
}

INSTANTIATE_TEST_SUITE_P(Plans, KilledChange, ::testing::ValuesIn(changePlans()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageChangeTest, ARollbackKilledAtEachStepIsFinishedByTheNextOpener) {
    const QByteArray before = seededStore(6, 'O');
    leaveHot();
    const QByteArray torn = bytesOf(store), hot = bytesOf(journal);
    ASSERT_FALSE(torn == before);
    QStringList steps;
    for (int m = 1;; ++m) {
        put(store, torn);
        put(journal, hot);
        const HelperRun killed = read(store, QString::number(m));
        if (!killed.held) {
            EXPECT_EQ(killed.status, 0) << killed.errors.toStdString();
            EXPECT_TRUE(bytesOf(store) == before);
            break;
        }
        steps << killed.step;
        SCOPED_TRACE(killed.step.toStdString());
        const HelperRun opened = read(store);
        EXPECT_EQ(opened.status, 0) << opened.errors.toStdString();
        EXPECT_TRUE(bytesOf(store) == before) << "not rolled back to the old store";
        EXPECT_FALSE(QFile::exists(journal));
        if (HasFailure()) return;
    }
    EXPECT_EQ(steps, QStringList({"put back page 1", "put back page 3", "put back page 4",
                                  "cut the store back to 12288 bytes", "sync the store",
                                  "remove the journal", "sync the folder"}));
}

TEST_F(PageChangeTest, OpenersAtOnceRollAHotJournalBackOnce) {
    leaveHot();
    const ChangePlan& plan = changePlans().front();
    const QByteArray after = plannedResult(plan, seededStore(6, 'O'));
    // Three readers and a change started together, each finding the journal
    // (and waiting for the others as long as they need).
    std::vector<std::unique_ptr<QProcess>> openers;
    for (int i = 0; i < 4; ++i) {
        openers.push_back(std::make_unique<QProcess>());
        const QStringList args = i == 0 ? QStringList{"change", store, plan.name, "0", "30000"}
                                        : QStringList{"read", store, "0", "30000"};
        ASSERT_TRUE(
            startProcess(*openers.back(), QStringLiteral(STERVAN_PAGE_CHANGE_HELPER), args));
    }
    int told = 0;
    for (const auto& opener : openers) {
        ASSERT_TRUE(opener->waitForFinished(60000));
        const QString errors = QString::fromUtf8(opener->readAllStandardError());
        EXPECT_EQ(opener->exitCode(), 0) << errors.toStdString();
        told += int(errors.count(QStringLiteral("rolled back")));
    }
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(bytesOf(store) == after);
    EXPECT_EQ(listing(), QStringList({"Stervan.mdb"}));
}

// ---- a live writer -----------------------------------------------------------

TEST_F(PageChangeTest, ALiveWritersJournalIsLeftAlone) {
    const QByteArray before = seededStore(6, 'O');
    // Held with its journal in place, before it keeps readers out, and then
    // while it writes the store's pages.
    for (const char* holdAt : {"keep readers out", "write page 3"}) {
        SCOPED_TRACE(holdAt);
        put(store, before);
        Helper writer(
            {QStringLiteral("change"), store, QStringLiteral("grow"), QLatin1String(holdAt)});
        ASSERT_TRUE(writer.run().held);
        const QByteArray live = bytesOf(journal), stored = bytesOf(store);
        ASSERT_FALSE(live.isEmpty());

        const HelperRun second = change(store, "grow", QStringLiteral("0"), kShortWait);
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(second.errors.contains(QStringLiteral("is being changed by another program")))
            << second.errors.toStdString();
        const HelperRun reader = read(store, QStringLiteral("0"), kShortWait);
        if (QLatin1String(holdAt) == QLatin1String("keep readers out")) {
            // Its pages not yet written: the store is read as it was.
            EXPECT_EQ(reader.status, 0) << reader.errors.toStdString();
        } else {
            EXPECT_EQ(reader.status, 1);
            EXPECT_TRUE(
                reader.errors.contains(QStringLiteral("is being changed by another program")))
                << reader.errors.toStdString();
        }
        EXPECT_FALSE(reader.errors.contains(QStringLiteral("rolled back")))
            << reader.errors.toStdString();
        EXPECT_TRUE(bytesOf(journal) == live);
        EXPECT_TRUE(bytesOf(store) == stored);

        // Once the writer is gone, its journal is hot.
        writer.kill();
        const HelperRun after = read(store);
        EXPECT_EQ(after.status, 0) << after.errors.toStdString();
        EXPECT_TRUE(after.errors.contains(QStringLiteral("rolled back")));
        EXPECT_TRUE(bytesOf(store) == before);
        EXPECT_EQ(listing(), QStringList({"Stervan.mdb"}));
    }
}

// ---- journals that do not match their store ---------------------------------

struct Mismatch {
    const char* name;
    const char* told;  // in the refusal, beside the journal's name
    // Makes the case of the torn store and its journal (and the journal
    // another store was left with).
    std::function<void(QByteArray& store, QByteArray& journal, const QByteArray& foreign)> make;
};

void PrintTo(const Mismatch& mismatch, std::ostream* os) { *os << mismatch.name; }

class RefusedJournal : public PageChangeTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(RefusedJournal, NothingIsWritten) {
    const Mismatch& mismatch = GetParam();
    // Another store's journal: the same plan killed at the same place on a
    // store of other bytes.
    leaveHot('B');
    const QByteArray foreign = bytesOf(journal);
    ASSERT_TRUE(QFile::remove(journal));
    leaveHot('O');
    QByteArray torn = bytesOf(store), hot = bytesOf(journal);
    mismatch.make(torn, hot, foreign);
    put(store, torn);
    put(journal, hot);

    const auto expectRefused = [&](const std::function<void()>& open, const char* opener) {
        SCOPED_TRACE(opener);
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const StoreChangeError& e) {
            EXPECT_EQ(e.cause(), Cause::Journal) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(shownName(journal)) &&
                        e.message().contains(QLatin1String(mismatch.told)) &&
                        e.message().contains(QStringLiteral("nothing was written")))
                << e.message().toStdString();
        }
        EXPECT_TRUE(bytesOf(store) == torn);
        EXPECT_TRUE(bytesOf(journal) == hot);
    };
    jet::StoreOptions quiet;
    quiet.notice = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    expectRefused([&] { jet::StoreReading reading(store, quiet); }, "a reader");
    expectRefused([&] { jet::PageChange pages(store, kPlanPageSize, quiet); }, "a change");
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x20);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedJournal,
    ::testing::Values(
        Mismatch{"CutShort", "it is cut short",
                 [](QByteArray&, QByteArray& j, const QByteArray&) { j.chop(j.size() / 2); }},
        Mismatch{"CutInItsHeader", "it is cut short",
                 [](QByteArray&, QByteArray& j, const QByteArray&) { j.truncate(40); }},
        Mismatch{"Empty", "it is cut short",
                 [](QByteArray&, QByteArray& j, const QByteArray&) { j.clear(); }},
        Mismatch{"NotOurs", "it is not a journal of this program",
                 [](QByteArray&, QByteArray& j, const QByteArray&) {
                     j.replace(0, 8, "PK\x03\x04\x14\x00\x00\x00");
                 }},
        Mismatch{"ItsLengthDamaged", "its header is damaged",
                 [](QByteArray&, QByteArray& j, const QByteArray&) { j = flipped(j, 25); }},
        Mismatch{
            "APageDamaged", "a page it holds is damaged",
            [](QByteArray&, QByteArray& j, const QByteArray&) { j = flipped(j, 72 + 8 + 100); }},
        Mismatch{"BytesPastItsPages", "it holds more than its pages",
                 [](QByteArray&, QByteArray& j, const QByteArray&) { j += "x"; }},
        Mismatch{"AnotherStores", "written for another store",
                 [](QByteArray&, QByteArray& j, const QByteArray& foreign) { j = foreign; }},
        Mismatch{"TheStoreChangedSince", "the store was changed since",
                 [](QByteArray& s, QByteArray&, const QByteArray&) {
                     s = flipped(s, 5 * kPlanPageSize + 7);  // a page the change leaves alone
                 }},
        Mismatch{
            "TheStoreCutShort", "bytes long",
            [](QByteArray& s, QByteArray&, const QByteArray&) { s.truncate(4 * kPlanPageSize); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageChangeTest, AJournalOfOtherPagesIsRefusedByAChange) {
    leaveHot();
    const QByteArray torn = bytesOf(store), hot = bytesOf(journal);
    try {
        jet::PageChange pages(store, 4096);
        ADD_FAILURE() << "opened";
    } catch (const StoreChangeError& e) {
        EXPECT_EQ(e.cause(), Cause::Journal);
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("its pages are of 2048 bytes, the "
                                                "store's of 4096")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(bytesOf(store) == torn);
    EXPECT_TRUE(bytesOf(journal) == hot);
}

// ---- read-only ----------------------------------------------------------------

TEST_F(PageChangeTest, AReadOnlyStoreWithAHotJournalIsRefused) {
    leaveHot();
    const QByteArray torn = bytesOf(store), hot = bytesOf(journal);
    struct ReadOnly {
        const char* what;
        std::function<bool(bool)> set;  // read-only (true) or not
        const char* told;
    };
    std::vector<ReadOnly> cases;
#ifdef Q_OS_WIN
    cases.push_back({"the store",
                     [&](bool on) {
                         return setFileAttributes(
                             store, on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
                     },
                     "the file is read-only"});
#else
    // Judged by the mode bits, which do not stop root.
    const auto mode = [](const QString& name, mode_t m) {
        return ::chmod(QFile::encodeName(name).constData(), m) == 0;
    };
    cases.push_back({"the store", [&](bool on) { return mode(store, on ? 0444 : 0644); },
                     "the file is read-only"});
    cases.push_back(
        {"its folder", [&](bool on) { return mode(folder, on ? 0555 : 0755); }, "is read-only"});
#endif
    for (const ReadOnly& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.set(true));
        try {
            jet::StoreReading reading(store);
            ADD_FAILURE() << "opened";
        } catch (const StoreChangeError& e) {
            EXPECT_EQ(e.cause(), Cause::ReadOnly);
            EXPECT_TRUE(e.message().contains(shownName(journal)) &&
                        e.message().contains(QLatin1String(c.told)))
                << e.message().toStdString();
        }
        try {
            jet::PageChange pages(store, kPlanPageSize);
            ADD_FAILURE() << "a change opened";
        } catch (const StoreChangeError& e) {
            EXPECT_EQ(e.cause(), Cause::ReadOnly);
            EXPECT_TRUE(e.message().contains(QLatin1String(c.told))) << e.message().toStdString();
        }
        ASSERT_TRUE(c.set(false));
        EXPECT_TRUE(bytesOf(store) == torn);
        EXPECT_TRUE(bytesOf(journal) == hot);
    }
    // Writable again, it is rolled back.
    QString told;
    jet::StoreOptions options;
    options.notice = [&](const QString& text) { told += text; };
    { jet::StoreReading reading(store, options); }
    EXPECT_TRUE(told.contains(QStringLiteral("rolled back"))) << told.toStdString();
    EXPECT_TRUE(bytesOf(store) == seededStore(6, 'O'));
}

// ---- in this process ------------------------------------------------------------

TEST_F(PageChangeTest, ACommitThatFailsAtAnyStepLeavesTheStoreAsItWas) {
    const ChangePlan& plan = changePlans().front();
    const QByteArray before = seededStore(plan.pages, 'O');
    const QByteArray after = plannedResult(plan, before);
    for (int failAt = 1;; ++failAt) {
        put(store, before);
        int steps = 0;
        QString failedStep;
        jet::StoreOptions options;
        options.beforeStep = [&](const QString& step) {
            if (++steps != failAt) return;
            failedStep = step;
            throw std::runtime_error("a failure made by the test");
        };
        try {
            jet::PageChange pages(store, kPlanPageSize, options);
            applyPlan(pages, plan);
            pages.commit();
        } catch (const StoreChangeError& e) {
            SCOPED_TRACE(failedStep.toStdString());
            EXPECT_EQ(e.cause(), Cause::System);
            EXPECT_TRUE(e.message().contains(QStringLiteral("a failure made by the test")))
                << e.message().toStdString();
            // Past the journal's removal the change is whole, and said to be.
            const bool written = e.message().contains(QStringLiteral("is written"));
            EXPECT_TRUE(bytesOf(store) == (written ? after : before));
            EXPECT_EQ(written, failedStep == QStringLiteral("sync the folder") && steps > 4);
            EXPECT_EQ(listing(), QStringList({"Stervan.mdb"}));
            continue;
        }
        EXPECT_TRUE(failedStep.isEmpty());
        EXPECT_TRUE(bytesOf(store) == after);
        EXPECT_EQ(failAt, 15);  // every one of its 14 steps failed once
        break;
    }
}

TEST_F(PageChangeTest, AChangeShowsItsPagesAndWritesNothingUncommitted) {
    const QByteArray before = seededStore(6, 'O');
    put(store, before);
    {
        jet::PageChange pages(store, kPlanPageSize);
        EXPECT_EQ(pages.length(), before.size());
        pages.writePage(2, plannedPage(2));
        pages.setLength(8 * kPlanPageSize);
        EXPECT_TRUE(pages.readPage(2) == plannedPage(2));
        EXPECT_TRUE(pages.readPage(3) == seededPage(3, 'O'));
        EXPECT_TRUE(pages.readPage(7) == QByteArray(kPlanPageSize, '\0'));
        EXPECT_THROW(pages.writePage(8, plannedPage(8)), std::out_of_range);
        EXPECT_THROW(pages.writePage(1, QByteArray(100, 'x')), std::invalid_argument);
        pages.setLength(2 * kPlanPageSize);  // page 2 dropped with the pages past it
        EXPECT_THROW(pages.readPage(2), std::out_of_range);
    }
    EXPECT_TRUE(bytesOf(store) == before);
    EXPECT_EQ(listing(), QStringList({"Stervan.mdb"}));
    // Pages cut off and taken back in one change are new pages, zeros.
    {
        jet::PageChange pages(store, kPlanPageSize);
        pages.setLength(2 * kPlanPageSize);
        pages.setLength(4 * kPlanPageSize);
        EXPECT_TRUE(pages.readPage(3) == QByteArray(kPlanPageSize, '\0'));
        pages.commit();
    }
    EXPECT_TRUE(bytesOf(store) ==
                before.first(2 * kPlanPageSize) + QByteArray(2 * kPlanPageSize, '\0'));
}

TEST_F(PageChangeTest, OneChangeAtATimeEvenInOneProcessAndReadersMeanwhile) {
    put(store, seededStore(6, 'O'));
    jet::PageChange first(store, kPlanPageSize);
    first.writePage(0, plannedPage(0));
    jet::StoreOptions shortWait;
    shortWait.waitMs = 50;
    try {
        jet::PageChange second(store, kPlanPageSize, shortWait);
        ADD_FAILURE() << "a second change opened";
    } catch (const StoreChangeError& e) {
        EXPECT_EQ(e.cause(), Cause::Busy);
    }
    // Not yet committed: readers read the store as it is.
    { jet::StoreReading reading(store, shortWait); }
    first.commit();
    EXPECT_TRUE(bytesOf(store).first(kPlanPageSize) == plannedPage(0));
    jet::PageChange third(store, kPlanPageSize, shortWait);
}

}  // namespace
}  // namespace stervan::testing

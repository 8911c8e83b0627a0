// I/O errors inside SQLite: the Nth read, write, sync, lock or delete of a
// save, of a first-run import and of the back-up copy fails, for N = 1, 2, ...
// until the operation runs with no fault left to fire. After every failure the
// program reported it (never a success), the store passes integrity_check once
// the next start has opened it, and it holds the old content or the new one,
// never a mix.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <functional>

#include "FaultFixture.h"
#include "FaultVfs.h"
#include "FaultWindow.h"
#include "platform/DBEngine.h"
#include "platform/Database.h"
#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/Recordset.h"
#include "store/BackupCopy.h"

namespace stervan::testing {
namespace {

using Op = FaultVfs::Op;

// Far more calls of any kind than one of these operations makes: a loop that
// gets here has stopped finding its end.
constexpr int kMaxN = 2000;

const QString kSaved = QStringLiteral("New model path successfully saved.");

struct IoFault {
    const char* name;
    Op op;
    int code;
    bool persist;  // every later call of the kind fails too, as on a dead disk
};

void PrintTo(const IoFault& f, std::ostream* os) { *os << f.name; }

const IoFault kFaults[] = {
    {"ReadOnce", Op::Read, SQLITE_IOERR_READ, false},
    {"ReadFromThenOn", Op::Read, SQLITE_IOERR_READ, true},
    {"WriteOnce", Op::Write, SQLITE_IOERR_WRITE, false},
    {"WriteFromThenOn", Op::Write, SQLITE_IOERR_WRITE, true},
    {"DiskFull", Op::Write, SQLITE_FULL, true},
    {"SyncOnce", Op::Sync, SQLITE_IOERR_FSYNC, false},
    {"SyncFromThenOn", Op::Sync, SQLITE_IOERR_FSYNC, true},
    {"LockOnce", Op::Lock, SQLITE_IOERR_LOCK, false},
    {"LockFromThenOn", Op::Lock, SQLITE_IOERR_LOCK, true},
    {"LockBusyOnce", Op::Lock, SQLITE_BUSY, false},
    {"DeleteOnce", Op::Delete, SQLITE_IOERR_DELETE, false},
    {"DeleteFromThenOn", Op::Delete, SQLITE_IOERR_DELETE, true},
};

std::string caseName(const ::testing::TestParamInfo<IoFault>& info) { return info.param.name; }

// What one run with the fault armed at N showed.
struct RunOutcome {
    bool fired = false;
    bool failed = false;   // the operation reported a failure
    bool changed = false;  // the store (the default copy) holds the new content
    bool damaged = false;  // lost or damaged anything (the test fails as well)
};

// Runs `once` with N = 1, 2, ... until a run in which the fault did not fire,
// then adds the figures to the tally. Returns how many runs had it fire.
int loopOverN(const IoFault& fault, const QString& operation,
              const std::function<RunOutcome(int n)>& once) {
    int injected = 0, damaged = 0, keptOld = 0, failedNew = 0, succeeded = 0;
    for (int n = 1;; ++n) {
        if (n > kMaxN) {
            ADD_FAILURE() << "the fault still fires at N = " << n;
            break;
        }
        SCOPED_TRACE(::testing::Message() << "the fault armed at call " << n);
        const RunOutcome run = once(n);
        if (::testing::Test::HasFatalFailure()) break;
        if (!run.fired) break;
        ++injected;
        damaged += run.damaged ? 1 : 0;
        keptOld += run.failed && !run.changed ? 1 : 0;
        failedNew += run.failed && run.changed ? 1 : 0;
        succeeded += run.failed ? 0 : 1;
    }
    const QString kind = QStringLiteral("%1 failing inside SQLite during %2")
                             .arg(FaultVfs::opName(fault.op), operation);
    tally(kind, injected, damaged);
    std::printf(
        "%s (%s): %d faults fired; reported with the old content kept %d, reported with "
        "the new content in place %d, got past the fault %d; lost or damaged anything "
        "%d\n",
        qPrintable(kind), fault.name, injected, keptOld, failedNew, succeeded, damaged);
    return injected;
}

// Every kind of fault fires in each of the operations here: a save and an
// import read, write, sync, lock and delete their journal, and so does the
// back-up copy's rolling back of a hot journal.
void expectFired(const IoFault& fault, int injected) {
    EXPECT_GT(injected, 0) << "the " << FaultVfs::opName(fault.op).toStdString()
                           << " fault never fired: the operation did not go through the layer";
}

// The store's Stervan rows with one path replaced.
std::vector<ModelRow> withPath(std::vector<ModelRow> rows, const QString& name,
                               const QString& path) {
    for (ModelRow& row : rows) {
        if (row.name == Value(name)) row.path = Value(path);
    }
    return rows;
}

// A catalog file of the suite, made with its folder; returns its full name.
QString makeCatalog(const TempSuite& suite, const QString& name) {
    const QString file = QDir(suite.root()).filePath(QStringLiteral("catalogs/") + name);
    QDir().mkpath(QFileInfo(file).path());
    writeFile(file, "catalog");
    return file;
}

// Puts a file back as it was before a run, and `journal` beside it (none when
// empty). False when that failed (the test has failed then).
bool restore(const QString& file, const QByteArray& bytes, const QByteArray& journal = {}) {
    const QString journalFile = file + QStringLiteral("-journal");
    QFile::remove(journalFile);
    const bool done =
        writeFile(file, bytes) && (journal.isEmpty() || writeFile(journalFile, journal));
    EXPECT_TRUE(done) << "cannot put back " << file.toStdString();
    return done;
}

// Long paths, so that a table of some dozens of rows spans several pages.
QString longPath(int i) {
    return QStringLiteral("/catalogs/%1/model-%2.cat").arg(QString(120, u'd')).arg(i);
}

// `count` models named `prefix` and two digits, with long paths, spread over
// `groups` groups in turn; Index from `firstIndex` on.
std::vector<ModelRow> someModels(int count, const QString& prefix, int groups, int firstIndex = 1) {
    std::vector<ModelRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({Value(firstIndex + i),
                        Value(prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))),
                        Value(longPath(firstIndex + i)), Value(i % groups)});
    }
    return rows;
}

// The store as the next start finds it, against its rows before the run and
// the rows the operation makes.
struct StoreState {
    bool opens = false;  // the next start opens it (a journal left is rolled back)
    bool whole = false;  // integrity_check passes
    bool isOld = false;
    bool isNew = false;
    bool sound() const { return opens && whole && (isOld || isNew); }
};

StoreState judgeStore(const QString& store, const std::vector<ModelRow>& oldRows,
                      const std::vector<ModelRow>& newRows) {
    StoreState state;
    const QString settled = settle(store);
    EXPECT_EQ(settled, QString()) << "the next start cannot open the store";
    const QString integrity = integrityCheck(store);
    EXPECT_EQ(integrity, "ok");
    const std::vector<ModelRow> rows = readModels(store);
    state.opens = settled.isEmpty();
    state.whole = integrity == QLatin1String("ok");
    state.isOld = rows == oldRows;
    state.isNew = rows == newRows;
    EXPECT_TRUE(state.isOld || state.isNew) << "the store holds neither the old rows nor the new";
    return state;
}

// A suite with the layer installed, for one operation under one kind of fault.
class IoErrorTest : public ::testing::TestWithParam<IoFault> {
protected:
    void SetUp() override {
        FaultVfs::install();
        ASSERT_TRUE(suite.isValid());
    }

    const IoFault& fault() const { return GetParam(); }

    TempSuite suite;
    const QString store = suite.storeFile();
};

// ---- A save through the window. ----

class IoErrorSave : public IoErrorTest {};

TEST_P(IoErrorSave, IsReportedAndLeavesTheOldPathOrTheNew) {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    spec.models = someModels(40, QStringLiteral("m"), 2);
    buildStore(store, spec);
    const QByteArray storeBytes = fileBytes(store);
    const std::vector<ModelRow> oldRows = readModels(store);
    const std::vector<GroupRow> groups = readGroups(store);
    const QString catalog = makeCatalog(suite, QStringLiteral("new.cat"));
    // Group 0 lists m00, m02, ...: row 3 is m06.
    const std::vector<ModelRow> newRows = withPath(oldRows, QStringLiteral("m06"), catalog);

    const int injected = loopOverN(fault(), QStringLiteral("a save"), [&](int n) {
        RunOutcome run;
        if (!restore(store, storeBytes)) return run;
        FaultWindow window(suite.appFolder());
        EXPECT_TRUE(window.start());
        EXPECT_TRUE(window.chooseGroup(0));
        EXPECT_TRUE(window.chooseModel(3));
        bool saved = false;
        {
            ArmedFault armed(fault().op, n, fault().code, fault().persist);
            saved = window.save(catalog);
            run.fired = FaultVfs::fired();
        }
        const QString error = window.runTimeError();
        const bool toldSaved =
            window.fake.messages.size() == 1 && window.fake.messages[0].prompt == kSaved;
        // A full disk is told in a box, with the edit kept to be saved again.
        const bool keptForAnotherSave =
            window.form->SaveCmd->isEnabled() && window.form->pathChangedValue();
        // After a run-time error the program ends where it is.
        window.form.reset();

        const StoreState state = judgeStore(store, oldRows, newRows);
        const bool isNew = state.isNew;
        EXPECT_EQ(readGroups(store), groups);
        EXPECT_EQ(readFlags(store), std::vector<Value>{Value(0)});
        if (saved) {
            EXPECT_TRUE(toldSaved);
            EXPECT_TRUE(isNew) << "the save was told as a success but is not in the store";
        } else if (fault().code == SQLITE_FULL && error.isEmpty()) {
            EXPECT_EQ(window.fake.messages.size(), 1u);
            const QString told =
                window.fake.messages.empty() ? QString() : window.fake.messages[0].prompt;
            EXPECT_TRUE(told.startsWith(QStringLiteral("The path was not saved: ")) &&
                        told.contains(QStringLiteral("full")))
                << told.toStdString();
            EXPECT_EQ(unreadableBecause(told, store), QString()) << told.toStdString();
            EXPECT_TRUE(keptForAnotherSave);
            EXPECT_FALSE(isNew) << "a save told as refused is in the store";
        } else {
            EXPECT_EQ(unreadableBecause(error, store), QString()) << error.toStdString();
            EXPECT_TRUE(window.fake.messages.empty()) << "a message was shown besides the report";
        }
        if (!run.fired) {
            EXPECT_TRUE(saved && isNew) << "the save failed with no fault";
        }
        run.failed = !saved;
        run.changed = isNew;
        run.damaged = !state.sound() || (toldSaved && !isNew);
        return run;
    });
    expectFired(fault(), injected);
}

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorSave, ::testing::ValuesIn(kFaults), caseName);

// The failure of a write names the kind of I/O that failed: SQLite's primary
// code is the same for a failed write and a failed sync, the extended code is
// not.
class IoErrorCodes : public IoErrorTest {};

TEST_P(IoErrorCodes, AFailedWriteKeepsBothResultCodes) {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}};
    spec.models = someModels(4, QStringLiteral("m"), 1);
    buildStore(store, spec);
    const auto db = DBEngine::instance().OpenDatabase(store);
    const auto rs = db->OpenRecordset(QStringLiteral("select path from Stervan where district=0"));
    rs->Edit();
    rs->Fields(0) = Value(QStringLiteral("new.cat"));
    ArmedFault armed(fault().op, 1, fault().code, fault().persist);
    try {
        rs->Update();
        if (FaultVfs::fired()) ADD_FAILURE() << "the write did not fail";
    } catch (const DbError& e) {
        EXPECT_TRUE(FaultVfs::fired());
        EXPECT_EQ(e.code(), fault().code & 0xff) << e.message().toStdString();
        EXPECT_EQ(e.extendedCode(), fault().code) << e.message().toStdString();
    }
}

// The faults a write meets (a read of pages already read, and a busy lock,
// which is waited for, are not among them).
const IoFault kWriteFaults[] = {
    {"WriteOnce", Op::Write, SQLITE_IOERR_WRITE, false},
    {"DiskFull", Op::Write, SQLITE_FULL, true},
    {"SyncOnce", Op::Sync, SQLITE_IOERR_FSYNC, false},
    {"LockOnce", Op::Lock, SQLITE_IOERR_LOCK, false},
    {"DeleteOnce", Op::Delete, SQLITE_IOERR_DELETE, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorCodes, ::testing::ValuesIn(kWriteFaults), caseName);

// ---- A first-run import at the start. ----

class IoErrorImport : public IoErrorTest {};

TEST_P(IoErrorImport, IsReportedAndLeavesTheOldModelsOrTheDefaultCopys) {
    const QString defaultCopy = suite.defaultCopyFile();
    StoreSpec old;
    old.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    old.models = someModels(12, QStringLiteral("old "), 2);
    old.flags = {Value(-1)};
    buildStore(store, old);
    // More rows than the store has, over more pages, Nulls among them.
    StoreSpec copy;
    copy.groups = {{Value(1), Value("Other")}};
    copy.models = someModels(60, QStringLiteral("new "), 3, 100);
    for (size_t i = 0; i < copy.models.size(); i += 9) copy.models[i].path = Value();
    buildStore(defaultCopy, copy);
    const QByteArray storeBytes = fileBytes(store);
    const QByteArray copyBytes = fileBytes(defaultCopy);
    const std::vector<ModelRow> oldRows = readModels(store);
    const std::vector<ModelRow> copyRows = readModels(defaultCopy);
    const std::vector<GroupRow> groups = readGroups(store);

    const int injected = loopOverN(fault(), QStringLiteral("a first-run import"), [&](int n) {
        RunOutcome run;
        if (!restore(store, storeBytes)) return run;
        FaultWindow window(suite.appFolder());
        bool started = false;
        {
            ArmedFault armed(fault().op, n, fault().code, fault().persist);
            started = window.start();
            run.fired = FaultVfs::fired();
        }
        const QString error = window.runTimeError();
        window.form.reset();

        const StoreState state = judgeStore(store, oldRows, copyRows);
        const bool isOld = state.isOld, isNew = state.isNew;
        const std::vector<Value> flags = readFlags(store);
        EXPECT_EQ(readGroups(store), groups);
        EXPECT_EQ(fileBytes(defaultCopy), copyBytes) << "the import wrote to the default copy";
        // A set flag stays only with the old models: the import never ran.
        EXPECT_TRUE(flags == std::vector<Value>{Value(0)} ||
                    (isOld && flags == std::vector<Value>{Value(-1)}))
            << "the flag was neither cleared nor left with the old models";
        if (started) {
            EXPECT_EQ(error, QString());
            EXPECT_TRUE(isNew) << "the start completed but the import is not in the store";
        } else {
            EXPECT_TRUE(unreadableBecause(error, store).isEmpty() ||
                        unreadableBecause(error, defaultCopy).isEmpty())
                << error.toStdString();
        }
        EXPECT_TRUE(window.fake.messages.empty());
        if (!run.fired) {
            EXPECT_TRUE(started && isNew) << "the import failed with no fault";
        }
        run.failed = !started;
        run.changed = isNew;
        run.damaged = !state.sound() || (started && !isNew) || fileBytes(defaultCopy) != copyBytes;
        return run;
    });
    expectFired(fault(), injected);
}

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorImport, ::testing::ValuesIn(kFaults), caseName);

// ---- The back-up copy, of a store that a writer which died left with a hot
// journal: the copy's own connection rolls it back (reads, writes, syncs and
// the journal's delete), copies the store's bytes and checks the copy (reads).

// Makes `store` a store whose journal is hot: a transaction that had written
// some of its pages into the file when its writer stopped. `scratch` is where
// the transaction runs; it ends rolled back, holding the committed rows.
void makeHotJournal(const QString& scratch, const QString& store) {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}};
    spec.models = someModels(12, QStringLiteral("m"), 1);
    buildStore(scratch, spec);
    // Small pages, so that a few dozen rows fill enough of them to spill.
    execSql(scratch, QStringLiteral("PRAGMA page_size = 512; VACUUM"));
    leaveHotJournal(scratch, store);
}

class IoErrorBackupCopy : public IoErrorTest {};

TEST_P(IoErrorBackupCopy, LeavesTheOldDefaultCopyOrTheStoreAndNoTemporaryFile) {
    const QString target = suite.defaultCopyFile();
    const QString scratch = QDir(suite.root()).filePath(QStringLiteral("scratch.mdb"));
    makeHotJournal(scratch, store);
    if (HasFatalFailure()) return;
    const QByteArray tornBytes = fileBytes(store);
    const QByteArray journalBytes = fileBytes(store + QStringLiteral("-journal"));
    const std::vector<ModelRow> committedRows = readModels(scratch);
    StoreSpec oldSpec;
    oldSpec.groups = {{Value(1), Value("One")}};
    oldSpec.models = {{Value(1), Value("old"), Value("old.cat"), Value(0)}};
    buildStore(target, oldSpec);
    const QByteArray oldBytes = fileBytes(target);

    const int injected = loopOverN(fault(), QStringLiteral("the back-up copy"), [&](int n) {
        RunOutcome run;
        if (!restore(store, tornBytes, journalBytes) || !restore(target, oldBytes)) return run;
        QString error;
        bool copied = false;
        {
            ArmedFault armed(fault().op, n, fault().code, fault().persist);
            try {
                store::backupCopy(store, target);
                copied = true;
            } catch (const store::BackupError& e) {
                error = e.message();
            }
            run.fired = FaultVfs::fired();
        }
        EXPECT_EQ(strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb")), QStringList())
            << "a temporary file was left beside the default copy";
        const QString settled = settle(store);
        EXPECT_EQ(settled, QString());
        EXPECT_EQ(readModels(store), committedRows) << "the store lost its committed rows";
        const QByteArray now = fileBytes(target);
        const QString integrity = integrityCheck(target);
        EXPECT_EQ(integrity, "ok");
        if (copied) {
            EXPECT_EQ(now, fileBytes(store)) << "the default copy is not the store";
            EXPECT_EQ(readModels(target), committedRows);
        } else {
            EXPECT_EQ(now, oldBytes) << "a failed copy changed the default copy";
            EXPECT_TRUE(unreadableBecause(error, store).isEmpty() ||
                        unreadableBecause(error, target).isEmpty())
                << error.toStdString();
        }
        if (!run.fired) {
            EXPECT_TRUE(copied) << "the copy failed with no fault: " << error.toStdString();
        }
        run.failed = !copied;
        run.changed = now != oldBytes;
        run.damaged = integrity != QLatin1String("ok") || (copied && now != fileBytes(store)) ||
                      (!copied && now != oldBytes) || !settled.isEmpty() ||
                      readModels(store) != committedRows;
        return run;
    });
    expectFired(fault(), injected);
}

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorBackupCopy, ::testing::ValuesIn(kFaults), caseName);

}  // namespace
}  // namespace stervan::testing

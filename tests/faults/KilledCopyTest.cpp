// The back-up copy killed at a random moment, many times: the default copy is
// always either the old one or the store, byte for byte, and a whole database;
// a temporary file the killed copy left is removed by the next copy. Also with
// a journal, left by a program that died while writing, beside the old copy:
// whenever the kill lands, an ordinary open finds the old copy's committed
// rows or the store's, never the journal applied to the new copy. And a
// journal that a live program still uses stops the copy and stays.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "store/BackupCopy.h"
#include "tests/support/ShortLockWait.h"
#include "tests/support/TestSeed.h"

namespace stervan::testing {
namespace {

constexpr int kRuns = 50;
// A busy machine can make many kills miss the copy: the loop then goes on,
// up to this many runs, until enough of them have landed in it.
constexpr int kMaxRuns = 4 * kRuns;

// Whether the process has a file of `folder` open: the copy's temporary file
// (which may have no name yet) is open from its creation until the rename.
// Asked of a stopped process, so that the answer holds at the moment of the
// kill that follows.
bool writesInto(pid_t pid, const QString& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[4096];
        const std::string link = fds + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n > 0 && QByteArray(target, n).startsWith(prefix)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Steps a stopped child forward a little at a time until `reached` holds:
// true when it is stopped there, false when it ended first.
template <typename Reached>
bool stepUntil(ChildProcess& child, Reached reached) {
    for (;;) {
        if (reached()) return true;
        child.resume();
        ::usleep(200);
        if (!child.stop()) return false;
    }
}

// The inode of `file`, 0 when it is not there.
ino_t inodeOf(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

constexpr int kStoreMegabytes = 24;

// What lies beside the old default copy at every run.
struct KillCase {
    const char* name;
    bool hotJournal;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledCopy : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledCopy, DefaultCopyIsAlwaysOldOrNewAndWhole) {
    const bool hotJournal = GetParam().hotJournal;
    TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    const QString store = suite.storeFile();
    const QString target = suite.defaultCopyFile();
    const QString journal = target + QStringLiteral("-journal");
    buildLargeStore(store, kStoreMegabytes);
    // The old copy: its committed bytes, and with a hot journal the bytes a
    // writer that died left, its journal beside them.
    const QString scratch = QDir(suite.root()).filePath(QStringLiteral("old.mdb"));
    if (hotJournal) {
        // Enough rows that the unfinished change spills pages into the file.
        buildLargeStore(scratch, 1);
    } else {
        StoreSpec old;
        old.groups = {{1, "One"}};
        old.models = {{1, "old", "old.cat", 0}};
        buildStore(scratch, old);
    }
    const QByteArray oldBytes = fileBytes(scratch);
    QByteArray tornBytes = oldBytes;
    QByteArray journalBytes;
    if (hotJournal) {
        leaveHotJournal(scratch, target);
        ASSERT_FALSE(HasFatalFailure());
        tornBytes = fileBytes(target);
        journalBytes = fileBytes(journal);
    }
    const std::vector<ModelRow> oldRows = readModels(scratch);
    const std::vector<ModelRow> storeRows = readModels(store);
    const QByteArray storeBytes = fileBytes(store);
    const auto layOut = [&] {
        QFile::remove(journal);
        return writeFile(target, tornBytes) && (!hotJournal || writeFile(journal, journalBytes));
    };

    // How long a whole close takes here, measured in the helper itself (a
    // sanitizer build is slower), with what lies beside the old copy: the
    // kills are spread over that time and a little past it. The middle one of
    // three, since a first copy or a moment of a busy machine takes longer.
    // The freshly built files go to disk first: their write-back would slow
    // the measured copies' syncs, not the later ones'.
    ::sync();
    std::vector<qint64> measuredMicros;
    for (int measured = 0; measured < 3; ++measured) {
        ASSERT_TRUE(layOut());
        ChildProcess child;
        ASSERT_TRUE(child.start(helperProgram(), {QStringLiteral("copy"), store, target}))
            << child.error().toStdString();
        ASSERT_EQ(child.readLine(30000), "go");
        QElapsedTimer timer;
        timer.start();
        const int status = child.wait(60000);
        measuredMicros.push_back(timer.nsecsElapsed() / 1000);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(fileBytes(target), storeBytes);
    }

    std::sort(measuredMicros.begin(), measuredMicros.end());
    const qint64 copyMicros = measuredMicros[1];

    const unsigned seed = testSeed();
    std::mt19937 random(seed);
    // A busy machine makes the measured copies slower or faster than later
    // ones: a kill that comes after the copy ended on its own narrows the
    // spread, so that the kills keep landing in the copy.
    qint64 spread = copyMicros * 13 / 10;
    int keptOld = 0, replaced = 0, leftTemporary = 0, midCopy = 0, midClose = 0, journalLeft = 0,
        damaged = 0;
    int runs = 0;
    const auto landed = [&] { return hotJournal ? midClose : midCopy; };
    for (; runs < kRuns || ((landed() < kRuns / 4 || replaced == 0) && runs < kMaxRuns); ++runs) {
        SCOPED_TRACE(::testing::Message() << "run " << runs << ", seed " << seed);
        ASSERT_TRUE(layOut());
        const ino_t oldInode = inodeOf(target);
        ChildProcess child;
        ASSERT_TRUE(child.start(helperProgram(), {QStringLiteral("copy"), store, target}));
        // The delay counts from the start of the copy, not of the process.
        ASSERT_EQ(child.readLine(30000), "go");
        ::usleep(useconds_t(std::uniform_int_distribution<qint64>(0, spread)(random)));
        // The child is stopped where the delay ended, so what it was doing
        // then is what the kill interrupts, however long the look takes.
        // When too few kills have landed in the copy by the last planned
        // run, the remaining runs step the child on until it writes, so
        // that the kill surely lands in the middle of the write; when none
        // has come after the rename (the copies ran slower than the measured
        // ones), until the default copy is the new file.
        const auto isWriting = [&] { return writesInto(child.pid(), suite.defaultFolder()); };
        const bool huntWrite = runs >= kRuns && landed() < kRuns / 4;
        const bool huntRename = runs >= kRuns && !huntWrite && replaced == 0;
        bool writing = false;
        if (child.stop()) {
            if (huntWrite) stepUntil(child, isWriting);
            if (huntRename) {
                stepUntil(child, [&] { return inodeOf(target) != oldInode; });
            } else {
                writing = isWriting();
            }
        }
        midCopy += writing ? 1 : 0;
        const int status = child.kill();
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the copy failed on its own";
        midClose += WIFSIGNALED(status) ? 1 : 0;
        if (!WIFSIGNALED(status)) spread = std::max<qint64>(spread * 8 / 10, 1000);

        journalLeft += QFileInfo::exists(journal) ? 1 : 0;
        // What the next reader finds: an ordinary open rolls back a journal
        // still there, then the file is judged.
        const QString settled = settle(target);
        EXPECT_EQ(settled, QString());
        const QByteArray now = fileBytes(target);
        const bool whole = now == oldBytes || now == storeBytes;
        const QString integrity = integrityCheck(target);
        const std::vector<ModelRow> rows = readModels(target);
        const bool rowsWhole = rows == (now == oldBytes ? oldRows : storeRows);
        EXPECT_TRUE(whole) << "the default copy is neither old nor new: " << now.size() << " bytes";
        EXPECT_EQ(integrity, "ok");
        EXPECT_TRUE(rowsWhole) << "the default copy's rows are neither the old nor the new";
        EXPECT_FALSE(QFileInfo::exists(journal)) << "a journal stayed beside the default copy";
        if (!whole || integrity != QLatin1String("ok") || !rowsWhole || !settled.isEmpty()) {
            ++damaged;
        }
        (now == oldBytes ? keptOld : replaced)++;

        const QStringList left = strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb"));
        if (!left.isEmpty()) {
            ++leftTemporary;
            // The next copy clears what the killed one left, and succeeds.
            store::backupCopy(store, target);
            EXPECT_EQ(strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb")),
                      QStringList())
                << "left before: " << left.join(", ").toStdString();
            EXPECT_EQ(fileBytes(target), storeBytes);
        }
    }
    tally(hotJournal ? QStringLiteral("kill during the back-up copy, hot journal beside")
                     : QStringLiteral("kill during the back-up copy"),
          runs, damaged);
    std::printf(
        "killed copies (%d runs, %d MB, a copy takes %lld us): %d killed while writing the "
        "temporary file, %d kept the old default copy, %d the new one, %d left a "
        "temporary file, %d killed before the close ended, %d left the journal to the next "
        "reader\n",
        runs, kStoreMegabytes, static_cast<long long>(copyMicros), midCopy, keptOld, replaced,
        leftTemporary, midClose, journalLeft);
    // The kills must land in the copy itself, not only before or after it;
    // with a journal beside the old copy, in the copy or the journal's
    // handling after it.
    if (hotJournal) {
        EXPECT_GE(midClose, kRuns / 4) << "too few kills landed while the close ran";
    } else {
        EXPECT_GE(midCopy, kRuns / 4) << "too few kills landed while the copy was written";
    }
    EXPECT_GE(replaced, 1) << "no killed copy got as far as the rename";
}

INSTANTIATE_TEST_SUITE_P(Beside, KilledCopy,
                         ::testing::Values(KillCase{"Nothing", false},
                                           KillCase{"HotJournal", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that is writing to the old default copy (it holds its lock, its
// journal beside it) is waited for, then the copy fails saying so: the
// journal that program still needs stays, and the old copy with it.
TEST(LiveJournal, StopsTheCopyAndStays) {
    // The writer holds its lock through the case: sat out in a short wait.
    const ShortLockWait shortWait;
    TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    const QString store = suite.storeFile();
    const QString target = suite.defaultCopyFile();
    buildLargeStore(store, 1);
    buildLargeStore(target, 1);
    execSql(target, QStringLiteral("UPDATE Stervan SET Path = 'old ' || Path"));
    LockHolder writer;
    ASSERT_EQ(writer.take(target, QStringLiteral("journal")), QString());
    const QString journal = target + QStringLiteral("-journal");
    ASSERT_TRUE(QFileInfo::exists(journal));
    const QByteArray oldBytes = fileBytes(target);
    const QByteArray journalBytes = fileBytes(journal);

    QString error;
    QElapsedTimer waited;
    waited.start();
    try {
        store::backupCopy(store, target);
    } catch (const store::BackupError& e) {
        error = e.message();
    }
    const qint64 waitedMs = waited.elapsed();
    EXPECT_TRUE(error.contains(QLatin1String("in use by another program"))) << error.toStdString();
    EXPECT_EQ(unreadableBecause(error, target), QString()) << error.toStdString();
    EXPECT_GE(waitedMs, ShortLockWait::kMs) << "the lock was not waited for";
    const bool kept = fileBytes(journal) == journalBytes && fileBytes(target) == oldBytes;
    EXPECT_EQ(fileBytes(journal), journalBytes);
    EXPECT_EQ(fileBytes(target), oldBytes);
    EXPECT_EQ(strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb")),
              QStringList{QStringLiteral("Default.mdb-journal")});
    EXPECT_TRUE(writer.release());
    tally(QStringLiteral("journal in use beside the default copy"), 1, kept ? 0 : 1);
}

}  // namespace
}  // namespace stervan::testing

// The back-up copy killed at a random moment, many times: the default copy is
// always either the old one or the store, byte for byte, and a whole database;
// a temporary file the killed copy left is removed by the next copy.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <random>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "store/BackupCopy.h"
#include "tests/support/TestSeed.h"

namespace stervan::testing {
namespace {

constexpr int kRuns = 50;

// Whether the process has a file of `folder` open: the copy's temporary file
// (which may have no name yet) is open from its creation until the rename.
bool writesInto(pid_t pid, const QString& folder) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const QByteArray link = QFile::encodeName(fds + u'/' + fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QFile::decodeName(QByteArray(target, n)).startsWith(prefix)) return true;
    }
    return false;
}
constexpr int kStoreMegabytes = 24;

TEST(KilledCopy, DefaultCopyIsAlwaysOldOrNewAndWhole) {
    TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    const QString store = suite.storeFile();
    const QString target = suite.defaultCopyFile();
    buildLargeStore(store, kStoreMegabytes);
    StoreSpec old;
    old.groups = {{1, "One"}};
    old.models = {{1, "old", "old.cat", 0}};
    buildStore(target, old);
    const QByteArray oldBytes = fileBytes(target);
    const QByteArray storeBytes = fileBytes(store);

    // How long a whole copy takes here, measured in the helper itself (a
    // sanitizer build is slower): the kills are spread over that time and a
    // little past it.
    const QString scratch = QDir(suite.root()).filePath(QStringLiteral("scratch"));
    ASSERT_TRUE(QDir().mkpath(scratch));
    qint64 copyMicros = 0;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start(helperProgram(),
                                {QStringLiteral("copy"), store, scratch + "/Default.mdb"}))
            << child.error().toStdString();
        ASSERT_EQ(child.readLine(30000), "go");
        QElapsedTimer timer;
        timer.start();
        const int status = child.wait(60000);
        copyMicros = timer.nsecsElapsed() / 1000;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const unsigned seed = testSeed();
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delay(0, copyMicros * 13 / 10);
    int keptOld = 0, replaced = 0, leftTemporary = 0, midCopy = 0, damaged = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run << ", seed " << seed);
        ASSERT_TRUE(writeFile(target, oldBytes));
        ChildProcess child;
        ASSERT_TRUE(child.start(helperProgram(), {QStringLiteral("copy"), store, target}));
        // The delay counts from the start of the copy, not of the process.
        ASSERT_EQ(child.readLine(30000), "go");
        ::usleep(useconds_t(delay(random)));
        midCopy += writesInto(child.pid(), suite.defaultFolder()) ? 1 : 0;
        const int status = child.kill();
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the copy failed on its own";

        const QByteArray now = fileBytes(target);
        const bool whole = now == oldBytes || now == storeBytes;
        const QString integrity = integrityCheck(target);
        EXPECT_TRUE(whole) << "the default copy is neither old nor new: " << now.size()
                           << " bytes";
        EXPECT_EQ(integrity, "ok");
        if (!whole || integrity != QLatin1String("ok")) ++damaged;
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
    tally(QStringLiteral("kill during the back-up copy"), kRuns, damaged);
    std::printf("killed copies (%d MB, a copy takes %lld us): %d killed while writing the "
                "temporary file, %d kept the old default copy, %d the new one, %d left a "
                "temporary file\n",
                kStoreMegabytes, static_cast<long long>(copyMicros), midCopy, keptOld, replaced,
                leftTemporary);
    // The kills must land in the copy itself, not only before or after it.
    EXPECT_GE(midCopy, kRuns / 4) << "too few kills landed while the copy was written";
    EXPECT_GE(replaced, 1) << "no killed copy got as far as the rename";
}

}  // namespace
}  // namespace stervan::testing

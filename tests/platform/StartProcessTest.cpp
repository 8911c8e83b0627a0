// The tests' own way to start a child process: a start that fails is tried
// again, a program that never starts still fails.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <thread>

#include "tests/support/StartProcess.h"

namespace stervan::testing {
namespace {

// A copy of this test program that is not there at the first try: it is
// renamed into place while the helper waits to try again.
TEST(StartProcess, AStartThatFailedIsTriedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString suffix =
        QFileInfo(self).suffix().isEmpty() ? QString() : "." + QFileInfo(self).suffix();
    const QString staged = dir.filePath("staged" + suffix);
    const QString program = dir.filePath("later" + suffix);
    ASSERT_TRUE(QFile::copy(self, staged));
    std::thread mover([&] {
        QThread::msleep(100);  // the first try, at once, finds nothing
        QFile::rename(staged, program);
    });
    QProcess process;
    const bool started =
        startProcess(process, program, {"--gtest_list_tests", "--gtest_filter=StartProcess.*"});
    mover.join();
    ASSERT_TRUE(started) << process.errorString().toStdString();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains("AStartThatFailedIsTriedAgain"));
}

TEST(StartProcess, AProgramThatIsNotThereFailsAfterItsTries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(startProcess(process, dir.filePath("none"), {}));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
    EXPECT_GE(timer.elapsed(), 2 * 200) << "it was not tried three times";
}

}  // namespace
}  // namespace stervan::testing

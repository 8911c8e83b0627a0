// The tests' own way to start a child process: a start that fails is tried
// again, a program that never starts still fails.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <vector>

#include "tests/support/StartProcess.h"

namespace stervan::testing {
namespace {

// A copy of this test program that is not there at the first try: it is
// renamed into place once that try has failed, and the second try starts it.
TEST(StartProcess, AStartThatFailedIsTriedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString self = QCoreApplication::applicationFilePath();
    const QString suffix =
        QFileInfo(self).suffix().isEmpty() ? QString() : "." + QFileInfo(self).suffix();
    const QString staged = dir.filePath("staged" + suffix);
    const QString program = dir.filePath("later" + suffix);
    ASSERT_TRUE(QFile::copy(self, staged));
    std::vector<int> failedTries;
    QProcess process;
    const bool started =
        startProcess(process, program, {"--gtest_list_tests", "--gtest_filter=StartProcess.*"},
                     30000, [&](int tries) {
                         failedTries.push_back(tries);
                         ASSERT_TRUE(QFile::rename(staged, program));
                     });
    ASSERT_TRUE(started) << process.errorString().toStdString();
    EXPECT_EQ(failedTries, std::vector<int>{1}) << "the first try did not fail, or was not retried";
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().contains("AStartThatFailedIsTriedAgain"));
}

TEST(StartProcess, AProgramThatIsNotThereFailsAfterItsTries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int> failedTries;
    QProcess process;
    EXPECT_FALSE(startProcess(process, dir.filePath("none"), {}, 30000,
                              [&](int tries) { failedTries.push_back(tries); }));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
    EXPECT_EQ(failedTries, (std::vector<int>{1, 2, 3})) << "it was not tried three times";
}

}  // namespace
}  // namespace stervan::testing

/*
 * Runs a test's child process, repeating only a start that failed outright, with a short pause
 * before each retry.
 */
#include "tests/support/StartProcess.h"

#include <QThread>

#include <cstdio>

namespace stervan::testing {

bool startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                  int timeoutMs, const std::function<void(int triesSoFar)>& afterFailedTry) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        process.start(program, arguments);
        if (process.waitForStarted(timeoutMs)) return true;
        if (afterFailedTry) afterFailedTry(attempt);
        // A start that merely timed out is not FailedToStart, so it ends the loop; a third failure
        // returns before another message or pause.
        if (process.error() != QProcess::FailedToStart || attempt == kAttempts) return false;
        std::fprintf(stderr, "%s did not start (%s); started once more\n", qPrintable(program),
                     qPrintable(process.errorString()));
        QThread::msleep(200);
    }
}

}  // namespace stervan::testing

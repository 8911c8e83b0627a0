#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace stervan::testing {

// Starts `program` in `process` and waits until it runs. Under wine a start
// now and then fails before the program runs at all (QProcess says "Internal
// error"), most often right after another process ended: nothing was done, so
// it is started again, at most three times in all, each retry said on
// standard error. A program that cannot start (missing, not executable, a DLL
// it lacks) fails every time and so still fails its test.
// `afterFailedTry`, when given, is called after each try that did not start,
// with the number of tries made so far (the helper's own tests count them).
bool startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                  int timeoutMs = 30000,
                  const std::function<void(int triesSoFar)>& afterFailedTry = {});

}  // namespace stervan::testing

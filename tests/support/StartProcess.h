#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace stervan::testing {

// Starts `program` in `process` and waits until it runs. Under wine a start
// now and then fails before the program runs at all (QProcess says "Internal
// error"), most often right after another process ended: nothing was done, so
// it is started again, at most three times in all, each retry said on
// standard error. A program that cannot start (missing, not executable, a DLL
// it lacks) fails every time and so still fails its test.
bool startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                  int timeoutMs = 30000);

}  // namespace stervan::testing

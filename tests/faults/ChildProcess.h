#pragma once

#include <sys/types.h>
#include <QString>
#include <QStringList>

namespace stervan::testing {

// A program started by the test, its standard output read line by line through
// a pipe, killed with the test if the test dies. POSIX only.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `arguments`; false (and `error()` says why) when it
    // cannot be started.
    bool start(const QString& program, const QStringList& arguments);

    // The next line the child writes, without its newline; empty text when the
    // child closed its output or `timeoutMs` passed.
    QString readLine(int timeoutMs);

    // SIGKILL, then reaps it. Returns the wait status (the one it ended with
    // when it had ended already).
    int kill();
    // SIGSTOP, and waits until the child has stopped: true when it is stopped
    // there, false when it had ended before (it is then reaped). What it was
    // doing stays as it was until `resume()` or `kill()`.
    bool stop();
    // SIGCONT for a stopped child.
    void resume();
    // Waits for the child to end (at most `timeoutMs`, then kills it). Returns
    // the wait status.
    int wait(int timeoutMs);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const QString& error() const { return error_; }

private:
    pid_t pid_ = -1;
    int endStatus_ = 0;
    int out_ = -1;
    QByteArray pending_;
    QString error_;
};

// The path of the helper program built beside the test (see FaultHelper.cpp).
QString helperProgram();

}  // namespace stervan::testing

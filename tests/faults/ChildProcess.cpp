/*
 * Starts a program with fork and execv, reads its standard output through a pipe, and stops,
 * resumes, kills or reaps it with signals and waitpid. The pid ties the calls together: it is
 * positive from a successful start until waitpid has reported the end, then -1, so no signal goes
 * to a child already reaped. Output read but not yet handed out waits in a buffer between calls.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <cerrno>
#include <cstring>
#include <vector>

namespace stervan::testing {

ChildProcess::~ChildProcess() {
    if (pid_ > 0) kill();
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::start(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> args;
    args.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
    // execv takes pointers into the byte arrays of args, so args is filled first and must outlive
    // argv.
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        // A child must not outlive a test that fails or is stopped.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; one that died before it
        // shows as a changed parent id.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
    pid_ = pid;
    return true;
}

QString ChildProcess::readLine(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // One read may bring several lines: after "a\nb\n" the first call returns a, and the next
        // returns b without polling.
        const qsizetype newline = pending_.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = pending_.left(newline);
            pending_.remove(0, newline + 1);
            return QString::fromLocal8Bit(line);
        }
        // Worked out anew on each pass, so the timeout bounds the whole call, not each poll.
        const qint64 left = timeoutMs - timer.elapsed();
        if (out_ < 0 || left <= 0) return {};
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[256];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return {};
        }
        pending_.append(buffer, n);
    }
}

int ChildProcess::kill() {
    // Without this guard a pid of -1 would make the call below signal every process it may reach.
    if (pid_ <= 0) return endStatus_;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

bool ChildProcess::stop() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGSTOP);
    int status = 0;
    // WUNTRACED makes waitpid report a stop as well as an end; without it this would block until
    // the child ended.
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) return true;
    endStatus_ = status;
    pid_ = -1;
    return false;
}

void ChildProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

int ChildProcess::wait(int timeoutMs) {
    if (pid_ <= 0) return endStatus_;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return status;
        }
        if (timer.elapsed() > timeoutMs) return kill();
        ::usleep(2000);
    }
}

QString helperProgram() { return QStringLiteral(STERVAN_FAULT_HELPER); }

}  // namespace stervan::testing

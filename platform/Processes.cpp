#include "platform/Processes.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <QProcess>

#include <fcntl.h>
#include <io.h>
#include <cstdio>

#include "platform/WindowsApi.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include "platform/FileSystem.h"
#include "platform/SystemNames.h"

namespace stervan {

#ifdef Q_OS_WIN

bool startDetached(const QString& program, const QString& workingFolder, int showMode,
                   QString* reason) {
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(workingFolder);
    process.setCreateProcessArgumentsModifier([showMode](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = static_cast<WORD>(showMode);
    });
    if (process.startDetached()) return true;
    // Qt says only that the process failed to start; the system's own code
    // says why, when it is still there.
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) {
        *reason = QStringLiteral("it is not a Windows program file (system error %1)").arg(error);
    } else {
        *reason = error != 0 ? systemErrorText(error) : process.errorString();
    }
    return false;
}

QString runningProgramFile() { return {}; }

QStringList systemArguments(int, char*[]) { return QCoreApplication::arguments(); }

#else

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

// Started as Qt starts a detached program: a child that starts the program in
// a child of its own and ends, so that the program is nobody's child here and
// leaves no zombie. A pipe closed at the exec tells whether the start failed,
// and why. Only calls a forked child of a threaded process may make are made
// between the fork and the exec.
bool startDetached(const QString& program, const QString& workingFolder, int, QString* reason) {
    const QByteArray file = toSystemName(absoluteName(program));
    const QByteArray folder = toSystemName(workingFolder);
    char* const argv[] = {const_cast<char*>(file.constData()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandChild = ::fork();
        if (grandChild == 0) {
            if (::chdir(folder.constData()) == 0) ::execv(file.constData(), argv);
        }
        if (grandChild != 0) ::_exit(grandChild > 0 ? 0 : 1);
        const int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        static_cast<void>(ignored);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        *reason = systemReason(forkError);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        *reason = systemReason(error);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *reason = QStringLiteral("the process that starts it could not be made");
        return false;
    }
    return true;
}

QString runningProgramFile() {
#ifdef Q_OS_LINUX
    return symLinkTarget(QStringLiteral("/proc/self/exe"));
#else
    return {};
#endif
}

QStringList systemArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << fromSystemName(argv[i]);
    return arguments;
}

#endif

namespace {
bool standardInputClosed = false;
}

void holdClosedStandardInput() {
#ifdef Q_OS_WIN
    standardInputClosed = _fileno(stdin) < 0;
#else
    if (fcntl(0, F_GETFD) != -1 || errno != EBADF) return;
    standardInputClosed = true;
    ::open("/dev/null", O_RDONLY);  // takes the lowest free descriptor: 0
#endif
}

bool openStandardInput(QFile& file, QString* reason) {
    if (standardInputClosed) {
        *reason = QStringLiteral("it is closed (the command was started without one)");
        return false;
    }
#ifdef Q_OS_WIN
    // A CR LF must reach the CSV reader as it was written.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // Through its descriptor: read(2) and the Windows runtime's _read both
    // take the end of a pipe for the end of the input.
    if (file.open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle)) {
        return true;
    }
    *reason = file.errorString();
    return false;
}

}  // namespace stervan

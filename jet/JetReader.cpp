#include "jet/JetReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include "platform/SystemNames.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jet/JetChild.h"

namespace stervan::jet {

namespace {

using detail::Tag;

// More than this from the child is no store's worth of rows.
constexpr qsizetype kMaxOutput = qsizetype{256} << 20;
constexpr qsizetype kMaxErrorText = 2000;

QString shown(const QString& file) { return shownName(file); }

// The process's address space now, so that the child's limit is a margin
// above what it already holds (a sanitizer build reserves terabytes).
rlim_t currentAddressSpace() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long pages = 0;
    const int n = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    return n == 1 ? rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) : 0;
}

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() { closeBoth(); }
    void closeBoth() {
        for (int& f : fd) {
            if (f >= 0) ::close(f);
            f = -1;
        }
    }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

struct ChildOutput {
    QByteArray records;
    QByteArray errors;  // what the library wrote to standard error
    int status = 0;
    bool timedOut = false;
    bool tooLong = false;
};

[[noreturn]] void runChild(const detail::ChildRequest& request, int recordFd, int errorFd,
                           rlim_t memoryLimit, int seconds) {
    ::dup2(errorFd, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
    }
    const rlimit memory{memoryLimit, memoryLimit};
    ::setrlimit(RLIMIT_AS, &memory);
    const rlimit cpu{rlim_t(seconds), rlim_t(seconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int status = detail::readInChild(request, recordFd);
    std::fflush(stderr);
    ::_exit(status);
}

ChildOutput runReader(const detail::ChildRequest& request, const JetRequest& limits) {
    Pipe records;
    Pipe errors;
    if (::pipe2(records.fd, O_CLOEXEC) != 0 || ::pipe2(errors.fd, O_CLOEXEC) != 0) {
        throw JetError(QStringLiteral("Cannot read %1: no pipe to the reader process (%2)")
                           .arg(shown(limits.file), QString::fromLocal8Bit(strerror(errno))));
    }
    const rlim_t memoryLimit = currentAddressSpace() + rlim_t(limits.memoryLimitBytes);
    const int seconds = (limits.timeLimitMs + 999) / 1000;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw JetError(QStringLiteral("Cannot read %1: the reader process cannot start (%2)")
                           .arg(shown(limits.file), QString::fromLocal8Bit(strerror(errno))));
    }
    if (pid == 0) runChild(request, records.fd[1], errors.fd[1], memoryLimit, seconds);
    records.closeEnd(1);
    errors.closeEnd(1);

    ChildOutput output;
    QElapsedTimer clock;
    clock.start();
    bool recordsOpen = true;
    bool errorsOpen = true;
    char chunk[65536];
    while (recordsOpen || errorsOpen) {
        const qint64 left = limits.timeLimitMs - clock.elapsed();
        if (left <= 0) {
            output.timedOut = true;
            break;
        }
        pollfd fds[2] = {{recordsOpen ? records.fd[0] : -1, POLLIN, 0},
                         {errorsOpen ? errors.fd[0] : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                (i == 0 ? recordsOpen : errorsOpen) = false;
                continue;
            }
            QByteArray& into = i == 0 ? output.records : output.errors;
            if (i == 1 && into.size() > kMaxErrorText) continue;
            into.append(chunk, n);
        }
        if (output.records.size() > kMaxOutput) {
            output.tooLong = true;
            break;
        }
    }
    if (output.timedOut || output.tooLong) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    output.status = status;
    return output;
}

class RecordReader {
public:
    explicit RecordReader(const QByteArray& bytes) : bytes_(bytes) {}
    bool next(char& tag, QString& text) {
        if (pos_ + 5 > bytes_.size()) return false;
        tag = bytes_[pos_];
        quint32 n = 0;
        for (int i = 0; i < 4; ++i) n |= quint32(quint8(bytes_[pos_ + 1 + i])) << (8 * i);
        if (pos_ + 5 + qsizetype(n) > bytes_.size()) return false;
        text = QString::fromUtf8(bytes_.constData() + pos_ + 5, qsizetype(n));
        pos_ += 5 + qsizetype(n);
        return true;
    }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

FieldKind kindOf(QChar letter) {
    switch (letter.unicode()) {
    case 'B': return FieldKind::Boolean;
    case 'I': return FieldKind::Integer;
    case 'S': return FieldKind::Text;
    default: return FieldKind::Other;
    }
}

QString libraryWords(const QByteArray& errors) {
    const QString text = QString::fromLocal8Bit(errors).simplified();
    return text.isEmpty() ? QString() : QStringLiteral(" (the reader said: %1)").arg(text.left(300));
}

}  // namespace

bool looksLikeJet(const QString& file) {
    QFile f;
    QString reason;
    return openFile(f, file, QIODevice::ReadOnly, &reason) &&
           f.read(19).mid(4) == "Standard Jet DB";
}

JetContents readJetFile(const JetRequest& request) {
    const FileStatus info = fileStatus(request.file);
    const QString file = shown(request.file);
    if (!info.exists) throw JetError(QStringLiteral("Cannot read %1: it does not exist").arg(file));
    if (!info.isFile) {
        throw JetError(QStringLiteral("Cannot read %1: it is not a regular file").arg(file));
    }
    if (!looksLikeJet(request.file)) {
        throw JetError(
            QStringLiteral("Cannot read %1: it is not a Jet database file").arg(file));
    }

    detail::ChildRequest child;
    // An existing absolute path: the library searches relative names elsewhere.
    child.file = toSystemName(absoluteName(request.file)).toStdString();
    child.codePage = request.codePage.value_or(0);
    for (const JetRequest::Wanted& wanted : request.tables) {
        std::vector<std::string> fields;
        for (const QString& f : wanted.fields) fields.push_back(f.toStdString());
        child.tables.emplace_back(wanted.table.toStdString(), std::move(fields));
    }

    const ChildOutput output = runReader(child, request);
    const QString cannot = QStringLiteral("Cannot read the Jet file %1: ").arg(file);
    if (output.timedOut) {
        throw JetError(cannot + QStringLiteral("the reader took longer than %1 s, so the file "
                                               "is taken as damaged")
                                    .arg(request.timeLimitMs / 1000.0) +
                       libraryWords(output.errors));
    }
    if (output.tooLong) {
        throw JetError(cannot + QStringLiteral("it holds more than %1 MiB of rows, more than a "
                                               "store of this kind can")
                                    .arg(kMaxOutput >> 20));
    }

    JetContents contents;
    JetTable* table = nullptr;
    std::vector<JetValue> row;
    bool done = false;
    QString failure;
    RecordReader reader(output.records);
    char tag = 0;
    QString text;
    while (reader.next(tag, text)) {
        switch (tag) {
        case detail::kVersion: {
            const QStringList parts = text.split(u' ');
            if (parts.size() == 3) {
                contents.version = parts[0].toInt();
                contents.codePage = parts[1].toInt();
                contents.headerCodePage = parts[2].toInt();
            }
            break;
        }
        case detail::kUserTable: contents.userTables << text; break;
        case detail::kMissing: contents.missing << text; break;
        case detail::kTable:
            contents.tables.push_back({text, {}, {}, {}});
            table = &contents.tables.back();
            break;
        case detail::kField:
            if (table && !text.isEmpty()) {
                const qsizetype tab = text.indexOf(u'\t');
                table->fields.push_back({text.mid(tab + 1), kindOf(text[0]), text.mid(1, tab - 1)});
            }
            break;
        case detail::kRead:
            if (table) table->read << text;
            break;
        case detail::kNull: row.push_back({}); break;
        case detail::kInteger: {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            row.push_back({JetValue::Kind::Integer, ok ? v : 0, {}});
            break;
        }
        case detail::kText: row.push_back({JetValue::Kind::Text, 0, text}); break;
        case detail::kRowEnd:
            if (table) table->rows.push_back(std::move(row));
            row.clear();
            break;
        case detail::kFailure: failure = text; break;
        case detail::kDone: done = true; break;
        default: break;
        }
    }

    if (!failure.isEmpty()) throw JetError(cannot + failure + libraryWords(output.errors));
    const int status = output.status;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const QString why = sig == SIGXCPU ? QStringLiteral("the reader ran out of time")
                            : sig == SIGSEGV || sig == SIGBUS
                                ? QStringLiteral("the reader crashed on it")
                                : QStringLiteral("the reader was stopped by signal %1").arg(sig);
        throw JetError(cannot + why + QStringLiteral(", so the file is taken as damaged") +
                       libraryWords(output.errors));
    }
    if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw JetError(cannot +
                       QStringLiteral("the reader stopped before the end (it may have run out of "
                                      "its %1 MiB of memory), so the file is taken as damaged")
                           .arg(request.memoryLimitBytes >> 20) +
                       libraryWords(output.errors));
    }
    return contents;
}

}  // namespace stervan::jet

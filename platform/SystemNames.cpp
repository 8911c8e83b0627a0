#include "platform/SystemNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include "platform/WindowsApi.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace stervan {

namespace {

constexpr char16_t kFirstKept = 0xDC80;  // the byte 0x80; 0xFF is U+DCFF

// The length of the valid UTF-8 sequence that starts at `p` (at most `left`
// bytes), or 0 when none does: no overlong forms, no surrogates, nothing past
// U+10FFFF.
int validSequence(const unsigned char* p, qsizetype left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b == 0xED) high = 0x9F;  // U+D800 to U+DFFF
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong below U+10000
        if (b == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (left < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

bool isKept(QChar c) { return c.unicode() >= kFirstKept && c.unicode() <= 0xDCFF; }

#ifndef Q_OS_WIN
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString currentFolder() {
    std::size_t size = 4096;
    for (;;) {
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        if (::getcwd(buffer.data(), size) != nullptr) return fromSystemName(buffer.constData());
        if (errno != ERANGE) return QStringLiteral(".");
        size *= 2;
    }
}

QString readLink(const QByteArray& name) {
    std::size_t size = 1024;
    for (;;) {
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::readlink(name.constData(), buffer.data(), size);
        if (got < 0) return {};
        if (std::size_t(got) < size) return fromSystemName(QByteArrayView(buffer.constData(), got));
        size *= 2;
    }
}
#endif

}  // namespace

QString fromWindows1252(QByteArrayView bytes) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte});
    }
    return text;
}

QString fromSystemName(QByteArrayView bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int length = validSequence(p + i, size - i);
        if (length == 0) {
            name.append(QChar(char16_t(kFirstKept + (p[i] - 0x80))));
            ++i;
            continue;
        }
        name.append(QString::fromUtf8(reinterpret_cast<const char*>(p + i), length));
        i += length;
    }
    return name;
}

QByteArray toSystemName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype size = name.size();
    qsizetype plain = 0;  // the start of the characters not yet written
    const auto flush = [&](qsizetype end) {
        if (end > plain) bytes.append(QStringView(name).mid(plain, end - plain).toUtf8());
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = name.at(i);
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            ++i;  // a pair: UTF-8 as it is
            continue;
        }
        flush(i);
        if (isKept(c)) {
            bytes.append(char(c.unicode() - kFirstKept + 0x80));
        } else {
            bytes.append("\xEF\xBF\xBD");  // U+FFFD
        }
        plain = i + 1;
    }
    flush(size);
    return bytes;
}

bool holdsForeignBytes(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (isKept(c)) {
            return true;
        }
    }
    return false;
}

QString shownName(const QString& name) { return readableName(QDir::toNativeSeparators(name)); }

QString readableName(const QString& shown) {
    if (!holdsForeignBytes(shown)) return shown;
    QString result;
    result.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(shown.at(++i));
        } else if (isKept(c)) {
            const char byte = char(c.unicode() - kFirstKept + 0x80);
            result.append(fromWindows1252(QByteArrayView(&byte, 1)));
        } else {
            result.append(c);
        }
    }
    return result;
}

bool entryExists(const QString& name) {
    const FileStatus status = fileStatus(name);
    return status.exists || status.isSymLink;
}

QString lastElement(const QString& name) {
#ifdef Q_OS_WIN
    return QFileInfo(name).fileName();
#else
    return name.mid(name.lastIndexOf(u'/') + 1);
#endif
}

#ifdef Q_OS_WIN

// ---- Windows: names are UTF-16, and Qt's queries lose nothing. ----

FileStatus fileStatus(const QString& name) {
    const QFileInfo info(name);
    FileStatus status;
    status.isSymLink = info.isSymbolicLink();
    status.exists = info.exists();
    if (!status.exists) return status;
    status.isFile = info.isFile();
    status.isFolder = info.isDir();
    status.size = info.size();
    status.ownerMayWrite = (info.permissions() & QFileDevice::WriteOwner) != 0;
    status.mayExecute = true;
    return status;
}

FileIdentity fileIdentity(const QString& name) {
    // No access asked and every sharing allowed: a handle that stands in no
    // other program's way, for the time of the question.
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(name).utf16()),
                                 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileIdentity identity;
    if (h == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        identity.known = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.file = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return identity;
}

QString absoluteName(const QString& name) { return QFileInfo(name).absoluteFilePath(); }

QString folderOf(const QString& name) { return QFileInfo(name).absolutePath(); }

QString symLinkTarget(const QString& name) {
    const QFileInfo info(name);
    return info.isSymbolicLink() ? info.symLinkTarget() : QString();
}

bool removeFile(const QString& name, QString* reason) {
    QFile file(name);
    if (file.remove()) return true;
    if (reason != nullptr) *reason = file.errorString();
    return false;
}

bool makeFolder(const QString& name, QString* reason) {
    if (QDir().mkdir(name)) return true;
    if (reason != nullptr) *reason = QStringLiteral("the folder could not be made");
    return false;
}

bool syncFolder(const QString&, QString*) { return true; }

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

bool openFile(QFile& file, const QString& name, QIODevice::OpenMode mode, QString* reason) {
    file.setFileName(name);
    if (file.open(mode)) return true;
    *reason = file.errorString();
    return false;
}

struct TemporaryFile::Data {
    QTemporaryFile file;
};

TemporaryFile::TemporaryFile() : d_(std::make_unique<Data>()) {}
TemporaryFile::~TemporaryFile() = default;

bool TemporaryFile::open(const QString& pattern, QString* reason) {
    d_->file.setFileTemplate(pattern);
    if (d_->file.open()) return true;
    *reason = d_->file.errorString();
    return false;
}

QFileDevice& TemporaryFile::device() { return d_->file; }
QString TemporaryFile::fileName() const { return d_->file.fileName(); }
void TemporaryFile::keep() { d_->file.setAutoRemove(false); }

DiskSpace diskSpace(const QString& folder) {
    const QStorageInfo disk(folder);
    DiskSpace space;
    if (!disk.isValid()) return space;
    space.known = true;
    space.bytesFree = disk.bytesAvailable();
    space.root = disk.rootPath();
    return space;
}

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

// ---- POSIX: the system is asked with the name's own bytes. ----

FileStatus fileStatus(const QString& name) {
    const QByteArray bytes = toSystemName(name);
    FileStatus status;
    struct stat info;
    if (::lstat(bytes.constData(), &info) != 0) return status;
    status.isSymLink = S_ISLNK(info.st_mode);
    if (status.isSymLink && ::stat(bytes.constData(), &info) != 0) return status;
    status.exists = true;
    status.isFile = S_ISREG(info.st_mode);
    status.isFolder = S_ISDIR(info.st_mode);
    status.size = info.st_size;
    status.ownerMayWrite = (info.st_mode & S_IWUSR) != 0;
    status.mayExecute = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    status.onlyOwnersRemove = status.isFolder && (info.st_mode & S_ISVTX) != 0;
    return status;
}

FileIdentity fileIdentity(const QString& name) {
    // A question about the name only: no handle is opened, which on POSIX
    // would drop the locks SQLite holds on the file.
    struct stat info;
    FileIdentity identity;
    if (::stat(toSystemName(name).constData(), &info) != 0) return identity;
    identity.known = true;
    identity.volume = quint64(info.st_dev);
    identity.file = quint64(info.st_ino);
    return identity;
}

QString absoluteName(const QString& name) {
    if (name.startsWith(u'/')) return QDir::cleanPath(name);
    return QDir::cleanPath(currentFolder() + u'/' + name);
}

QString folderOf(const QString& name) {
    const QString absolute = absoluteName(name);
    const qsizetype cut = absolute.lastIndexOf(u'/');
    return cut <= 0 ? QStringLiteral("/") : absolute.left(cut);
}

QString symLinkTarget(const QString& name) {
    const QString target = readLink(toSystemName(name));
    if (target.isEmpty() || target.startsWith(u'/')) return QDir::cleanPath(target);
    return QDir::cleanPath(folderOf(name) + u'/' + target);
}

bool removeFile(const QString& name, QString* reason) {
    if (::unlink(toSystemName(name).constData()) == 0) return true;
    if (reason != nullptr) *reason = systemReason(errno);
    return false;
}

bool makeFolder(const QString& name, QString* reason) {
    if (::mkdir(toSystemName(name).constData(), 0777) == 0) return true;
    if (reason != nullptr) *reason = systemReason(errno);
    return false;
}

bool syncFolder(const QString& folder, QString* reason) {
    const int fd = ::open(toSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && ::fsync(fd) == 0) {
        ::close(fd);
        return true;
    }
    if (reason != nullptr) *reason = systemReason(errno);
    if (fd >= 0) ::close(fd);
    return false;
}

QStringList folderEntries(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(toSystemName(folder).constData());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        names << fromSystemName(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

bool openFile(QFile& file, const QString& name, QIODevice::OpenMode mode, QString* reason) {
    int flags = O_CLOEXEC;
    if (mode & QIODevice::WriteOnly) {
        flags |= (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
        if (!(mode & QIODevice::ExistingOnly)) flags |= O_CREAT;
        if (mode & QIODevice::NewOnly) flags |= O_EXCL;
        if (mode & QIODevice::Truncate) flags |= O_TRUNC;
    } else {
        flags |= O_RDONLY;
    }
    const int fd = ::open(toSystemName(name).constData(), flags, 0666);
    if (fd < 0) {
        *reason = systemReason(errno);
        return false;
    }
    const QIODevice::OpenMode kept =
        mode & ~(QIODevice::NewOnly | QIODevice::Truncate | QIODevice::ExistingOnly);
    if (file.open(fd, kept, QFileDevice::AutoCloseHandle)) return true;
    *reason = file.errorString();
    ::close(fd);
    return false;
}

struct TemporaryFile::Data {
    QFile file;
    QString name;
    bool remove = true;
};

TemporaryFile::TemporaryFile() : d_(std::make_unique<Data>()) {}

TemporaryFile::~TemporaryFile() {
    if (!d_->file.isOpen() && d_->name.isEmpty()) return;
    d_->file.close();
    if (d_->remove && !d_->name.isEmpty()) removeFile(d_->name);
}

bool TemporaryFile::open(const QString& pattern, QString* reason) {
    QByteArray name = toSystemName(pattern);
    const qsizetype x = name.lastIndexOf("XXXXXX");
    if (x < 0) {
        *reason = QStringLiteral("the name pattern has no XXXXXX");
        return false;
    }
    const int suffix = int(name.size() - x - 6);
    const int fd = ::mkostemps(name.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        *reason = systemReason(errno);
        return false;
    }
    d_->name = fromSystemName(name);
    if (d_->file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) return true;
    *reason = d_->file.errorString();
    ::close(fd);
    return false;
}

QFileDevice& TemporaryFile::device() { return d_->file; }
QString TemporaryFile::fileName() const { return d_->name; }
void TemporaryFile::keep() { d_->remove = false; }

// The root is the last folder upwards on the same device.
DiskSpace diskSpace(const QString& folder) {
    DiskSpace space;
    struct statvfs disk;
    struct stat here;
    QString root = absoluteName(folder);
    if (::statvfs(toSystemName(root).constData(), &disk) != 0 ||
        ::stat(toSystemName(root).constData(), &here) != 0) {
        return space;
    }
    space.known = true;
    space.bytesFree = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    while (root != QLatin1String("/")) {
        const QString parent = folderOf(root);
        struct stat above;
        if (::stat(toSystemName(parent).constData(), &above) != 0 || above.st_dev != here.st_dev) {
            break;
        }
        root = parent;
    }
    space.root = root;
    return space;
}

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
    return readLink("/proc/self/exe");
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

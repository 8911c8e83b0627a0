/*
 * Answers questions about files and changes them by name, in two separate bodies of the same
 * functions: Windows goes mostly through Qt, POSIX straight to system calls. On POSIX a name
 * passes through toSystemName on its way to the system, and names coming back pass through
 * fromSystemName. fileStatus is the base of entryExists, while folderOf builds on absoluteName and
 * serves symLinkTarget and diskSpace in turn. Failures come back as false or an empty result, with
 * the system's words in `reason` where the function takes one. TemporaryFile keeps its platform's
 * state in Data, which is defined once in each half.
 */
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QStorageInfo>
#include <QTemporaryFile>

#include "platform/WindowsApi.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace stervan {

// `exists` speaks of a link's target, so a dangling link is found only through the second test.
bool entryExists(const QString& name) {
    const FileStatus status = fileStatus(name);
    return status.exists || status.isSymLink;
}

QString lastElement(const QString& name) {
#ifdef Q_OS_WIN
    return QFileInfo(name).fileName();
#else
    // With no slash lastIndexOf gives -1 and the whole name is kept; "/a/b" has its last slash at
    // 2 and gives "b", while "a/" gives an empty name.
    return name.mid(name.lastIndexOf(u'/') + 1);
#endif
}

#ifdef Q_OS_WIN

// ---- Windows: names are UTF-16, and Qt's queries lose nothing. ----

FileStatus fileStatus(const QString& name) {
    const QFileInfo info(name);
    FileStatus status;
    // Asked before the early return, so that a dangling link still reports that it is a link.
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
    // The backup-semantics flag above is what lets CreateFileW open a folder as well as a file.
    // `known` stays false if either the open or the query fails.
    FileIdentity identity;
    if (h == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        identity.known = true;
        identity.volume = info.dwVolumeSerialNumber;
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 1 and low 2 give 4294967298.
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
    // Without Hidden and System, entryList would leave such entries out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// `reason` must point to a string here, unlike in removeFile and makeFolder, where it may be null.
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
// Defaulted here and not in the header, because unique_ptr needs the complete Data to delete it.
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

#else

// ---- POSIX: the system is asked with the name's own bytes. ----

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString currentFolder() {
    // getcwd reports ERANGE when the buffer is too small, so the size doubles (4096, 8192, ...)
    // until the name fits. Any other error ends the loop.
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
        // readlink cuts a long target without saying so and writes no terminating zero. A result
        // that fills the buffer may therefore be cut: 1024 bytes in 1024 are read again with 2048,
        // and 1023 are accepted with their length given.
        if (std::size_t(got) < size) return fromSystemName(QByteArrayView(buffer.constData(), got));
        size *= 2;
    }
}

}  // namespace

FileStatus fileStatus(const QString& name) {
    const QByteArray bytes = toSystemName(name);
    FileStatus status;
    struct stat info;
    // lstat tells whether the entry itself is a link. For a link, stat then overwrites `info`, so
    // the type, size and bits below are the target's; when stat fails, the status goes back with
    // only isSymLink set.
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
    // Inode numbers repeat from one device to another, so the inode identifies a file only
    // together with its device.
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
    // A cut at 0 means the parent is the root, whose slash must stay: "/a" gives "/", while "/a/b"
    // gives "/a".
    return cut <= 0 ? QStringLiteral("/") : absolute.left(cut);
}

QString symLinkTarget(const QString& name) {
    const QString target = readLink(toSystemName(name));
    // The empty case must leave here, or a name that is no link would yield its own folder below.
    // A relative target counts from the folder holding the link: "/a/b/l" pointing to "../c" gives
    // "/a/c". One link is followed, not a chain of them.
    if (target.isEmpty() || target.startsWith(u'/')) return QDir::cleanPath(target);
    return QDir::cleanPath(folderOf(name) + u'/' + target);
}

bool removeFile(const QString& name, QString* reason) {
    if (::unlink(toSystemName(name).constData()) == 0) return true;
    if (reason != nullptr) *reason = systemReason(errno);
    return false;
}

bool makeFolder(const QString& name, QString* reason) {
    // The process's umask takes its bits away from 0777. A name already in use is a failure, even
    // when it is a folder.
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
    // Reached when either the open or the fsync failed. The reason is taken before the close,
    // which could change errno.
    if (reason != nullptr) *reason = systemReason(errno);
    if (fd >= 0) ::close(fd);
    return false;
}

QStringList folderEntries(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(toSystemName(folder).constData());
    // A folder that cannot be opened gives the same empty list as one without entries.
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
    // Translates Qt's mode into open's flags: ReadWrite with NewOnly becomes O_RDWR, O_CREAT and
    // O_EXCL, so an existing name makes the open fail. Reading alone never creates a file.
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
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
    // These three have already done their work in ::open, so QFile is given the mode without them.
    // It owns the descriptor only once its own open succeeds; until then it must be closed here.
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
    // The file is closed first, then its name removed, unless keep() was called. A failure to
    // remove it goes unreported.
    if (d_->remove && !d_->name.isEmpty()) removeFile(d_->name);
}

bool TemporaryFile::open(const QString& pattern, QString* reason) {
    QByteArray name = toSystemName(pattern);
    const qsizetype x = name.lastIndexOf("XXXXXX");
    if (x < 0) {
        *reason = QStringLiteral("the name pattern has no XXXXXX");
        return false;
    }
    // Counts the characters after the six X's, which mkostemps must leave alone: "a.XXXXXX.tmp"
    // has 12 bytes with the X's at 2, so 4 remain for ".tmp".
    const int suffix = int(name.size() - x - 6);
    const int fd = ::mkostemps(name.data(), suffix, O_CLOEXEC);
    if (fd < 0) {
        *reason = systemReason(errno);
        return false;
    }
    // mkostemps wrote the chosen characters into `name` itself. The name is stored before QFile
    // takes the descriptor, so that the destructor removes the file even if that step fails.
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
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 are 4096000 bytes.
    space.bytesFree = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    // Climbs while the parent is on the same device. With a disk mounted at "/home",
    // "/home/u/data" climbs to "/home" and stops there, as "/" has another st_dev. A parent that
    // cannot be asked ends the climb too.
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

#endif

}  // namespace stervan

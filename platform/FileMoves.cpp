#include "platform/FileMoves.h"

#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "platform/WindowsApi.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#include <QDir>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace stervan {

#ifdef Q_OS_WIN

namespace {

QString native(const QString& name) { return QDir::toNativeSeparators(name); }
LPCWSTR wide(const QString& text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

bool failed(QString* reason) {
    *reason = systemErrorText(GetLastError());
    return false;
}

// What a replacing file takes from the file it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

// Flushed through the file's own handle. A QFile's close() may only seek: the
// handle, open for writing, stays until the object is gone, and a second handle
// that does not share writing would be refused (a sharing violation).
bool syncFile(QFileDevice& file, QString* reason) {
    if (!file.flush()) {
        *reason = file.errorString();
        return false;
    }
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h != INVALID_HANDLE_VALUE && FlushFileBuffers(h)) return true;
    return failed(reason);
}

bool keepIdentity(QFileDevice& file, const QString& like, QString* reason) {
    const DWORD old = GetFileAttributesW(wide(native(like)));
    if (old == INVALID_FILE_ATTRIBUTES) return failed(reason);
    const QString name = native(file.fileName());
    const DWORD now = GetFileAttributesW(wide(name));
    if (now == INVALID_FILE_ATTRIBUTES) return failed(reason);
    const DWORD wanted = (now & ~kKeptAttributes) | (old & kKeptAttributes);
    if (wanted == now || SetFileAttributesW(wide(name), wanted)) return true;
    return failed(reason);
}

bool keepAs(const QString& file, const QString& kept, QString* reason) {
    if (MoveFileExW(wide(native(file)), wide(native(kept)), MOVEFILE_WRITE_THROUGH)) return true;
    return failed(reason);
}

namespace {

// A read-only file can be neither replaced nor removed: the attribute goes first.
void allowRemoving(const QString& file) {
    const DWORD attributes = GetFileAttributesW(wide(native(file)));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide(native(file)), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
}

}  // namespace

bool moveOver(const QString& from, const QString& to, QString* reason) {
    allowRemoving(to);
    if (MoveFileExW(wide(native(from)), wide(native(to)),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    return failed(reason);
}

bool removeMadeFile(const QString& file, QString* reason) {
    allowRemoving(file);
    if (DeleteFileW(wide(native(file)))) return true;
    return failed(reason);
}

bool lockFile(QFileDevice& file) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    OVERLAPPED at = {};
    return h != INVALID_HANDLE_VALUE &&
           LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &at);
}

bool removeHeldFile(QFileDevice& file, const QString& name, QString* reason) {
    file.close();
    return removeMadeFile(name, reason);
}

bool sameFile(const QString& a, const QString& b) {
    const auto identity = [](const QString& name, BY_HANDLE_FILE_INFORMATION* info) {
        const HANDLE h = CreateFileW(wide(native(name)), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

namespace {

OVERLAPPED placeOf(qint64 offset) {
    OVERLAPPED place = {};
    place.Offset = DWORD(quint64(offset) & 0xffffffffu);
    place.OffsetHigh = DWORD(quint64(offset) >> 32);
    return place;
}

HANDLE handleOf(QFileDevice& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
}

}  // namespace

bool lockByte(QFileDevice& file, qint64 offset, ByteLock kind) {
    OVERLAPPED place = placeOf(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                        (kind == ByteLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    const HANDLE h = handleOf(file);
    return h != INVALID_HANDLE_VALUE && LockFileEx(h, flags, 0, 1, 0, &place);
}

void unlockByte(QFileDevice& file, qint64 offset) {
    OVERLAPPED place = placeOf(offset);
    const HANDLE h = handleOf(file);
    if (h != INVALID_HANDLE_VALUE) UnlockFileEx(h, 0, 1, 0, &place);
}

bool byteLockedElsewhere(QFileDevice& file, qint64 offset) {
    if (!lockByte(file, offset, ByteLock::Shared)) return true;
    unlockByte(file, offset);
    return false;
}

qint64 copyThroughKernel(const FileIdentity&, QFileDevice&, qint64, qint64) { return 0; }

bool folderTakesNames(const QString&) { return true; }

#else

namespace {

bool failed(QString* reason) {
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

}  // namespace

bool syncFile(QFileDevice& file, QString* reason) {
    if (!file.flush()) {
        *reason = file.errorString();
        return false;
    }
    return ::fsync(file.handle()) == 0 || failed(reason);
}

bool keepIdentity(QFileDevice& file, const QString& like, QString* reason) {
    struct stat info;
    if (::stat(toSystemName(like).constData(), &info) != 0) return failed(reason);
    // Owner first: a change of owner clears the set-user and set-group bits.
    // Neither change is required: a process that may not give the file away
    // keeps its own owner and group, as a new file would have.
    if (::fchown(file.handle(), info.st_uid, info.st_gid) != 0) {
        static_cast<void>(::fchown(file.handle(), static_cast<uid_t>(-1), info.st_gid));
    }
    return ::fchmod(file.handle(), info.st_mode & 07777) == 0 || failed(reason);
}

bool keepAs(const QString& file, const QString& kept, QString* reason) {
    return ::link(toSystemName(file).constData(), toSystemName(kept).constData()) == 0 ||
           failed(reason);
}

bool moveOver(const QString& from, const QString& to, QString* reason) {
    return std::rename(toSystemName(from).constData(), toSystemName(to).constData()) == 0 ||
           failed(reason);
}

bool removeMadeFile(const QString& file, QString* reason) {
    return ::unlink(toSystemName(file).constData()) == 0 || failed(reason);
}

bool lockFile(QFileDevice& file) { return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0; }

bool removeHeldFile(QFileDevice& file, const QString& name, QString* reason) {
    const bool removed = removeMadeFile(name, reason);
    file.close();
    return removed;
}

bool sameFile(const QString& a, const QString& b) {
    struct stat x, y;
    return ::lstat(toSystemName(a).constData(), &x) == 0 &&
           ::lstat(toSystemName(b).constData(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

namespace {

// One byte's open-file-description lock: `type` F_RDLCK, F_WRLCK or F_UNLCK.
bool setByteLock(QFileDevice& file, qint64 offset, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    return ::fcntl(file.handle(), F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool lockByte(QFileDevice& file, qint64 offset, ByteLock kind) {
    return setByteLock(file, offset, kind == ByteLock::Exclusive ? F_WRLCK : F_RDLCK);
}

void unlockByte(QFileDevice& file, qint64 offset) { setByteLock(file, offset, F_UNLCK); }

bool byteLockedElsewhere(QFileDevice& file, qint64 offset) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;  // only an exclusive lock stands in its way
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    // A question that cannot be asked is answered "held": the caller then
    // leaves alone what a holder would own.
    if (::fcntl(file.handle(), F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

namespace {

// A handle this process holds open for reading on the file `source`, or -1.
// Asked of the process's table of handles, which names each (Linux); a
// handle found is one of the process's own, kept open by its owner.
int heldHandleOn(const FileIdentity& source) {
    if (!source.known) return -1;
    DIR* handles = ::opendir("/proc/self/fd");
    if (handles == nullptr) return -1;
    const int listing = ::dirfd(handles);
    int found = -1;
    while (const dirent* entry = ::readdir(handles)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == listing) continue;
        struct stat info;
        if (::fstat(int(fd), &info) != 0 || !S_ISREG(info.st_mode) ||
            quint64(info.st_dev) != source.volume || quint64(info.st_ino) != source.file) {
            continue;
        }
        const int flags = ::fcntl(int(fd), F_GETFL);
        if (flags != -1 && (flags & O_ACCMODE) != O_WRONLY) {
            found = int(fd);
            break;
        }
    }
    ::closedir(handles);
    return found;
}

}  // namespace

qint64 copyThroughKernel(const FileIdentity& source, QFileDevice& out, qint64 offset,
                         qint64 length) {
#ifdef Q_OS_LINUX
    const int from = heldHandleOn(source);
    if (from < 0 || out.handle() < 0) return 0;
    off64_t in = offset, at = offset;
    qint64 copied = 0;
    while (copied < length) {
        const ssize_t n = ::copy_file_range(from, &in, out.handle(), &at,
                                            size_t(std::min<qint64>(length - copied, 1 << 30)), 0);
        // A file the kernel cannot copy between (another file system, a kind
        // it does not know), a failure, or the end of the file come early:
        // the rest goes the ordinary way.
        if (n <= 0) break;
        copied += n;
    }
    return copied;
#else
    static_cast<void>(source);
    static_cast<void>(out);
    static_cast<void>(offset);
    static_cast<void>(length);
    return 0;
#endif
}

bool folderTakesNames(const QString& folder) {
    const QByteArray name = toSystemName(folder);
    struct stat info;
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(name.constData(), W_OK | X_OK) == 0;
}

#endif

}  // namespace stervan

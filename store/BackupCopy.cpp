#include "store/BackupCopy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/DatabaseFile.h"
#include "platform/DbError.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "platform/WindowsApi.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <QDir>
#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

// How the default copy is kept whole.
//
// The bytes go to a temporary file in the Default folder, are synced, checked,
// and only then renamed over the default copy: a killed or failing copy never
// leaves a half-written default copy, only a temporary file, which the next
// copy removes.
//
// A torn copy (another program of the suite writing to the store while its
// bytes are read) is prevented rather than detected: the store is read through
// an engine connection of its own that holds a read transaction for the whole
// copy (a DatabaseSnapshot). A writer cannot change the file while a reader
// holds its shared lock (in log mode the log is first written into the file,
// and the reader's snapshot then keeps any later checkpoint out), so the bytes
// copied are one committed state of the store. A full check of every page of
// the copy would cost more than the copy itself; the copy is checked instead
// by its header, its size and page count against the store's and its schema,
// read through a connection that only reads. A failed attempt is retried a
// few times.

namespace stervan::store {

namespace {

constexpr int kAttempts = 3;
constexpr int kRetryPauseMs = 100;
constexpr qint64 kChunkSize = 1 << 20;

QString native(const QString& file) { return shownName(file); }

// A failed attempt that another attempt may get past (the store was busy, the
// copy did not check out).
class AttemptFailed : public Failure {
public:
    using Failure::Failure;
};

// ---- The few steps that differ between platforms. ----

#ifdef Q_OS_WIN

LPCWSTR wide(const QString& text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

// A temporary file that a running copy still has open is refused removal; a
// left-over one goes.
bool removeIfStale(const QString& file) { return removeFile(file); }

bool lockTemporary(QFileDevice&, QString*) { return true; }

// SQLite opens a file without delete sharing: a file it holds open cannot be
// renamed over, so the old default copy is let go just before.
constexpr bool kReplaceWhileHeld = false;

// Whether another program has `file` open without letting it be removed or
// renamed over (a sharing violation), which the rename tells only as "access
// denied".
bool heldOpenElsewhere(const QString& file) {
    const HANDLE h = CreateFileW(wide(QDir::toNativeSeparators(file)), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The rename needs the temporary file with no handle open on it: the object
// goes first, and with it the handle it keeps. A default copy another program
// has open is waited for as a lock is; `heldOpen` says it was still open.
bool replaceFile(std::unique_ptr<TemporaryFile>& temp, const QString& target, QString* reason,
                 bool* heldOpen) {
    const QString from = QDir::toNativeSeparators(temp->fileName());
    temp->keep();
    temp.reset();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (MoveFileExW(wide(from), wide(QDir::toNativeSeparators(target)),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        *heldOpen = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                    heldOpenElsewhere(target);
        if (!*heldOpen || waited.elapsed() >= sqliteBusyTimeoutMs()) {
            *reason = systemErrorText(error);
            break;
        }
        QThread::msleep(kRetryPauseMs);
    }
    DeleteFileW(wide(from));
    return false;
}

// A folder's read-only attribute does not keep files from being made in it.
bool folderTakesNoNewFile(const QString&) { return false; }

#else

// A copy in progress holds an exclusive flock on its temporary file (released by
// the system when the copying process dies), so only a left-over file is removed.
bool removeIfStale(const QString& file) {
    const QByteArray name = toSystemName(file);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) removed = ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

bool lockTemporary(QFileDevice& temp, QString* reason) {
    if (::flock(temp.handle(), LOCK_EX | LOCK_NB) == 0) return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// The old default copy stays locked while the new one takes its name.
constexpr bool kReplaceWhileHeld = true;

// The temporary file stays open (and locked) until it has its new name. An
// open file never stands in the way of a rename here.
bool replaceFile(std::unique_ptr<TemporaryFile>& temp, const QString& target, QString* reason,
                 bool* heldOpen) {
    *heldOpen = false;
    if (std::rename(toSystemName(temp->fileName()).constData(), toSystemName(target).constData()) ==
        0) {
        temp->keep();
        temp.reset();
        return true;
    }
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Judged by the folder's own permission bits, as the default copy's are: a
// privileged user would be let through by a trial.
bool folderTakesNoNewFile(const QString& folder) { return !fileStatus(folder).ownerMayWrite; }

#endif

// ---- The store and its copy, read through the engine. ----

// The store held for reading as one committed state (see DatabaseSnapshot),
// for the time of the copy; its failures told as the copy's.
class StoreReader {
public:
    explicit StoreReader(const QString& source) : source_(source) {
        try {
            snapshot_ = std::make_unique<DatabaseSnapshot>(source);
        } catch (const DbError& e) {
            fail(e);
        }
    }

    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    qint64 size() const { return snapshot_->size(); }
    qint64 pageCount() const { return snapshot_->pageCount(); }

    // Copies what the kernel can of `length` bytes at `offset` of the store
    // as held into `out`, at the same offset; how many.
    qint64 copyTo(QFileDevice& out, qint64 offset, qint64 length) {
        return snapshot_->copyTo(out, offset, length);
    }

    // Reads `length` bytes at `offset` of the store as held.
    void read(char* buffer, qint64 length, qint64 offset) {
        try {
            snapshot_->read(buffer, length, offset);
        } catch (const DbError& e) {
            fail(e);
        }
    }

private:
    [[noreturn]] void fail(const DbError& e) const {
        // The checkpoint waited for that program once already: another
        // attempt would only wait as long again.
        if (e.logInUse()) {
            throw BackupRefused(
                QStringLiteral("Another program is reading the store %1 (or writing to it), "
                               "which keeps the store's log from being written into it "
                               "(waited %2 s), so the store cannot be copied. Close that "
                               "program or let it finish, then try again.")
                    .arg(native(source_))
                    .arg(sqliteBusyTimeoutMs() / 1000.0));
        }
        // A lock held by another program was waited for already: another
        // attempt would only wait as long again.
        if (e.lockedElsewhere()) {
            throw BackupRefused(
                QStringLiteral("The store %1 cannot be copied: it is locked by another program "
                               "(waited %2 s). Close that program or let it finish, then try "
                               "again.")
                    .arg(native(source_))
                    .arg(sqliteBusyTimeoutMs() / 1000.0));
        }
        throw AttemptFailed(QStringLiteral("The store %1 cannot be read as a database: %2.")
                                .arg(native(source_), e.reason()));
    }

    QString source_;
    std::unique_ptr<DatabaseSnapshot> snapshot_;
};

// The written copy must be the store's pages, whole: its header in order, its
// size and page count those of the store, its schema readable. A full check
// of every page would cost more than the copy itself (on a 100 MB store about
// 100 ms, against 65 to 90 ms for the copy with its sync and rename).
void checkCopy(const QString& temp, const QByteArray& head, qint64 written, qint64 storeSize,
               qint64 storePages) {
    QString reason = whyNotAWholeCopy(temp, head, written, storePages);
    if (reason.isEmpty() && written != storeSize) {
        reason = QStringLiteral("it holds %1 bytes, the store %2").arg(written).arg(storeSize);
    }
    if (!reason.isEmpty()) {
        throw AttemptFailed(QStringLiteral("The copy %1 of the store did not check out: %2.")
                                .arg(native(temp), reason));
    }
}

// ---- What the engine keeps beside the default copy. ----

// Whether `name` is that of a temporary file of a copy to `targetName`
// ("Default.mdb.Ab12Cd.tmp").
bool isTemporaryName(QStringView name, const QString& targetName) {
    return name.size() == targetName.size() + 11 && name.startsWith(targetName) &&
           name.at(targetName.size()) == u'.' && name.endsWith(u".tmp") &&
           !name.mid(targetName.size() + 1, 6).contains(u'/');
}

// Removes the temporary files that copies killed earlier left in the folder,
// and what a killed check left beside them.
void removeStaleTemporaries(const QString& folder, const QString& targetName) {
    const auto path = [&folder](const QString& name) {
        return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    };
    const QStringList names = folderEntries(folder);
    for (const QString& name : names) {
        if (isTemporaryName(name, targetName) && fileStatus(path(name)).isFile) {
            removeIfStale(path(name));
        }
    }
    for (const QString& name : names) {
        const QString temporary = databaseOfSideFile(name);
        if (temporary.isEmpty() || !isTemporaryName(temporary, targetName)) continue;
        if (!entryExists(path(temporary))) removeFile(path(name));
    }
}

// The default copy being replaced, held while the new copy takes its place.
//
// A journal or log beside the old default copy belongs to its bytes: left
// there, the next open of the new copy would apply it to the new bytes (a
// journal rolled back over them, a log's pages read in their place). So the
// old copy is settled and held first (see DatabaseHold): a journal that a
// program dying mid-write left is rolled back, everything committed in a log
// taken into the file, and the exclusive lock any writer takes is held on it
// until the new copy has its name, so that no program starts a journal
// meanwhile; what is still there is removed. The lock is taken even with
// nothing beside the old copy: a program may be in the middle of a change
// that has no journal yet (it holds a lock only), and its later writes would
// go to the replaced file and its journal beside the new one. A kill at any
// moment leaves the old copy with a journal the engine still rolls back, the
// old copy whole without one, or the new copy alone.
//
// A journal that a live program still uses is never removed: that program
// holds a lock on the old copy, which is waited for as any lock is, and the
// copy then fails. An old copy that is not a database has nothing to roll
// back: what lies beside it is removed.
class OldCopyHold {
public:
    OldCopyHold(const QString& target, const QString& source)
        : target_(target), source_(source), sides_(hasSideFiles(target)) {
        if (!fileStatus(target).exists) {
            if (sides_) removeSides();
            return;
        }
        try {
            hold_ = std::make_unique<DatabaseHold>(target);
        } catch (const DbError& e) {
            settleFailed(e);
            return;
        }
        removeSides();
    }

    // Lets the old copy go (nothing was written to it in the hold).
    void release() { hold_.reset(); }

    OldCopyHold(const OldCopyHold&) = delete;
    OldCopyHold& operator=(const OldCopyHold&) = delete;

private:
    // The old copy could not be held: locked by a live program (a failure),
    // or no database (nothing to roll back: what lies beside it goes). With
    // nothing beside it, an old copy the engine cannot open (held open
    // without sharing, on Windows) is left to the replacement, which says why.
    void settleFailed(const DbError& e) {
        if (e.inUse()) {
            throw BackupRefused(
                QStringLiteral("The default copy %1 is in use by another program, which holds "
                               "a lock on it (waited %2 s): the store %3 was not copied over it. "
                               "Close that program or let it finish, then try again.")
                    .arg(native(target_))
                    .arg(sqliteBusyTimeoutMs() / 1000.0)
                    .arg(native(source_)));
        }
        if (e.notADatabase()) {
            if (sides_) removeSides();
            return;
        }
        if (!sides_) return;
        throw BackupError(QStringLiteral("The default copy %1 cannot be opened to settle the "
                                         "journal or log beside it (%2): the store %3 was not "
                                         "copied over it.")
                              .arg(native(target_), e.reason(), native(source_)));
    }

    void removeSides() const {
        for (const QString& side : sideFilesOf(target_)) {
            if (entryExists(side) && !removeFile(side)) {
                throw BackupRefused(
                    QStringLiteral("The file %1 beside the default copy %2 cannot be removed: "
                                   "the store %3 was not copied over it, since the next open "
                                   "of the new copy would apply that file to it. Remove it, "
                                   "then try again.")
                        .arg(native(side), native(target_), native(source_)));
            }
        }
    }

    QString target_;
    QString source_;
    bool sides_ = false;  // a journal or log lay beside the old copy
    std::unique_ptr<DatabaseHold> hold_;
};

// Why a write of `remaining` more bytes into a file of `folder` failed: a full
// disk told as such (Qt has no word for it of its own; `full` then set),
// otherwise `reason`.
QString writeFailure(const QString& reason, const QString& folder, qint64 remaining, bool* full) {
    const DiskSpace disk = diskSpace(folder);
    *full = disk.known && disk.bytesFree < std::max(remaining, kChunkSize);
    if (*full) {
        return QStringLiteral(
                   "the disk is full (%1 bytes free on %2). Make room on it, then "
                   "try again")
            .arg(disk.bytesFree)
            .arg(native(disk.root));
    }
    return reason;
}

// The bytes that make a file a database.
constexpr qint64 kMagic = kDatabaseMagicLength;

// Clears the header of a file written in place and syncs it, before any
// other byte is written: a copy cut short from here on is no database, so
// that nothing reads part old, part new rows from it as a whole default
// copy (the first-run import refuses it). Written back last.
template <typename Failed>
void clearHeader(QFileDevice& out, const Failed& writeFailed) {
    static const char zeros[kMagic] = {};
    QString reason;
    if (!out.seek(0) || out.write(zeros, kMagic) != kMagic) {
        writeFailed(QStringLiteral("clearing its header failed"), out.errorString(), kMagic);
    }
    if (!syncFile(out, &reason)) writeFailed(QStringLiteral("writing to disk failed"), reason, 0);
    if (!out.seek(0)) writeFailed(QStringLiteral("writing failed"), out.errorString(), 0);
}

// What was written of the store.
struct Written {
    QByteArray head;
    qint64 bytes = 0;
    qint64 storeSize = 0;
    qint64 storePages = 0;
};

// Writes the store's bytes into `out` from its start and syncs them; the
// store is held for reading only while its bytes are read.
Written writeStore(const QString& source, const QString& target, QFileDevice& out,
                   const QString& outName, const QString& folder, bool inPlace) {
    // A full disk is the user's to mend; the next copy writes a copy made in
    // place whole again.
    const auto writeFailed = [&](const QString& what, const QString& reason, qint64 remaining) {
        bool full = false;
        const QString why = writeFailure(reason, folder, remaining, &full);
        const QString damaged = inPlace
                                    ? QStringLiteral(
                                          " It was being written in place (its folder is "
                                          "write-protected), so it is damaged until the next close "
                                          "writes it whole.")
                                    : QString();
        // The temporary file is gone by the time this is read: the default
        // copy and the disk are named.
        if (full) {
            throw BackupRefused(QStringLiteral("The store %1 cannot be copied to the default copy "
                                               "%2: %3.%4")
                                    .arg(native(source), native(target), why, damaged));
        }
        throw BackupError(QStringLiteral("The store %1 cannot be copied to %2: %3 (%4).%5")
                              .arg(native(source), native(outName), what, why, damaged));
    };
    Written w;
    {
        StoreReader store(source);
        w.storeSize = store.size();
        w.storePages = store.pageCount();
        if (w.storeSize == 0) {
            throw BackupError(QStringLiteral("The store %1 is empty: it is not a database, and "
                                             "the default copy %2 was left as it was.")
                                  .arg(native(source), native(target)));
        }
        QByteArray buffer(int(std::min(kChunkSize, w.storeSize)), Qt::Uninitialized);
        if (inPlace) clearHeader(out, writeFailed);
        bool kernelTried = false;
        while (w.bytes < w.storeSize) {
            if (w.bytes > 0 && !kernelTried) {
                // Past the header the bytes go through the kernel, as far as
                // it copies them; the rest goes the ordinary way, which tells
                // what stopped the kernel (a full disk, a failed read).
                kernelTried = true;
                if (!out.flush()) {
                    writeFailed(QStringLiteral("writing failed"), out.errorString(),
                                w.storeSize - w.bytes);
                }
                w.bytes += store.copyTo(out, w.bytes, w.storeSize - w.bytes);
                if (!out.seek(w.bytes)) {
                    writeFailed(QStringLiteral("writing failed"), out.errorString(),
                                w.storeSize - w.bytes);
                }
                continue;
            }
            // The header first, on its own: it is kept for the check (and
            // written in place, held back until the rest is on disk).
            const qint64 length = std::min<qint64>(
                w.bytes == 0 ? kDatabaseHeaderLength : buffer.size(), w.storeSize - w.bytes);
            store.read(buffer.data(), length, w.bytes);
            if (w.bytes == 0) {
                w.head = buffer.left(kDatabaseHeaderLength);
                // Written in place, the header stays cleared until the rest is on disk.
                if (inPlace)
                    std::memset(buffer.data(), 0, size_t(std::min<qint64>(length, kMagic)));
            }
            if (out.write(buffer.constData(), length) != length) {
                writeFailed(QStringLiteral("writing failed"), out.errorString(),
                            w.storeSize - w.bytes);
            }
            w.bytes += length;
        }
    }
    if (inPlace && !out.resize(w.bytes)) {
        writeFailed(QStringLiteral("cutting it to the store's size failed"), out.errorString(), 0);
    }
    QString reason;
    if (!syncFile(out, &reason)) {
        writeFailed(QStringLiteral("writing to disk failed"), reason, 0);
    }
    if (inPlace) {
        // The rest is on disk: now the header that makes it a database.
        const qint64 length = std::min<qint64>(w.head.size(), kMagic);
        if (!out.seek(0) || out.write(w.head.constData(), length) != length) {
            writeFailed(QStringLiteral("writing its header failed"), out.errorString(), 0);
        }
        if (!syncFile(out, &reason)) {
            writeFailed(QStringLiteral("writing to disk failed"), reason, 0);
        }
    }
    return w;
}

// One attempt: the store's bytes into a new temporary file in the target's
// folder, synced and checked. Returns the open temporary file.
std::unique_ptr<TemporaryFile> copyToTemporary(const QString& source, const QString& target,
                                               const QString& folder, const QString& targetName) {
    auto temp = std::make_unique<TemporaryFile>();
    const QString pattern = folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) +
                            targetName + QStringLiteral(".XXXXXX.tmp");
    QString reason;
    if (!temp->open(pattern, &reason)) {
        throw BackupRefused(QStringLiteral("The store %1 cannot be copied: a temporary file in %2 "
                                           "cannot be created (%3).")
                                .arg(native(source), native(folder), reason));
    }
    if (!lockTemporary(temp->device(), &reason)) {
        throw BackupError(QStringLiteral("The store %1 cannot be copied: the temporary file %2 "
                                         "cannot be locked (%3).")
                              .arg(native(source), native(temp->fileName()), reason));
    }
    // The new default copy keeps the mode (and where it may, the owner) of the
    // one it replaces.
    const QString model = fileStatus(target).exists ? target : source;
    if (!keepIdentity(temp->device(), model, &reason)) {
        throw BackupError(
            QStringLiteral("The store %1 cannot be copied: the temporary file %2 "
                           "cannot take the permissions of %3 (%4).")
                .arg(native(source), native(temp->fileName()), native(model), reason));
    }
    const Written w = writeStore(source, target, temp->device(), temp->fileName(), folder, false);
    checkCopy(temp->fileName(), w.head, w.bytes, w.storeSize, w.storePages);
    return temp;
}

// One attempt, where the default copy's folder may not be written to (so no
// file can be made beside it) but the default copy may: the store's bytes go
// into the default copy itself, synced and checked. Not atomic: a failure or
// a kill on the way leaves it part old, part new.
void copyInPlace(const QString& source, const QString& target, const QString& folder) {
    QFile out;
    QString reason;
    if (!openFile(out, target, QIODevice::ReadWrite, &reason)) {
        throw BackupRefused(QStringLiteral("The store %1 cannot be copied into %2 (%3): its folder "
                                           "is write-protected, so it can only be written in "
                                           "place.")
                                .arg(native(source), native(target), reason));
    }
    const Written w = writeStore(source, target, out, target, folder, true);
    out.close();
    checkCopy(target, w.head, w.bytes, w.storeSize, w.storePages);
}

// The file a name leads to: a symbolic link followed, link after link, to the
// name of the file it names (which need not exist yet).
QString followLinks(const QString& file) {
    QString name = absoluteName(file);
    for (int hops = 0; hops < 40 && fileStatus(name).isSymLink; ++hops) {
        name = symLinkTarget(name);
    }
    return name;
}

}  // namespace

void backupCopy(const QString& source, const QString& defaultCopy, InPlace allowed) {
    // A symbolic link stays: the file it names is replaced, in its own folder.
    const QString target = followLinks(defaultCopy);
    const FileStatus targetInfo = fileStatus(target);
    const QString folder = folderOf(target);
    const QString targetName = lastElement(target);
    const FileStatus folderInfo = fileStatus(folder);
    if (folderInfo.exists && !folderInfo.isFolder) {
        throw BackupRefused(QStringLiteral("%1 is a file, not a folder: the store %2 cannot be "
                                           "copied to %3. Move that file away and make a folder "
                                           "of that name, then try again.")
                                .arg(native(folder), native(source), native(target)));
    }
    if (!folderInfo.isFolder) {
        throw BackupRefused(QStringLiteral("The folder %1 does not exist: the store %2 cannot be "
                                           "copied to %3.")
                                .arg(native(folder), native(source), native(target)));
    }
    if (targetInfo.isFolder) {
        throw BackupRefused(
            QStringLiteral("The default copy %1 is a folder: the store %2 cannot be "
                           "copied over it.")
                .arg(native(target), native(source)));
    }
    // Judged by the file's own permission bits (the Windows read-only attribute),
    // since a privileged user would be let through by a trial open.
    if (targetInfo.exists && !targetInfo.ownerMayWrite) {
        throw BackupRefused(QStringLiteral("The default copy %1 is write-protected: the store %2 "
                                           "was not copied over it.")
                                .arg(native(target), native(source)));
    }
    if (!fileStatus(source).isFile) {
        throw BackupError(QStringLiteral("The store %1 does not exist: the default copy %2 was "
                                         "left as it was.")
                              .arg(native(source), native(target)));
    }
    // A folder whose bits forbid writing takes no new file: the default copy,
    // when it may be written, is written in place.
    const bool inPlace = targetInfo.exists && folderTakesNoNewFile(folder);
    if (inPlace && allowed != InPlace::Allowed) {
        throw InPlaceOnly(QStringLiteral("The Default folder %1 is write-protected, so the default "
                                         "copy %2 can only be overwritten in place; a crash "
                                         "during that would leave it damaged.")
                              .arg(native(folder), native(target)));
    }

    if (!inPlace) removeStaleTemporaries(folder, targetName);

    std::unique_ptr<TemporaryFile> temp;
    for (int attempt = 1; !temp; ++attempt) {
        try {
            if (inPlace) {
                // What lies beside it is settled first; the hold is let go
                // before the file is written through a handle of its own.
                OldCopyHold(target, source).release();
                copyInPlace(source, target, folder);
                return;
            }
            temp = copyToTemporary(source, target, folder, targetName);
        } catch (const AttemptFailed& e) {
            if (attempt == kAttempts) {
                throw BackupError(
                    QStringLiteral("%1 The default copy %2 %3")
                        .arg(e.message(), native(target),
                             inPlace ? QStringLiteral("was being written in place (its folder "
                                                      "is write-protected), so it may now be "
                                                      "damaged.")
                                     : QStringLiteral("was left as it was.")));
            }
            QThread::msleep(kRetryPauseMs);
        }
    }

    OldCopyHold hold(target, source);
    if constexpr (!kReplaceWhileHeld) hold.release();
    QString reason;
    bool heldOpen = false;
    if (!replaceFile(temp, target, &reason, &heldOpen)) {
        if (heldOpen) {
            throw BackupRefused(
                QStringLiteral("Another program has the default copy %1 open, so it cannot be "
                               "replaced (waited %2 s): the store %3 was not copied over it. "
                               "Close that program, then try again.")
                    .arg(native(target))
                    .arg(sqliteBusyTimeoutMs() / 1000.0)
                    .arg(native(source)));
        }
        throw BackupRefused(QStringLiteral("The default copy %1 cannot be replaced by the store "
                                           "%2: %3.")
                                .arg(native(target), native(source), reason));
    }
    if (!syncFolder(folder, &reason)) {
        throw BackupError(QStringLiteral("The store %1 was copied to %2, but the folder %3 could "
                                         "not be written to disk: %4.")
                              .arg(native(source), native(target), native(folder), reason));
    }
}

}  // namespace stervan::store

#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include "platform/Failure.h"

namespace stervan::jet {

// A failure to read or change a Jet store under its locks and its journal:
// the message names the file (the store, the journal) and the cause, and is
// meant for the user; cause() tells a caller what kind it is.
class StoreChangeError : public Failure {
public:
    enum class Cause {
        Busy,      // another program holds the store for longer than the wait
        ReadOnly,  // the store (or its folder) may not be written
        Journal,   // the journal beside the store does not match it
        System,    // the system refused a read, a write or a sync
    };
    StoreChangeError(Cause cause, const QString& message) : Failure(message), cause_(cause) {}
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

// How long a store that another program holds is waited for, in
// milliseconds, by default.
inline constexpr int kStoreWaitMs = 5000;

// The store file, open, with the two locks of this program's own that keep
// its changes whole. Jet's own locks (its .ldb beside the file and the byte
// ranges it locks in the file, all below 4 GiB) are never used: ours lie far
// past the last byte a Jet file can have, so on Windows, where a locked byte
// cannot be read through another handle, they stand in no reader's way.
//
// - The write lock is held by the one process that changes the store, from
//   the first read of its change to its end. A journal beside the store is
//   hot when nobody holds it.
// - The readers' lock is held shared by each reader of ours while it reads,
//   and exclusively by whoever writes the store's pages (a change from its
//   first page write until its journal is gone, a rollback throughout).
//
// So that a reader never reads a file left torn by a killed writer, the
// write lock is never held over a torn file without the readers' lock
// held exclusively: whoever rolls a journal back takes the readers' lock
// first and only then the write lock (without waiting for it). A reader that
// holds its shared lock and finds a journal with the write lock held knows
// that a live writer has not begun writing pages yet.
class StoreLock {
public:
    // Opens `store`, which must exist: for reading and writing when
    // `forWriting`, otherwise for reading only. Throws StoreChangeError.
    StoreLock(const QString& store, bool forWriting);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    const QString& store() const { return store_; }
    QFile& file() { return file_; }

    // Each waits until `deadline` for the lock; false when it did not come.
    bool takeReading(const QDeadlineTimer& deadline);
    bool takeWriting(const QDeadlineTimer& deadline);
    bool keepReadersOut(const QDeadlineTimer& deadline);

    void releaseReading();
    void releaseWriting();
    void letReadersIn();

    // Whether another handle holds the write lock: a live writer. Readers
    // that ask at once do not see each other's asking.
    bool writerElsewhere();

private:
    QString store_;
    QFile file_;
    bool reading_ = false;
    bool writing_ = false;
    bool readersOut_ = false;
};

// Whether the store's mode lets it be written (judged by its own mode bits,
// which do not stop root, and on Windows by its read-only attribute).
bool storeWritable(const QString& store);

}  // namespace stervan::jet

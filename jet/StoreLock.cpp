#include "jet/StoreLock.h"

#include <QThread>
#include <algorithm>
#include <functional>

#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"

namespace stervan::jet {

namespace {

// Where the locks lie: 1 TiB into the file, past the 2 GiB a Jet file can
// hold and above every offset of 32 bits, where Jet's own locks are.
constexpr qint64 kWriteLockByte = qint64(1) << 40;
constexpr qint64 kReadersLockByte = kWriteLockByte + 1;

// Tries `take` until it succeeds or the deadline passes, pausing a little
// longer each time (from 1 ms up to 20 ms).
bool waitFor(const QDeadlineTimer& deadline, const std::function<bool()>& take) {
    unsigned long pause = 1;
    for (;;) {
        if (take()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(std::min<unsigned long>(pause, qMax<qint64>(deadline.remainingTime(), 1)));
        pause = std::min<unsigned long>(pause * 2, 20);
    }
}

}  // namespace

StoreLock::StoreLock(const QString& store, bool forWriting) : store_(store) {
    QString reason;
    const QIODevice::OpenMode mode =
        forWriting ? QIODevice::ReadWrite | QIODevice::ExistingOnly : QIODevice::ReadOnly;
    if (!openFile(file_, store, mode, &reason)) {
        throw StoreChangeError(StoreChangeError::Cause::System,
                               QStringLiteral("cannot open %1: %2").arg(shownName(store), reason));
    }
}

StoreLock::~StoreLock() {
    // Closing the handle would let every lock of it go; on Windows the system
    // may take its time over that, so they are let go first.
    releaseWriting();
    letReadersIn();
    releaseReading();
    file_.close();
}

bool StoreLock::takeReading(const QDeadlineTimer& deadline) {
    if (!reading_) {
        reading_ = waitFor(deadline,
                           [this] { return lockByte(file_, kReadersLockByte, ByteLock::Shared); });
    }
    return reading_;
}

bool StoreLock::takeWriting(const QDeadlineTimer& deadline) {
    if (!writing_) {
        writing_ = waitFor(deadline,
                           [this] { return lockByte(file_, kWriteLockByte, ByteLock::Exclusive); });
    }
    return writing_;
}

bool StoreLock::keepReadersOut(const QDeadlineTimer& deadline) {
    if (!readersOut_) {
        readersOut_ = waitFor(
            deadline, [this] { return lockByte(file_, kReadersLockByte, ByteLock::Exclusive); });
    }
    return readersOut_;
}

void StoreLock::releaseReading() {
    if (reading_) unlockByte(file_, kReadersLockByte);
    reading_ = false;
}

void StoreLock::releaseWriting() {
    if (writing_) unlockByte(file_, kWriteLockByte);
    writing_ = false;
}

void StoreLock::letReadersIn() {
    if (readersOut_) unlockByte(file_, kReadersLockByte);
    readersOut_ = false;
}

bool StoreLock::writerElsewhere() { return byteLockedElsewhere(file_, kWriteLockByte); }

bool storeWritable(const QString& store) { return fileStatus(store).ownerMayWrite; }

}  // namespace stervan::jet

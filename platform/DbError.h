#pragma once

#include "platform/Failure.h"

namespace stervan {

// Every failure of the database engine layer. The message says what was being
// done, on which file, and what SQLite said; it is meant for the user.
//
// What kind of failure it was is asked here, not by SQLite's codes: the layers
// above never see those.
class DbError : public Failure {
public:
    // `code` and `extendedCode`: SQLite's result codes when SQLite said why
    // (an extended code of 0 is taken to be the primary one).
    explicit DbError(const QString& message, int code = 0, int extendedCode = 0)
        : Failure(message), code_(code), extendedCode_(extendedCode != 0 ? extendedCode : code) {}

    // A failure whose cause, `reason`, is kept apart from the whole message,
    // for a caller that tells what it was doing and names the file itself.
    DbError(const QString& message, const QString& reason, int code = 0, int extendedCode = 0)
        : DbError(message, code, extendedCode) {
        reason_ = reason;
    }

    // Another program's reader (or writer) kept a database's log from being
    // written into the file, for longer than the wait.
    static DbError logInUse(const QString& message, const QString& reason) {
        DbError e(message, reason);
        e.logInUse_ = true;
        return e;
    }

    // The same failure told by another message (a layer above saying what it
    // was doing): every kind it is stays.
    DbError withMessage(const QString& message) const {
        DbError e(*this);
        static_cast<Failure&>(e) = Failure(message);
        e.reason_.clear();
        return e;
    }

    // Why, without what was being done or on which file: the reason given,
    // otherwise the whole message.
    QString reason() const { return reason_.isEmpty() ? message() : reason_; }

    // The file is locked by another program (for longer than the wait).
    bool lockedElsewhere() const;
    // The file is in use: locked by another program (for longer than the
    // wait) or by another connection of this process.
    bool inUse() const;
    // See logInUse(message, reason).
    bool logInUse() const { return logInUse_; }
    // The file, or its folder, may not be written; or it was opened for
    // reading only.
    bool writeProtected() const;
    // The file at the database's name is no longer the one opened: another
    // program replaced or removed it (counts as writeProtected too).
    bool fileReplaced() const;
    // The disk that holds the file (or its journal) is full.
    bool diskFull() const;
    // The file is not a database, or is damaged.
    bool notADatabase() const;

    // SQLite's primary result code (SQLITE_IOERR, SQLITE_BUSY, ...), or 0 when
    // the failure is the engine's own. For the engine and its tests: the
    // layers above ask the kinds.
    int code() const { return code_; }
    // SQLite's extended result code, which tells a failed sync
    // (SQLITE_IOERR_FSYNC) from a failed write (SQLITE_IOERR_WRITE); 0 with
    // the primary code.
    int extendedCode() const { return extendedCode_; }

private:
    int code_;
    int extendedCode_;
    QString reason_;
    bool logInUse_ = false;
};

}  // namespace stervan

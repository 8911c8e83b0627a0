/*
 * Sorts a failure into kinds by the low byte of its SQLite code, so an extended code matches its
 * primary one; code 0 matches no kind.
 */
#include "platform/DbError.h"

#include <sqlite3.h>

namespace stervan {

bool DbError::lockedElsewhere() const { return (code() & 0xff) == SQLITE_BUSY; }

bool DbError::inUse() const {
    const int primary = code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::writeProtected() const { return (code() & 0xff) == SQLITE_READONLY; }

// Compared unmasked: 1032 & 0xff is 8, plain SQLITE_READONLY, which would not tell a moved file
// from a write-protected one.
bool DbError::fileReplaced() const { return extendedCode() == SQLITE_READONLY_DBMOVED; }

bool DbError::diskFull() const { return (code() & 0xff) == SQLITE_FULL; }

bool DbError::notADatabase() const {
    const int primary = code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace stervan

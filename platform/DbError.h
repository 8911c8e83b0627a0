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
    using Failure::Failure;

    // The file is locked by another program (for longer than the wait).
    bool lockedElsewhere() const;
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
};

}  // namespace stervan

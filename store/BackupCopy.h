#pragma once

#include <QString>

#include "platform/Failure.h"

namespace stervan::store {

class BackupError : public Failure {
public:
    using Failure::Failure;
};

// A copy refused for a cause the user can remove, after which the same copy
// may well succeed: a lock or an open handle another program holds on the
// store or the default copy, another program's read that keeps a log from
// being written into the store, a full disk, a write-protected or missing
// Default folder or default copy. Nothing was put in the default copy's place.
class BackupRefused : public BackupError {
public:
    using BackupError::BackupError;
};

// The default copy can only be written in place (its folder takes no new
// file), which the caller has not allowed: nothing was written. The message
// says why and what a crash during such a copy would do.
class InPlaceOnly : public BackupRefused {
public:
    using BackupRefused::BackupRefused;
};

// Whether the default copy may be written in place, where its folder takes
// no new file: only once the user has been asked.
enum class InPlace { Refused, Allowed };

// Copies the closed store over the default copy, byte for byte, never leaving
// a half-written default copy: the bytes go to a temporary file beside the
// target, are synced, checked as a database, then renamed over it. The new
// copy keeps the old one's mode (and, where the process may, its owner and
// group); a symbolic link is followed, and the file it names replaced in its
// own folder. A journal or log beside the old copy is settled and removed
// first, never left to the new copy (one a live program still uses fails the
// copy after the wait for its lock). Where the target's folder may not be
// written to but the target may, the copy fails with InPlaceOnly unless
// `inPlace` allows it; allowed, the bytes are written into the target in
// place, synced and checked. That cannot be atomic, so the target's header is
// cleared (and synced) before anything else and written back last: a copy cut
// short is no database, never part old, part new rows that pass for a whole
// one. Before the new copy takes
// its place the old one is locked as any SQLite writer locks it, so that a
// program in the middle of writing to it is waited for. A cause the user can
// remove fails with BackupRefused, any other with BackupError; the temporary
// file is removed on every failure.
void backupCopy(const QString& source, const QString& target, InPlace inPlace = InPlace::Refused);

}  // namespace stervan::store

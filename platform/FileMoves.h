#pragma once

#include <QFileDevice>
#include <QString>

namespace stervan {

// The steps by which a file of this program takes the place of another and
// stays there after a crash: the back-up copy and the migration take them
// (with syncFolder, in SystemNames.h). Each returns false with the system's
// reason when it cannot.

// Flushes `file` (open for writing) through its own handle down to the disk.
bool syncFile(QFileDevice& file, QString* reason);

// `file` (open) takes what `like` has that its users depend on: on POSIX its
// mode and, where this process may give them (only a privileged one may give
// a file away), its owner and group; on Windows its read-only, hidden and
// system attributes.
bool keepIdentity(QFileDevice& file, const QString& like, QString* reason);

// Keeps `file` under the new name `kept`, never replacing a file that has
// that name. On POSIX `kept` is a second link, so that `file` stays where it
// is until something is renamed over it; on Windows (where a file system may
// have no links) the file is moved, and for a moment `file` names nothing.
bool keepAs(const QString& file, const QString& kept, QString* reason);

// Renames `from` to `to`, replacing the file `to` names (if any) in one step,
// even one that is read-only on Windows.
bool moveOver(const QString& from, const QString& to, QString* reason);

// Removes a file this program made, even one given the read-only attribute
// on Windows (where that attribute forbids removing it).
bool removeMadeFile(const QString& file, QString* reason);

// Takes the lock a migration holds on its marker for as long as it runs (no
// wait: false when another process holds it). The system lets it go when the
// process ends, however it ends.
bool lockFile(QFileDevice& file);

// Removes the file `name` that `file` holds open (and locked), and closes it.
// On POSIX the name goes first, so the lock is held until nothing can find
// the file; on Windows an open file cannot be removed, so it is closed first.
bool removeHeldFile(QFileDevice& file, const QString& name, QString* reason);

// Whether the two names are links of one file.
bool sameFile(const QString& a, const QString& b);

}  // namespace stervan

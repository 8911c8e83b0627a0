#pragma once

#include <QFileDevice>
#include <QString>

namespace stervan {

struct FileIdentity;

// The steps by which a file of this program takes the place of another and
// stays there after a crash: the back-up copy and the migration take them
// (with syncFolder, in FileSystem.h). Each returns false with the system's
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

// Locks of this program's own on single bytes of an open file, taken without
// waiting (false when another holder's lock stands in the way). They belong
// to the open file (the handle), not to the process: two handles of one
// process exclude each other as two processes do, closing another handle of
// the same file drops none of them (POSIX: open-file-description locks, not
// the process-wide record locks), and the system lets them go when the handle
// closes or the process ends, however it ends. On Windows a locked byte
// cannot be read or written through other handles, so lock bytes past any
// that are read. An exclusive lock needs a handle open for writing.
enum class ByteLock { Shared, Exclusive };
bool lockByte(QFileDevice& file, qint64 offset, ByteLock kind);
void unlockByte(QFileDevice& file, qint64 offset);

// Whether another handle holds an exclusive lock on the byte (shared ones
// are not seen). On Windows, which cannot be asked, a shared lock is tried
// and given back at once: two handles asking at once do not see each other.
bool byteLockedElsewhere(QFileDevice& file, qint64 offset);

// Whether new names may be made and names removed in `folder`, as far as its
// own permission bits say (POSIX; root included, whom the bits do not stop).
// Always true on Windows, where a folder's read-only attribute forbids
// nothing: there the system's refusal, when it comes, tells.
bool folderTakesNames(const QString& folder);

// Copies `length` bytes at `offset` of the file `source` into `out` (open
// for writing) at the same offset, through the kernel where it can (Linux:
// copy_file_range, no byte passing through the process, a copy the file
// system may share or clone). The bytes are read through a handle this
// process already holds open on the file of that identity (the one a database
// connection reads it through), never through one opened for it: on POSIX
// the close of any other handle would drop the locks the process holds on
// the file. Returns how many bytes from `offset` on it copied, fewer than
// `length` (none on Windows, without such a handle, between files the kernel
// cannot copy between, or after any failure): the caller copies the rest its
// ordinary way, which tells a failure that stopped this one. `out`'s own
// position is left as it was.
qint64 copyThroughKernel(const FileIdentity& source, QFileDevice& out, qint64 offset,
                         qint64 length);

}  // namespace stervan

#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/FileSystem.h"
#include "platform/SqliteFile.h"

namespace stervan {

class SqliteConnection;

// A database file as a file: what lies beside it, what its first bytes say,
// and the few holds on it that a copy of its bytes needs. The layers above
// the engine keep their policies (what to remove, when to give up, what to
// tell the user) and never name the engine's side files or read its header.
// Every failure here is a DbError whose reason() says why without naming the
// file: the caller names it.

// The files beside a database that the engine applies to it at the next open:
// its rollback journal, its log, and the log's shared-memory index.
QStringList sideFilesOf(const QString& database);
// The rollback journal alone: what a program that makes a database in one
// transaction may leave beside it when it is stopped.
QString journalOf(const QString& database);
// Whether any of the side files is there (as a name of any kind).
bool hasSideFiles(const QString& database);
// The database whose side file `file` would be, or empty when the name is no
// side file's.
QString databaseOfSideFile(const QString& file);

// How many bytes at a database file's start make it one: with them cleared,
// the file is no database to the engine.
inline constexpr qint64 kDatabaseMagicLength = 16;
// How many bytes at the start hold what the file says of itself.
inline constexpr qint64 kDatabaseHeaderLength = 100;

// Why `copy`, a file that nothing else knows of, is not the whole database it
// was copied from: `head` its first kDatabaseHeaderLength bytes as written,
// `bytes` its length and `pages` the number of pages the original held. Its
// header must be a database header whose page size and count fit those, and
// the file must read as a database of that many pages (opened without a lock
// and without looking for side files, so that none is ever made beside it).
// Empty when it is whole.
QString whyNotAWholeCopy(const QString& copy, const QByteArray& head, qint64 bytes, qint64 pages);

// A database file held as one committed state while its bytes are read.
//
// Opened for reading and writing (never created): a journal left by a writer
// that died is rolled back on the first read, and in log (WAL) mode
// everything committed is written into the file itself first. Then a read
// transaction holds the file: no writer changes it until the snapshot goes,
// and its bytes are read through the engine's own handle (on POSIX, closing
// any other handle on the file would drop the lock).
//
// The constructor throws DbError: lockedElsewhere() when a lock another
// program holds outlasted the wait, logInUse() when another program's reader
// (or writer) kept the log from being written into the file, any other kind
// when the file cannot be read as a database (another attempt may get past
// it).
class DatabaseSnapshot {
public:
    explicit DatabaseSnapshot(const QString& file);
    ~DatabaseSnapshot();

    DatabaseSnapshot(const DatabaseSnapshot&) = delete;
    DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;

    // The file's size in bytes and its pages, as held.
    qint64 size() const { return size_; }
    qint64 pageCount() const { return pageCount_; }

    // Reads `length` bytes at `offset` of the file as held; DbError when the
    // read fails.
    void read(char* buffer, qint64 length, qint64 offset);
    // Copies `length` bytes at `offset` of the file as held into `out` at the
    // same offset through the kernel, as far as it can (see
    // copyThroughKernel): returns how many it copied, the rest left to read().
    qint64 copyTo(QFileDevice& out, qint64 offset, qint64 length);

private:
    std::unique_ptr<SqliteConnection> db_;
    FileIdentity held_;  // the file held, as it was when the hold began
    qint64 size_ = 0;
    qint64 pageCount_ = 0;
};

// A database file settled and held so that it can be replaced by another's
// bytes: a journal a writer that died left is rolled back, everything
// committed in a log is written into the file and log mode left (which
// removes the log and its index), and then the exclusive lock any writer
// takes before it writes is held until release(), so that no program starts
// a change meanwhile. A lock another program holds (or another connection
// that keeps the file in log mode) is waited for sqliteBusyTimeoutMs() in
// all.
//
// The constructor throws DbError: inUse() when a lock or another connection
// outlasted the wait, notADatabase() when the file is no database (nothing
// to roll back), any other kind when it cannot be opened.
class DatabaseHold {
public:
    explicit DatabaseHold(const QString& file);
    ~DatabaseHold();

    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    // Lets the file go (nothing was written to it in the hold).
    void release() noexcept;

private:
    std::unique_ptr<SqliteConnection> db_;
};

}  // namespace stervan

#pragma once

#include <QString>

#include "platform/SqliteFile.h"

namespace stervan {

// SQLite's answer to one call, asked by what it means: the layers above the
// engine never see SQLite's codes.
class SqliteResult {
public:
    SqliteResult() = default;  // done
    SqliteResult(int code, QString reason) : code_(code), reason_(std::move(reason)) {}

    bool ok() const;
    // A lock held by another program outlasted the wait.
    bool busy() const;
    // A table of the file is locked by another connection of this process.
    bool locked() const;
    // The file is not a database, or is damaged.
    bool notADatabase() const;
    // Empty when done; otherwise why, in SQLite's words.
    const QString& reason() const { return reason_; }
    // SQLite's extended result code (the engine's own files alone ask it).
    int code() const { return code_; }

private:
    int code_ = 0;
    QString reason_;
};

// A connection of its own to a database file, for work that goes past the
// recordsets: the back-up copy holds the store and the old default copy with
// it, and reads the store's bytes through it. Opened as openSqliteFile opens a
// file; closed when it goes. Every statement is finalized before its call
// returns.
class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(SqliteConnection&&) = default;
    SqliteConnection& operator=(SqliteConnection&&) = default;

    // Opens the existing file `file` (any connection held before is closed).
    SqliteResult open(const QString& file, SqliteAccess access = SqliteAccess::ReadWrite);
    bool isOpen() const { return db_ != nullptr; }
    void close() { db_.reset(); }

    // Runs the one statement `sql` to its end; the first field of its first
    // row as text into `firstField` when given (empty when there is no row).
    SqliteResult query(const char* sql, QString* firstField = nullptr);
    // Begins a transaction that holds the file's exclusive lock, the one any
    // writer takes before it writes (BEGIN EXCLUSIVE): no other connection
    // reads or writes the file until it ends. A lock another program holds is
    // waited for at most `waitMs` (then sqliteBusyTimeoutMs() again).
    SqliteResult beginExclusive(int waitMs);
    // Ends the transaction begun by a query, dropping what it did; a failure
    // to do so ends it with the connection.
    void rollbackQuietly() noexcept;

    // The database file itself, through the handle SQLite reads it with: on
    // POSIX no other handle may be opened and closed on a file whose lock a
    // connection holds (the close would drop the lock). Open the file's read
    // first (a query) so that SQLite has the handle.
    SqliteResult fileSize(qint64* size);
    SqliteResult readFile(char* buffer, qint64 length, qint64 offset);

private:
    SqliteHandle db_;
};

}  // namespace stervan

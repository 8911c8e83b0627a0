#pragma once

#include <QString>

#include "platform/SqliteFile.h"

namespace stervan {

class DbError;

// A connection of its own to a database file, for the engine's work that goes
// past the recordsets: the holds on a database file (DatabaseFile.h) take it,
// and read the file's bytes through it. Opened as openSqliteFile opens a file;
// closed when it goes. Every statement is finalized before its call returns.
//
// Every call that fails throws DbError, its message and reason() SQLite's
// words (without the file's name: the caller names it), its kind SQLite's
// result.
class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(SqliteConnection&&) = default;
    SqliteConnection& operator=(SqliteConnection&&) = default;

    // Opens the existing file `file` (any connection held before is closed).
    void open(const QString& file, SqliteAccess access = SqliteAccess::ReadWrite);
    bool isOpen() const { return db_ != nullptr; }
    void close() { db_.reset(); }

    // Runs the one statement `sql` to its end; returns the first field of its
    // first row as text (empty when there is no row).
    QString query(const char* sql);
    // Begins a transaction that holds the file's exclusive lock, the one any
    // writer takes before it writes (BEGIN EXCLUSIVE): no other connection
    // reads or writes the file until it ends. A lock another program holds is
    // waited for at most `waitMs` (then sqliteBusyTimeoutMs() again).
    void beginExclusive(int waitMs);
    // Ends the transaction begun by a query, dropping what it did; a failure
    // to do so ends it with the connection.
    void rollbackQuietly() noexcept;

    // The database file itself, through the handle SQLite reads it with: on
    // POSIX no other handle may be opened and closed on a file whose lock a
    // connection holds (the close would drop the lock). Open the file's read
    // first (a query) so that SQLite has the handle.
    qint64 fileSize();
    void readFile(char* buffer, qint64 length, qint64 offset);

private:
    SqliteHandle db_;
};

}  // namespace stervan

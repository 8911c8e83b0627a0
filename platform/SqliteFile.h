#pragma once

#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace stervan {

// The one way this project opens a database file through SQLite: the engine,
// the back-up copy, the tool's init, the benchmarks and the tests' own
// connections all come through here.
//
// A file is always handed to SQLite by its absolute path, so that no name ever
// reads as a URI ("file:x?mode=memory" is a file of that name in the current
// folder), whatever SQLite's build allows. Every connection gets the
// project's settings: no mutex of its own (a connection is used by one thread
// at a time; SQLite would otherwise take one on every call), locks held by
// another program waited for sqliteBusyTimeoutMs(), and a page cache of 8 MiB
// (room for the pages of a big group's rows and their index, so that listing
// a group again reads no page twice; SQLite keeps 2 MiB by default).

// How long the programs wait for a lock held by another program, in
// milliseconds.
inline constexpr int kDefaultSqliteBusyTimeoutMs = 5000;

// How long a lock held by another program is waited for, in milliseconds: by
// every connection opened from then on, and by the back-up copy's own waits.
// kDefaultSqliteBusyTimeoutMs unless set otherwise.
int sqliteBusyTimeoutMs();
// Sets that wait for this process. Only tests that run in the test's own
// process call it, to sit out a lock that is never let go in a short wait;
// the programs read no setting of it, so they always wait the default.
void setSqliteBusyTimeoutMs(int milliseconds);

// Closes a connection when it goes (sqlite3_close_v2: statements still open
// are finalized with it).
struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Finalizes a prepared statement when it goes.
struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

// SQLite's own words for a failure: the connection's message when there is a
// connection, otherwise the text of the result `rc`.
QString sqliteMessage(sqlite3* db, int rc);

enum class SqliteAccess {
    ReadWrite,
    ReadOnly,
    // Read only, and the file is taken as one that nothing changes while it
    // is open: no lock is taken and no journal or log is looked for beside it
    // (for a file of this program's own that no other program knows of).
    Immutable,
};

// What an open gave: the connection, or SQLite's result and the reason.
struct SqliteOpened {
    // The connection. After a failure it may still hold the connection SQLite
    // made, whose sqlite3_errmsg tells the same as `reason`.
    SqliteHandle db;
    // SQLite's result: SQLITE_OK when the file is open with every setting.
    int rc = 0;
    // Empty on success; otherwise why, in SQLite's words or the file system's
    // (without the file's name: the caller says which file).
    QString reason;

    bool ok() const;
};

// Opens the existing database file `file`; never creates one. The page cache
// setting reads the file's schema, so a file that is not a database fails
// here (SQLITE_NOTADB), as does a file locked by another program for longer
// than the wait (SQLITE_BUSY). A zero-length file is an empty database to
// SQLite: whoever must refuse one looks first.
// `busyTimeoutMs` replaces the usual wait for a caller that must outwait a
// writer (the tests' own look at a file another process keeps writing).
SqliteOpened openSqliteFile(const QString& file, SqliteAccess access = SqliteAccess::ReadWrite,
                            int busyTimeoutMs = sqliteBusyTimeoutMs());

// Makes a new, empty database file at `file` and opens it for reading and
// writing with the same settings. Nothing may exist at that name: the name is
// claimed with an exclusive create, so of two processes making the same file
// only one succeeds, and an existing file is never written into. When it
// fails, nothing it made is left behind (rc is SQLITE_CANTOPEN when the file
// could not be made).
SqliteOpened createSqliteFile(const QString& file);

// The name SQLite is given for `file`: its absolute path in the platform's
// separators, in UTF-8.
QByteArray sqliteFileName(const QString& file);

}  // namespace stervan

/*
 * Holds one SQLite connection and turns the failures of its calls into DbError, except in the
 * rollback, which stays silent. SQL text goes through query(), which beginExclusive() uses too.
 * fileSize() and readFile() go round the SQL layer and call the methods of SQLite's own file
 * object, so they need an open connection whose main database has a file.
 */
#include "platform/SqliteConnection.h"

#include <sqlite3.h>

#include "platform/DbError.h"

namespace stervan {

namespace {

// A failure told in SQLite's words, of SQLite's result `rc`.
DbError sqliteFailure(int rc, const QString& said) { return DbError(said, said, rc & 0xff, rc); }

DbError closedFailure() {
    return sqliteFailure(SQLITE_MISUSE, QStringLiteral("the connection is closed"));
}

// The file SQLite keeps the main database in; a failure when there is none.
sqlite3_file* mainFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    // An sqlite3_file that is not open has no method table, and the callers go straight through
    // that table.
    if (db == nullptr ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        throw sqliteFailure(SQLITE_MISUSE, QStringLiteral("its file cannot be reached"));
    }
    return file;
}

// Calls made on the file object leave the connection's message untouched, so the text comes from
// the result code alone.
void checkFile(int rc) {
    if (rc != SQLITE_OK) throw sqliteFailure(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

}  // namespace

void SqliteConnection::open(const QString& file, SqliteAccess access) {
    SqliteOpened opened = openSqliteFile(file, access);
    // A failed reopening leaves the object closed, not on its former connection.
    if (!opened.ok()) {
        db_.reset();
        throw sqliteFailure(opened.rc, opened.reason);
    }
    db_ = std::move(opened.db);
}

QString SqliteConnection::query(const char* sql) {
    if (!db_) throw closedFailure();
    QString firstField;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    // Owned before the result is looked at: a failed prepare leaves nullptr, and every way out
    // finalizes the rest.
    const SqliteStatement statement(raw);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            // Copied before the next step, which ends the life of SQLite's text. A NULL field
            // gives an empty string.
            firstField = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        }
        while (rc == SQLITE_ROW) rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) return firstField;
    }
    // The extended code tells more than the step's own result.
    throw sqliteFailure(sqlite3_extended_errcode(db_.get()), sqliteMessage(db_.get(), rc));
}

void SqliteConnection::beginExclusive(int waitMs) {
    if (!db_) throw closedFailure();
    sqlite3_busy_timeout(db_.get(), waitMs);
    try {
        query("BEGIN EXCLUSIVE");
    } catch (const DbError&) {
        // The short or long wait belongs to this one statement, so it is undone on failure as
        // well.
        sqlite3_busy_timeout(db_.get(), sqliteBusyTimeoutMs());
        throw;
    }
    sqlite3_busy_timeout(db_.get(), sqliteBusyTimeoutMs());
}

void SqliteConnection::rollbackQuietly() noexcept {
    // Autocommit is off only inside a transaction. SQLite may have rolled back by itself after an
    // error, and then nothing is left to end.
    if (db_ && sqlite3_get_autocommit(db_.get()) == 0) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

qint64 SqliteConnection::fileSize() {
    sqlite3_file* file = mainFile(db_.get());
    sqlite3_int64 bytes = 0;
    checkFile(file->pMethods->xFileSize(file, &bytes));
    return bytes;
}

void SqliteConnection::readFile(char* buffer, qint64 length, qint64 offset) {
    sqlite3_file* file = mainFile(db_.get());
    // A read past the end fails too: 100 bytes asked at offset 0 of a 60-byte file give
    // SQLITE_IOERR_SHORT_READ. `length` must fit an int.
    checkFile(file->pMethods->xRead(file, buffer, int(length), offset));
}

}  // namespace stervan

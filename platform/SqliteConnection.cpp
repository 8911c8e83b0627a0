#include "platform/SqliteConnection.h"

#include <sqlite3.h>

namespace stervan {

bool SqliteResult::ok() const { return code_ == SQLITE_OK; }

bool SqliteResult::busy() const { return (code_ & 0xff) == SQLITE_BUSY; }

bool SqliteResult::locked() const { return (code_ & 0xff) == SQLITE_LOCKED; }

bool SqliteResult::notADatabase() const {
    return (code_ & 0xff) == SQLITE_NOTADB || (code_ & 0xff) == SQLITE_CORRUPT;
}

namespace {

// The file SQLite keeps the main database in, or null.
sqlite3_file* mainFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return nullptr;
    }
    return file;
}

}  // namespace

SqliteResult SqliteConnection::open(const QString& file, SqliteAccess access) {
    SqliteOpened opened = openSqliteFile(file, access);
    if (!opened.ok()) {
        db_.reset();
        return {opened.rc, opened.reason};
    }
    db_ = std::move(opened.db);
    return {};
}

SqliteResult SqliteConnection::query(const char* sql, QString* firstField) {
    if (firstField != nullptr) firstField->clear();
    if (!db_) return {SQLITE_MISUSE, QStringLiteral("the connection is closed")};
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    const SqliteStatement statement(raw);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW && firstField != nullptr) {
            *firstField = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        }
        while (rc == SQLITE_ROW) rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) return {};
    }
    // The extended code tells more than the step's own result.
    return {sqlite3_extended_errcode(db_.get()), sqliteMessage(db_.get(), rc)};
}

SqliteResult SqliteConnection::beginExclusive(int waitMs) {
    if (!db_) return {SQLITE_MISUSE, QStringLiteral("the connection is closed")};
    sqlite3_busy_timeout(db_.get(), waitMs);
    SqliteResult result = query("BEGIN EXCLUSIVE");
    sqlite3_busy_timeout(db_.get(), sqliteBusyTimeoutMs());
    return result;
}

void SqliteConnection::rollbackQuietly() noexcept {
    if (db_ && sqlite3_get_autocommit(db_.get()) == 0) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

SqliteResult SqliteConnection::fileSize(qint64* size) {
    sqlite3_file* file = db_ ? mainFile(db_.get()) : nullptr;
    if (file == nullptr) return {SQLITE_MISUSE, QStringLiteral("its file cannot be reached")};
    sqlite3_int64 bytes = 0;
    const int rc = file->pMethods->xFileSize(file, &bytes);
    if (rc != SQLITE_OK) return {rc, QString::fromUtf8(sqlite3_errstr(rc))};
    *size = bytes;
    return {};
}

SqliteResult SqliteConnection::readFile(char* buffer, qint64 length, qint64 offset) {
    sqlite3_file* file = db_ ? mainFile(db_.get()) : nullptr;
    if (file == nullptr) return {SQLITE_MISUSE, QStringLiteral("its file cannot be reached")};
    const int rc = file->pMethods->xRead(file, buffer, int(length), offset);
    if (rc != SQLITE_OK) return {rc, QString::fromUtf8(sqlite3_errstr(rc))};
    return {};
}

}  // namespace stervan

/*
 * Gives tests plain SQL access to a database file and turns failures into exceptions. The
 * constructor opens or creates the file; after that, statements run through sqlite3_exec, while
 * queries are prepared, stepped and copied into rows of Value, from which a single field can be
 * picked. A failed open reports the opener's reason, and later failures take their text from the
 * connection. Only the call that returns SQLite's result code leaves the check to its caller.
 */
#pragma once

#include <sqlite3.h>

#include <QString>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/SqliteFile.h"
#include "platform/Value.h"

namespace stervan::enginetest {

// A connection of the tests' own, straight through SQLite's C API, to build
// fixtures and to look at a file without the layer under test.
class RawDb {
public:
    // Opens an existing file, or with `create` makes a new one.
    explicit RawDb(const QString& file, bool create = false) {
        SqliteOpened opened = create ? createSqliteFile(file) : openSqliteFile(file);
        if (!opened.ok()) {
            throw std::runtime_error(
                QStringLiteral("raw sqlite (open %1): %2").arg(file, opened.reason).toStdString());
        }
        // handle_ keeps the connection and db_ is a plain copy of its pointer for the C calls, so
        // db_ must not be used once handle_ lets go.
        handle_ = std::move(opened.db);
        db_ = handle_.get();
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return db_; }

    // Runs statements; throws on any failure.
    void exec(const QString& sql) {
        const int rc = tryExec(sql);
        if (rc != SQLITE_OK) fail(sql, rc);
    }
    // Returns the result code instead of throwing, so a test can check for a lock. Execution stops
    // at the first statement that fails.
    int tryExec(const QString& sql) {
        return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }

    // Every row of one query, each field as the layer's Value.
    std::vector<std::vector<Value>> rows(const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        // Only the first statement in the text is compiled, because no tail pointer is asked for.
        int rc = sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr);
        if (rc != SQLITE_OK) fail(sql, rc);
        std::vector<std::vector<Value>> result;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<qint64>(sqlite3_column_int64(statement, c)));
                        break;
                    case SQLITE_FLOAT:
                        row.emplace_back(sqlite3_column_double(statement, c));
                        break;
                    case SQLITE_TEXT:
                        // The byte count is passed along so that text holding a zero byte is not
                        // cut short.
                        row.emplace_back(QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                            sqlite3_column_bytes(statement, c)));
                        break;
                    case SQLITE_BLOB:
                        row.emplace_back(
                            QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, c)),
                                       sqlite3_column_bytes(statement, c)));
                        break;
                    default:
                        // What remains is SQLITE_NULL, which becomes a default Value.
                        row.emplace_back();
                }
            }
            result.push_back(std::move(row));
        }
        // The statement is finalized before the check, so a failed step does not leave it open
        // when fail() throws.
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) fail(sql, rc);
        return result;
    }

    // A query without rows gives the same default Value as a Null field, so the result cannot tell
    // the two apart.
    Value scalar(const QString& sql) {
        const auto result = rows(sql);
        return result.empty() || result.front().empty() ? Value() : result.front().front();
    }

private:
    [[noreturn]] void fail(const QString& what, int rc) const {
        throw std::runtime_error(QStringLiteral("raw sqlite (%1): %2 (%3)")
                                     .arg(what, QString::fromUtf8(sqlite3_errmsg(db_)))
                                     .arg(rc)
                                     .toStdString());
    }

    SqliteHandle handle_;
    sqlite3* db_ = nullptr;
};

}  // namespace stervan::enginetest

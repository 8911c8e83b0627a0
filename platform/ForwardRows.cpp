/*
 * Runs a recordset's select and holds the single row it stands on: open prepares and binds, step
 * loads the next row, release gives up statement and memory. Once step has returned false, atEnd
 * must be heeded, since SQLite starts a finished statement over when it is stepped again.
 */
#include "ForwardRows.h"

#include <sqlite3.h>

#include "DbError.h"
#include "RecordsetCells.h"

namespace stervan {

void ForwardRows::open(Database& db, const RecordsetQuery& query, const QString& doing) {
    QByteArray sql = "SELECT " + query.rowid;
    for (const QByteArray& field : query.quotedFields) sql += ", " + field;
    sql += " FROM " + query.quotedTable + query.whereSql + query.orderBy;
    try {
        statement_ = DatabaseInternals::prepare(db, sql, doing);
    } catch (const DbError&) {
        // Lets a table unfit for rowid reading be reported as such; if this check passes, the
        // first error goes on.
        DatabaseInternals::requireRowidTable(db, query.table, doing);
        throw;
    }
    for (size_t i = 0; i < query.conditionLiterals.size(); ++i) {
        const int rc =
            bindValue(statement_.get(), static_cast<int>(i + 1), query.conditionLiterals[i]);
        if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    }
    ended_ = false;
}

bool ForwardRows::step(Database& db, size_t width, const QString& doing) {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_DONE) {
        ended_ = true;
        row_.clear();
        return false;
    }
    if (rc != SQLITE_ROW) throw DatabaseInternals::failure(db, doing, rc);
    rowid_ = sqlite3_column_int64(statement_.get(), 0);
    row_.resize(width);
    for (size_t f = 0; f < width; ++f) {
        // Column 0 is the rowid, so field f is column f + 1; `width` must not exceed the fields
        // selected.
        row_[f] = columnValue(statement_.get(), static_cast<int>(f + 1));
    }
    return true;
}

void ForwardRows::release() {
    statement_.reset();
    // clear() would keep the capacity; the swap frees it.
    std::vector<Value>().swap(row_);
    ended_ = true;
}

}  // namespace stervan

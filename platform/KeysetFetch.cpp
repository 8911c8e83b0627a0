/*
 * Fills in one row's lazy cells by stepping the kept statement, with the rowid as parameter 1 and
 * the condition literals from 2 on. The held fields and key cells it returns are compared with the
 * row table before any lazy cell is written, so a Gone or Changed row gets none.
 */
#include "KeysetFetch.h"

#include "DatabaseInternals.h"
#include "DbError.h"
#include "RecordsetCells.h"

namespace stervan {

KeysetFetch::Outcome KeysetFetch::fetch(Database& db, const RecordsetQuery& q, RowTable& rows,
                                        size_t row, const QString& doing) {
    const DatabaseInternals::ResetWhenDone statement{
        DatabaseInternals::prepareKept(db, q.fetchSql, doing)};
    int rc = sqlite3_bind_int64(statement.get(), 1, rows.rowids[row]);
    for (size_t i = 0; rc == SQLITE_OK && i < q.conditionLiterals.size(); ++i) {
        rc = bindValue(statement.get(), static_cast<int>(i + 2), q.conditionLiterals[i]);
    }
    if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return Outcome::Gone;
    if (rc != SQLITE_ROW) throw DatabaseInternals::failure(db, doing, rc);
    // Columns come as lazy, held, key: with 3 lazy and 2 held fields, held cells are columns 3 and
    // 4 and keys start at 5.
    auto column = static_cast<int>(q.lazy.size());
    bool same = true;
    for (size_t f : q.held) {
        same = same && sameCell(rows.cellAt(q, row, f), rows.bytes, statement.get(), column++);
    }
    for (size_t k = 0; k < q.keyWidth; ++k) {
        same = same &&
               sameCell(rows.keyCells[row * q.keyWidth + k], rows.bytes, statement.get(), column++);
    }
    if (!same) return Outcome::Changed;
    for (size_t i = 0; i < q.lazy.size(); ++i) {
        rows.cellToWrite(q, row, q.lazy[i]) =
            columnCell(statement.get(), static_cast<int>(i), rows.bytes);
    }
    return Outcome::Fetched;
}

}  // namespace stervan

/*
 * Reads one row by its rowid, and stamps the state of a database so that a later call can tell
 * whether it still holds. Both reads first make sure that the open file is still the one at its
 * name, and both use statements kept by the database, held in a ResetWhenDone for the time of the
 * read.
 */
#include "KeyedRead.h"

#include <sqlite3.h>

#include "DatabaseInternals.h"
#include "QueryText.h"
#include "RecordsetCells.h"

namespace stervan {

DataStamp DataStamp::of(Database& db) {
    const QString doing = QStringLiteral("Could not read the state of the database");
    if (!db.stillTheFileOpened()) throw fileReplacedError(doing, db.fileName());
    const DatabaseInternals::ResetWhenDone statement{
        DatabaseInternals::prepareKept(db, "PRAGMA data_version", doing)};
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) throw DatabaseInternals::failure(db, doing, rc);
    DataStamp stamp;
    stamp.opening_ = DatabaseInternals::link(db);
    // SQLite changes this number when another connection commits, not for changes made through
    // this one.
    stamp.version_ = sqlite3_column_int64(statement.get(), 0);
    return stamp;
}

bool DataStamp::standsFor(Database& db) const {
    const std::shared_ptr<Database* const> opening = opening_.lock();
    // Versions compare only within one connection, so another opening fails before the numbers are
    // looked at. A closed database gives false here; of() may still throw.
    if (!opening || opening != DatabaseInternals::link(db) || !db.isOpen()) return false;
    return of(db).version_ == version_;
}

std::optional<std::vector<Value>> readRowById(Database& db, const QString& table, qint64 rowId,
                                              const QStringList& fields) {
    const QString doing = QStringLiteral("Could not read row %1 of table %2").arg(rowId).arg(table);
    if (!db.stillTheFileOpened()) throw fileReplacedError(doing, db.fileName());
    const DatabaseInternals::TableSchema& schema = DatabaseInternals::tableSchema(db, table, doing);
    QByteArray sql = "SELECT ";
    for (qsizetype f = 0; f < fields.size(); ++f) {
        QString spelled;
        // The SQL receives the schema's spelling, not the caller's, and an unknown field is
        // refused before anything is prepared. `fields` must not be empty, or the select would
        // have no columns.
        for (const QString& name : schema.fields) {
            if (QueryText::sameName(name, fields[f])) spelled = name;
        }
        if (spelled.isEmpty()) {
            throw DatabaseInternals::refusal(
                db, doing, QStringLiteral("table %1 has no field %2").arg(schema.table, fields[f]));
        }
        if (f > 0) sql += ", ";
        sql += QueryText::quoted(spelled);
    }
    sql += " FROM " + QueryText::quoted(schema.table) + " WHERE rowid = ?";
    const DatabaseInternals::ResetWhenDone statement{
        DatabaseInternals::prepareKept(db, sql, doing)};
    sqlite3_bind_int64(statement.get(), 1, rowId);
    const int rc = sqlite3_step(statement.get());
    // A rowid names at most one row, so one step decides: no row is an empty result, not an error.
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw DatabaseInternals::failure(db, doing, rc);
    std::vector<Value> row;
    row.reserve(size_t(fields.size()));
    for (int f = 0; f < int(fields.size()); ++f) row.push_back(columnValue(statement.get(), f));
    return row;
}

}  // namespace stervan

/*
 * Opens one store file and reads names, row ids and paths from its Stervan table. A failed open is
 * only recorded in error_, so error() has to be checked before the first read. modelNames and
 * pathAt prepare and finalize a statement in each call, while pathOfRow keeps its own in byRowId_
 * for the life of the object. Failed reads leave SQLite's message in error_, which a later success
 * does not clear.
 */
#include "bench/RawStore.h"

#include <sqlite3.h>

#include <utility>

#include "platform/SqliteFile.h"

namespace stervan::bench {

namespace {

QString columnText(sqlite3_stmt* stmt, int column) {
    // SQL NULL becomes a null string and empty text an empty one, which the isNull() checks below
    // tell apart.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

}  // namespace

RawStore::RawStore(const QString& file) {
    // The program's own connection settings, so that the floor differs from
    // the program only by what the program adds.
    SqliteOpened opened = openSqliteFile(file);
    if (!opened.ok()) error_ = QStringLiteral("cannot open %1: %2").arg(file, opened.reason);
    handle_ = std::move(opened.db);
    db_ = handle_.get();
}

// This body runs before handle_ is destroyed, so the statement goes before its connection;
// finalizing null does nothing.
RawStore::~RawStore() { sqlite3_finalize(byRowId_); }

bool RawStore::modelNames(QStringList& names, std::vector<qint64>& rowIds) {
    names.clear();
    rowIds.clear();
    // The rows' identities and names of group 0 in the models query's order,
    // read from the store's index (District, Name) alone.
    static const char sql[] = "select rowid, Name from Stervan where District = 0 order by Name";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rowIds.push_back(sqlite3_column_int64(stmt, 0));
        names.append(columnText(stmt, 1));
    }
    sqlite3_finalize(stmt);
    // Any other code means the walk broke off; the lists then hold just the rows read before it.
    if (rc != SQLITE_DONE) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

QString RawStore::pathAt(int position) {
    sqlite3_stmt* stmt = nullptr;
    QString path;
    if (sqlite3_prepare_v2(db_,
                           "select path from Stervan where district=0 order by name "
                           "limit 1 offset ?",
                           -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, position);
        if (sqlite3_step(stmt) == SQLITE_ROW) path = columnText(stmt, 0);
    }
    if (path.isNull()) error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return path;
}

QString RawStore::pathOfRow(qint64 rowId) {
    // A failed prepare leaves byRowId_ null, so the next call tries again.
    if (byRowId_ == nullptr && sqlite3_prepare_v2(db_, "select Path from Stervan where rowid = ?",
                                                  -1, &byRowId_, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return {};
    }
    QString path;
    sqlite3_bind_int64(byRowId_, 1, rowId);
    if (sqlite3_step(byRowId_) == SQLITE_ROW) path = columnText(byRowId_, 0);
    if (path.isNull()) error_ = QString::fromUtf8(sqlite3_errmsg(db_));
    // Without the reset the next call could not bind a new row id.
    sqlite3_reset(byRowId_);
    return path;
}

}  // namespace stervan::bench

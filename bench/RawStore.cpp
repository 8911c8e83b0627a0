#include "bench/RawStore.h"

#include <sqlite3.h>

#include <utility>

#include "platform/SqliteFile.h"
#include "store/Queries.h"

namespace stervan::bench {

namespace {

QString columnText(sqlite3_stmt* stmt, int column) {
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

RawStore::~RawStore() = default;

bool RawStore::modelNames(QStringList& names) {
    names.clear();
    const QByteArray sql = store::modelsQuery(0).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        return false;
    }
    int nameColumn = -1;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (qstricmp(sqlite3_column_name(stmt, c), "name") == 0) nameColumn = c;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) names.append(columnText(stmt, nameColumn));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE || nameColumn < 0) {
        error_ = nameColumn < 0 ? QStringLiteral("the query has no name column")
                                : QString::fromUtf8(sqlite3_errmsg(db_));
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

}  // namespace stervan::bench

#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "Value.h"

namespace stervan {

class Database;

// Where the content of an open database stands, as its connection sees it:
// two stamps of the same open database are equal when no other connection,
// of this program or another, has committed a change in between (the
// connection's own changes are not counted). A stamp of another opening, or
// one never taken, equals none.
class DataStamp {
public:
    DataStamp() = default;
    // One step: SQLite's count of the changes other connections committed.
    // Fails with a DbError as a read does (a lock held elsewhere included).
    static DataStamp of(Database& db);
    // Whether `db` is the database this stamp was taken of and stands where
    // it stood then (a fresh stamp taken and compared).
    bool standsFor(Database& db) const;

private:
    std::weak_ptr<Database* const> opening_;
    qint64 version_ = -1;
};

// The fields `fields` (by name, in any letter case) of the row of table
// `table` whose rowid is `rowId`, in that order; nullopt when there is no
// such row. A DbError for a table or field the file does not hold, or as a
// read fails.
std::optional<std::vector<Value>> readRowById(Database& db, const QString& table, qint64 rowId,
                                              const QStringList& fields);

}  // namespace stervan

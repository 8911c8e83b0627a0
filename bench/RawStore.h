#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/SqliteFile.h"

namespace stervan::bench {

// A store read through SQLite's C API alone: the floor of the models query,
// and an outside view of what the program wrote.
class RawStore {
public:
    explicit RawStore(const QString& file);
    ~RawStore();
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    // Empty while the store is usable; otherwise what went wrong last.
    const QString& error() const { return error_; }

    // The floor of the group click's query: group 0's rowids and names in the
    // models query's order, through the index alone, each name read as text.
    // False on failure.
    bool modelNames(QStringList& names, std::vector<qint64>& rowIds);

    // The stored path of group 0's model at `position` (a null string when
    // there is none or the read failed).
    QString pathAt(int position);

    // The floor of the model click: the stored path of the row `rowId`, read
    // by its key through a statement prepared once (a null string when there
    // is none or the read failed).
    QString pathOfRow(qint64 rowId);

private:
    SqliteHandle handle_;
    sqlite3* db_ = nullptr;
    QString error_;
    sqlite3_stmt* byRowId_ = nullptr;
};

}  // namespace stervan::bench

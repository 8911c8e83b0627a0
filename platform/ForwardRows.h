#pragma once

#include <QString>
#include <vector>

#include "DatabaseInternals.h"
#include "RecordsetQuery.h"
#include "Value.h"

namespace stervan {

// The forward-only strategy of a recordset: its query's rows read one at a
// time, each as the recordset moves to it, every field at once, so that
// memory holds one row however many the query gives. The statement is its
// own (not one the database keeps): it stays in the middle of its rows for as
// long as they are read.
class ForwardRows {
public:
    // Prepares the query's select of every field, in its order (the sort
    // keys, then the rowid), its conditions bound; a DbError saying `doing`.
    void open(Database& db, const RecordsetQuery& query, const QString& doing);
    // Reads the next row; false, and no row, past the last.
    bool step(Database& db, size_t width, const QString& doing);
    bool isOpen() const { return statement_ != nullptr; }
    bool atEnd() const { return ended_; }
    qint64 rowid() const { return rowid_; }
    const Value& field(size_t f) const { return row_[f]; }
    void release();

private:
    DatabaseInternals::Statement statement_;
    bool ended_ = false;
    qint64 rowid_ = 0;
    std::vector<Value> row_;
};

}  // namespace stervan

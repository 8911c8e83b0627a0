#pragma once

#include <QString>

#include "RecordsetQuery.h"
#include "RowTable.h"

namespace stervan {

class Database;

// The keyset fetch: a row's fields not read at the opening, read from the
// table by the row's rowid the first time one of them is asked for, and kept
// in the row table. The row is read only while it is still one of the
// query's rows and its fields read at the opening are as they were: SQLite
// may have given a deleted row's rowid to a new row since.
struct KeysetFetch {
    enum class Outcome {
        Fetched,
        Gone,     // no longer in the table, or no longer one of the query's rows
        Changed,  // changed or replaced since the rows were listed
    };

    // Fetches row `row` of `rows` (a row not fetched yet); a DbError saying
    // `doing` when SQLite fails.
    static Outcome fetch(Database& db, const RecordsetQuery& q, RowTable& rows, size_t row,
                         const QString& doing);
};

}  // namespace stervan

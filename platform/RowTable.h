#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "RecordsetCells.h"
#include "RecordsetQuery.h"

namespace stervan {

class Database;

// The row table of a recordset: every row it lists, as read at the opening.
// Row r's h-th field read at the opening (see RecordsetQuery::held) is
// cells[r * held.size() + h]. Text and blobs keep their bytes as the database
// gave them, one after another in `bytes`, and become a Value only when read:
// opening a big recordset makes a few allocations, not one per field.
struct RowTable {
    std::vector<Cell> cells;
    std::string bytes;
    std::vector<qint64> rowids;  // the rows' identities
    // The lazy fields of the rows fetched so far, a block of lazy.size() cells
    // a row, kept apart so that the rows never fetched cost no room: row r's
    // block is the (lazyBlock[r] - 1)-th, none while lazyBlock[r] is 0.
    std::vector<Cell> lazyCells;
    std::vector<size_t> lazyBlock;  // per row, when there are lazy fields
    // The hidden sort keys (RecordsetQuery::keyWidth a row): row r's key k is
    // keyCells[r * keyWidth + k].
    std::vector<Cell> keyCells;

    // Reads the rows of the query's statement `sql` on `db` (the conditions'
    // literals bound). With `wholeKeys`, stops and answers false as soon as a
    // sort key holds anything but a whole number or Null. A DbError saying
    // `doing` on a failure.
    bool read(Database& db, const RecordsetQuery& q, const QByteArray& sql, bool wholeKeys,
              const QString& doing);
    // Puts rows read in no order in the order of the query's sort keys, then
    // of rowid; every key a whole number or Null (Null first).
    void sort(const RecordsetQuery& q);
    // Lets every row go, keeping the room they took for the next read.
    void clear();
    // Lets every row go, and the room they took.
    void release();

    bool fetched(const RecordsetQuery& q, size_t row) const {
        return q.lazy.empty() || lazyBlock[row] != 0;
    }
    // The row's field as read, Null for a lazy field not fetched yet.
    Cell cellAt(const RecordsetQuery& q, size_t row, size_t field) const {
        if (!q.isLazy(field)) return cells[row * q.held.size() + q.slot[field]];
        if (!fetched(q, row)) return Cell::null();
        return lazyCells[(lazyBlock[row] - 1) * q.lazy.size() + q.slot[field]];
    }
    // The place of the row's field, a block made for its lazy fields when it
    // has none yet.
    Cell& cellToWrite(const RecordsetQuery& q, size_t row, size_t field) {
        if (!q.isLazy(field)) return cells[row * q.held.size() + q.slot[field]];
        if (lazyBlock[row] == 0) {
            lazyCells.resize(lazyCells.size() + q.lazy.size(), Cell::null());
            lazyBlock[row] = lazyCells.size() / q.lazy.size();
        }
        return lazyCells[(lazyBlock[row] - 1) * q.lazy.size() + q.slot[field]];
    }
};

}  // namespace stervan

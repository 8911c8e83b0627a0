#include "RowTable.h"

#include <algorithm>

#include "DatabaseInternals.h"
#include "DbError.h"

namespace stervan {

bool RowTable::read(Database& db, const RecordsetQuery& q, const QByteArray& sql, bool wholeKeys,
                    const QString& doing) {
    // The text holds no literal, so one statement serves every group.
    const DatabaseInternals::ResetWhenDone statement{[&] {
        try {
            return DatabaseInternals::prepareKept(db, sql, doing);
        } catch (const DbError&) {
            // Asked only once the select fails: a table WITHOUT ROWID has no
            // rowid to address its rows by.
            DatabaseInternals::requireRowidTable(db, q.table, doing);
            throw;
        }
    }()};
    for (size_t i = 0; i < q.conditionLiterals.size(); ++i) {
        const int rc = bindValue(statement.get(), static_cast<int>(i + 1), q.conditionLiterals[i]);
        if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    }
    // Room for as many rows as this statement gave last time.
    DatabaseInternals::ReadSize& size = DatabaseInternals::lastRead(db, statement.get());
    const size_t heldWidth = q.held.size();
    const size_t keyWidth = q.keyWidth;
    rowids.reserve(size.rows);
    cells.reserve(size.rows * heldWidth);
    keyCells.reserve(size.rows * keyWidth);
    bytes.reserve(size.bytes);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        rowids.push_back(sqlite3_column_int64(statement.get(), 0));
        const size_t row = cells.size();
        int column = 1;
        for (size_t h = 0; h < heldWidth; ++h) {
            cells.push_back(columnCell(statement.get(), column++, bytes));
        }
        for (size_t k = 0; k < keyWidth; ++k) {
            keyCells.push_back(columnCell(statement.get(), column++, bytes));
        }
        for (const auto& [hidden, place] : q.keyPlaces) {
            const Cell& key =
                hidden ? keyCells[keyCells.size() - keyWidth + place] : cells[row + place];
            if (wholeKeys && key.kind != Value::Kind::Integer && key.kind != Value::Kind::Null) {
                return false;
            }
        }
    }
    if (rc != SQLITE_DONE) throw DatabaseInternals::failure(db, doing, rc);
    size = {rowids.size(), bytes.size()};
    return true;
}

void RowTable::sort(const RecordsetQuery& q) {
    const std::vector<std::pair<bool, size_t>>& places = q.keyPlaces;
    const std::vector<QueryText::SortKey>& keys = q.sortKeys;
    const size_t rows = rowids.size();
    const size_t width = q.held.size();
    const size_t keyWidth = q.keyWidth;
    const auto key = [&](size_t row, size_t k) -> const Cell& {
        return places[k].first ? keyCells[row * keyWidth + places[k].second]
                               : cells[row * width + places[k].second];
    };
    // A row's key k as (not Null, number), a descending key's both turned
    // round (~ turns the order round): a plain comparison of these, then of
    // the rowids, gives the order.
    const auto sortKey = [&](size_t row, size_t k) -> std::pair<bool, qint64> {
        const Cell& cell = key(row, k);
        std::pair<bool, qint64> v{cell.kind != Value::Kind::Null,
                                  cell.kind == Value::Kind::Null ? 0 : cell.integer};
        if (keys[k].descending) v = {!v.first, ~v.second};
        return v;
    };
    // Rows often come in their order already (groups added in turn): that is
    // seen from the cells, before any copy of the keys is made.
    const auto inOrder = [&](size_t a, size_t b) {  // whether row a may come before row b
        for (size_t k = 0; k < keys.size(); ++k) {
            const auto ka = sortKey(a, k);
            const auto kb = sortKey(b, k);
            if (ka != kb) return ka < kb;
        }
        return rowids[a] < rowids[b];
    };
    bool sorted = true;
    for (size_t r = 1; sorted && r < rows; ++r) sorted = inOrder(r - 1, r);
    if (sorted) return;

    const size_t n = keys.size() + 1;
    std::vector<std::pair<bool, qint64>> sortKeys(rows * n);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < keys.size(); ++k) sortKeys[r * n + k] = sortKey(r, k);
        sortKeys[r * n + keys.size()] = {true, rowids[r]};
    }
    const auto before = [&](size_t a, size_t b) {
        return std::lexicographical_compare(
            sortKeys.begin() + static_cast<std::ptrdiff_t>(a * n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(a * n + n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(b * n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(b * n + n));
    };
    std::vector<size_t> order(rows);
    for (size_t r = 0; r < rows; ++r) order[r] = r;
    std::sort(order.begin(), order.end(), before);
    std::vector<qint64> sortedRowids(rows);
    std::vector<Cell> sortedCells(rows * width);
    std::vector<Cell> sortedKeyCells(rows * keyWidth);
    for (size_t r = 0; r < rows; ++r) {
        const size_t from = order[r];
        sortedRowids[r] = rowids[from];
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from * width), width,
                    sortedCells.begin() + static_cast<std::ptrdiff_t>(r * width));
        std::copy_n(keyCells.begin() + static_cast<std::ptrdiff_t>(from * keyWidth), keyWidth,
                    sortedKeyCells.begin() + static_cast<std::ptrdiff_t>(r * keyWidth));
    }
    rowids.swap(sortedRowids);
    cells.swap(sortedCells);
    keyCells.swap(sortedKeyCells);
}

void RowTable::clear() {
    cells.clear();
    bytes.clear();
    rowids.clear();
    lazyCells.clear();
    lazyBlock.clear();
    keyCells.clear();
}

void RowTable::release() {
    std::vector<Cell>().swap(cells);
    std::string().swap(bytes);
    std::vector<qint64>().swap(rowids);
    std::vector<Cell>().swap(lazyCells);
    std::vector<size_t>().swap(lazyBlock);
    std::vector<Cell>().swap(keyCells);
}

}  // namespace stervan

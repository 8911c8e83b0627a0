#pragma once

#include <QStringList>
#include <vector>

#include "jet/JetReader.h"
#include "jet/JetText.h"
#include "jet/PageFile.h"
#include "jet/RowLayout.h"
#include "jet/TableDef.h"

// A table's indexes held against its rows: every entry in key order, each
// live row named once by its own slot (a moved row's first place), no entry
// for a row that is not there, each key the key of the row's values, and the
// count of distinct keys the definition keeps.

namespace stervan::jet {

// A live row as the indexes see it: the slot that names it and its values by
// column place (TableDef::columns order).
struct IndexedRow {
    quint32 slot = 0;
    std::vector<JetValue> values;
};

// The values of `layout`'s row that an index may key (Yes/No, Byte, Integer,
// Long Integer, Single, Double, Text, Memo), by column place; every other
// column's reads as Null. A Damage when a value does not fit its bytes.
std::vector<JetValue> keyedValues(const PageFile& file, const JetText& text, const TableDef& def,
                                  const RowLayout& layout, const Row& row);

// Each problem of the table's indexes, a sentence naming the table, the
// index and what is wrong. The definition's count of distinct keys is held
// to the entries only when `exactCounts`: the engine itself leaves it behind
// (files it wrote count keys of rows long deleted, or fewer than they hold),
// and reads them none the worse; a file this program changed keeps it exact.
QStringList checkIndexes(const PageFile& file, const TableDef& def,
                         const std::vector<IndexedRow>& rows, bool exactCounts);

}  // namespace stervan::jet

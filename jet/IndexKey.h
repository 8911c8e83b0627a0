#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "jet/JetReader.h"
#include "jet/TableDef.h"

// The key Jet writes into an index entry for a row: each indexed column's
// value in turn, a start byte (or the Null byte) and then the value coded so
// that the bytes sort as the values do, all of it inverted for a descending
// column. Text is coded by its column's sort order from the tables in
// jet/data (see jet/data/README.md).

namespace stervan::jet {

enum class SortOrder { General97, GeneralLegacy, General };

// The sort order a text column's index entries are coded in, or false (and
// `why` says it) when it is one this program has no codes of.
bool columnSortOrder(const Format& f, const Column& c, SortOrder& order, QString& why);

// Why the real index cannot be kept (a column type or a sort order this
// program cannot code), or an empty string.
QString unkeptReason(const Format& f, const TableDef& def, const RealIndex& index);

// The key of a row whose values are given by column place (TableDef::columns
// order): Yes/No, Byte, Integer and Long Integer as Integer, Single and
// Double as Real, Text and Memo as Text; Null as Null. The index must be one
// unkeptReason has no reason for.
QByteArray indexKey(const Format& f, const TableDef& def, const RealIndex& index,
                    const std::vector<JetValue>& row);

// Whether every column of the index is Null in the row (an index that
// ignores Nulls keeps no entry for such a row; a Yes/No is never Null).
bool allNull(const RealIndex& index, const TableDef& def, const std::vector<JetValue>& row);

// A text's coding alone, as it follows the start byte.
void appendTextKey(SortOrder order, const QString& text, bool ascending, QByteArray& out);

}  // namespace stervan::jet

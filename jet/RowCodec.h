#pragma once

#include <QByteArray>
#include <vector>

#include "jet/RowLayout.h"
#include "jet/TableDef.h"

// A row's fields as bytes, read from a stored row and put together into one:
// the field count, the fixed part, the variable part and its offsets (Jet 3's
// jump table too), the Null mask.

namespace stervan::jet {

// One field of a row: whether it holds a value (for a Yes/No: the value) and
// its bytes as the row keeps them (a long value's head, inline bytes after).
struct FieldBytes {
    bool present = false;
    QByteArray bytes;
    friend bool operator==(const FieldBytes&, const FieldBytes&) = default;
};

// The longest row a data page takes.
inline qsizetype maxRowSize(const Format& f) { return f.version == 3 ? 2012 : 4060; }

// The fields of `row`, one a column of `def.columns` (in its order).
std::vector<FieldBytes> rowFields(const Format& f, const TableDef& def, const Row& row);

// The row that holds `fields` (one a column of `def.columns`); a fixed field
// must have its size. Every field a row of the table may have is written.
QByteArray encodeRow(const Format& f, const TableDef& def, const std::vector<FieldBytes>& fields);

// The bytes a fixed field of column `c` takes (-1: not fixed).
int fixedFieldSize(const Column& c);

}  // namespace stervan::jet

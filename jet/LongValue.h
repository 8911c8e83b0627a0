#pragma once

#include <QByteArray>
#include <QString>

#include "jet/PageFile.h"
#include "jet/RowLayout.h"

// Long values (Memo, OLE Object): a 12-byte head in the row, the bytes after
// it (inline), in one row of a long-value page, or chained over several such
// rows, each naming the next.

namespace stervan::jet {

// The bytes of the long value whose head is `data`, in a row of the table
// whose definition is on page `owner`; every long-value row read is claimed,
// so a chain that loops or meets another value's is a Damage. `whose` names
// the value in a failure.
QByteArray readLongValue(const PageFile& file, const ByteView& data, quint32 owner,
                         const QString& whose, RowClaims& claims);

// The same for field `c` of the table `def` in `row`, named so in a failure.
QByteArray readLongValue(const PageFile& file, const ByteView& data, const TableDef& def,
                         const Column& c, const Row& row, RowClaims& claims);

}  // namespace stervan::jet

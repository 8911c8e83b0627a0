#pragma once

#include "jet/JetReader.h"
#include "jet/JetText.h"
#include "jet/PageFile.h"
#include "jet/RowLayout.h"
#include "jet/TableDef.h"

// A field's value as our own type, from its bytes in a row: the reader's
// values and the keys the indexes are held to come from the same reading.

namespace stervan::jet {

// The value of column `c` of a row of `def`, whose bytes are `data` (a
// Memo's long value read through `claims`), into `v` (the room of its text
// used again); `lone` is set when the text held a lone surrogate, read as
// U+FFFD. A type the reader does not read is Null. A Damage when the bytes
// do not hold the value.
void readFieldValue(const PageFile& file, const JetText& text, const TableDef& def, const Column& c,
                    const ByteView& data, const Row& row, RowClaims& claims, JetValue& v,
                    bool& lone);

}  // namespace stervan::jet

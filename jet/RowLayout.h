#pragma once

#include <set>
#include <utility>
#include <vector>

#include "jet/PageFile.h"
#include "jet/TableDef.h"

// Rows: where a data page keeps them (its row offsets, their flags, its free
// space), a table's rows page by page, moved rows followed, and the parts of
// one row (the fixed part, the variable part with its offsets or Jet 3's jump
// table, the Null mask).

namespace stervan::jet {

// A row's bytes and where they came from, for the messages.
struct Row {
    ByteView bytes;
    quint32 page = 0;
    int index = 0;
};

// Where a row's bytes are, as a table's list of rows keeps it until the row
// is read: its page, its number there, and its bytes' place on the page.
struct RowPlace {
    quint32 page = 0;
    quint16 index = 0;
    quint16 start = 0;
    quint16 size = 0;
    // The row's own slot (page << 8 | number), where a moved row is still
    // named by the table's indexes.
    quint32 slot = 0;
};

// The rows (page, number) that long values and moved rows have named, so that
// none is read twice: no chain loops, and the work is bounded by the file.
using RowClaims = std::set<std::pair<quint32, int>>;

// Where the rows of data page `p` (page `number`, of `count` rows) may begin:
// past its row offsets and the free space it counts.
qsizetype rowsStart(const Format& f, const ByteView& p, quint32 number, int count);

// The row `pointer` names (its page in the upper three bytes, its number in
// the low one) on a data page of `owner` (or a long-value page when `lval`;
// any page when `owner` is 0). `whose` names the pointer in a failure.
ByteView rowAt(const PageFile& file, quint32 pointer, const QString& whose, quint32 owner,
               bool lval);

// Every live row of the table, page by page as its map names them, moved rows
// read where they now are. A page the map names must be the table's own.
std::vector<RowPlace> tableRowPlaces(const PageFile& file, const TableDef& def,
                                     const std::vector<quint32>& mapped, RowClaims& claims);

// A Damage when a data page that names the table as its owner and holds live
// rows is not in its map (`mapped`): its rows would be lost. (A file the
// engine wrote may keep such pages of a system table, freed from its map.)
void refuseUnmappedRows(const PageFile& file, const TableDef& def,
                        const std::vector<quint32>& mapped);

// The value of a Byte, Integer or Long Integer field's bytes.
qint64 integerField(quint8 type, const ByteView& data);
// The value of a Single or Double field's bytes.
double realField(quint8 type, const ByteView& data);

// One row's parts as the definition lays them out.
class RowLayout {
public:
    // Reads the row's field count, Null mask and variable offsets; a Damage
    // when they do not fit its bytes.
    void read(const Format& f, const TableDef& def, const Row& row);
    // Whether field `number` holds a value (for a Yes/No: the value).
    bool present(int number) const;
    // The fields the row holds (a row older than a field lacks it).
    int columns() const { return rowColumns_; }
    // The bytes of column `c` into `out`, or false when the row has none (the
    // row is older than the field).
    bool field(const Column& c, ByteView& out) const;

private:
    [[noreturn]] void bad(const char* what) const;

    const Format* f_ = nullptr;
    const TableDef* def_ = nullptr;
    const Row* row_ = nullptr;
    int rowColumns_ = 0;
    int rowVar_ = 0;
    qsizetype maskAt_ = 0;
    qsizetype fixedEnd_ = 0;
    std::vector<qsizetype> offsets_;  // the variable fields' offsets, their room used again
};

}  // namespace stervan::jet

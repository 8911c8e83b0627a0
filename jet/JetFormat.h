#pragma once

#include <QString>
#include <QtGlobal>

#include "jet/JetReader.h"

// Where the Jet 3 and Jet 4 formats keep things: the offsets the two versions
// share, and a Format per version for those they do not.

namespace stervan::jet {

// The header page (page 0).
namespace header {
constexpr int kMagicAt = 4;  // "Standard Jet DB"
constexpr int kMagicLength = 15;
constexpr int kVersionAt = 0x14;   // 0: Jet 3, 1: Jet 4, 2 and on: later formats
constexpr int kMaskedAt = 0x18;    // from here the header is masked with a fixed key
constexpr int kCodePageAt = 0x3C;  // 2 bytes
constexpr int kPageKeyAt = 0x3E;   // 4 bytes: 0 when the pages are not encrypted
constexpr int kPasswordAt = 0x42;
constexpr int kCreatedAt = 0x72;  // Jet 4: the creation date, a double, masks the password
constexpr int kShortest = 0x20;   // the least a file must hold to be told apart
// The RC4 key the masked part of the header is masked with.
constexpr uchar kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
}  // namespace header

// What every page but the header begins with.
namespace page {
constexpr int kTypeAt = 0;       // 1 byte: a PageType
constexpr int kFreeSpaceAt = 2;  // a data page: 2 bytes, its free space
constexpr int kOwnerAt = 4;      // a data page: 4 bytes, its table's definition page (or "LVAL")
constexpr int kNextAt = 4;       // a definition page: 4 bytes, the page it goes on to, or 0
constexpr int kDefinitionHead =
    8;                         // the bytes of a definition page before its part of the definition
constexpr int kMapBitsAt = 4;  // a usage-map page: its bits from here to its end
}  // namespace page

enum PageType : quint8 {
    kDataPage = 0x01,
    kDefinitionPage = 0x02,
    kIndexPage = 0x03,
    kLeafIndexPage = 0x04,
    kUsageMapPage = 0x05,
};

// A data page's row offsets: the row's place on the page and two flags.
constexpr int kRowOffsetMask = 0x1fff;
constexpr int kDeletedRow = 0x8000;   // deleted, or the new place of a moved row
constexpr int kOverflowRow = 0x4000;  // the row holds a pointer to where it has moved

constexpr quint32 kLvalOwner = 0x4C41564C;  // "LVAL" where a data page names its table

// The catalog (MSysObjects, its definition on page 2): an object's Id names
// its definition page in its low three bytes, its Type says what it is.
namespace catalog {
constexpr quint32 kDefinitionPage = 2;
constexpr quint32 kIdPageMask = 0x00ffffff;
constexpr qint64 kTypeMask = 0x7f;
constexpr qint64 kTable = 1;
constexpr quint32 kSystemObject = 0x80000002;  // its Flags of a system table
}  // namespace catalog

// A usage map's row: its kind, then (inline) the first page and the bits, or
// (by reference) the usage-map pages that hold the bits.
namespace usage {
constexpr quint8 kInline = 0;
constexpr quint8 kReference = 1;
constexpr int kKindAt = 0;
constexpr int kFirstPageAt = 1;
constexpr int kInlineBitsAt = 5;
constexpr int kPagesAt = 1;  // 4 bytes a page
}  // namespace usage

// A long value's 12-byte head in its row: its length and form, a pointer to
// its first row, then (inline) the bytes themselves.
namespace longvalue {
constexpr quint32 kLengthMask = 0x3fffffff;
constexpr quint32 kFormMask = 0xc0000000;
constexpr quint32 kInline = 0x80000000;
constexpr quint32 kOnePage = 0x40000000;
constexpr quint32 kChained = 0;
constexpr int kPointerAt = 4;
constexpr int kHeadSize = 12;
constexpr int kNextAt = 0;  // a chained row: the pointer to the next, then the bytes
constexpr int kChainHead = 4;
}  // namespace longvalue

// Where the two versions differ.
struct Format {
    int version;
    qsizetype pageSize;
    int headerMaskLength;  // the masked part of the header page, from header::kMaskedAt
    int passwordLength;
    int rowCountAt;  // on a data page: the row count, then the row offsets
    int tdefRowsAt;
    int tdefMaxColumnsAt;  // the most fields a row has, deleted ones counted
    int tdefVarColumnsAt;
    int tdefColumnsAt;
    int tdefRealIndexesAt;
    int tdefUsedPagesAt;
    int tdefIndexesStart;
    int realIndexSize;
    int columnSize;
    int columnNumberAt;
    int columnVarIndexAt;
    int columnFlagsAt;
    int columnFixedAt;
    int columnLengthAt;
    int nameLengthSize;
    int rowCountSize;  // of a row's own field count (and var count)

    // Where row `index`'s offset is on a data page, and where the offsets of
    // `count` rows end.
    qsizetype rowOffsetAt(int index) const { return rowCountAt + 2 + 2 * qsizetype(index); }
    qsizetype rowOffsetsEnd(int count) const { return rowOffsetAt(count); }
};

constexpr Format kJet3{3,  2048, 126, 20, 8, 12, 21, 23, 25, 31, 35,
                       43, 8,    18,  1,  3, 13, 14, 16, 1,  1};
constexpr Format kJet4{4,  4096, 128, 40, 12, 16, 41, 43, 45, 51, 55,
                       63, 12,   25,  5,  7,  15, 21, 23, 2,  2};

// Where the two versions keep a table's indexes: in its definition, each
// real index (its columns, its map, its root page, its flags) and each
// logical one (its name, the real index behind it, its kind), and the
// index pages (intermediate and leaf) themselves.
struct IndexFormat {
    int tdefLogicalIndexesAt;  // the count of logical indexes
    int countAt;               // in a real index's block after the head: its entry count
    int realIndexSize;         // a real index's definition, after the columns
    int realColumnsAt;         // its 10 columns: a number (0xffff: none) and an order
    int realUsedPagesAt;
    int realRootAt;
    int realFlagsAt;
    int logicalIndexSize;
    int logicalNumberAt;
    int logicalRealAt;
    int logicalRelTableTypeAt;
    int logicalRelIndexAt;
    int logicalRelTableAt;
    int logicalCascadeUpdatesAt;
    int logicalCascadeDeletesAt;
    int logicalKindAt;
    int columnSortOrderAt;    // a text column's sort order: its locale, then (Jet 4) its version
    int columnSortVersionAt;  // -1: the format's one
    int columnCodePageAt;     // Jet 3: a text column's code page (0: the file's)
    // An index page: its neighbours, the last child of an intermediate page
    // that no entry names, the bytes its entries share, the bitmap of where
    // each entry ends, then the entries.
    int prevPageAt;
    int nextPageAt;
    int tailPageAt;
    int prefixLengthAt;
    int entryMaskAt;
    int entryMaskSize;

    qsizetype entriesAt() const { return entryMaskAt + entryMaskSize; }
};

constexpr IndexFormat kJet3Index{27, 4,  39, 0, 30, 34, 38, 20, 0,  4,  8,  9,  13,
                                 17, 18, 19, 9, -1, 11, 8,  12, 16, 20, 22, 226};
constexpr IndexFormat kJet4Index{47, 4,  52, 4,  34, 38, 46, 28, 4,  8,  12, 13, 17,
                                 21, 22, 23, 11, 14, -1, 12, 16, 20, 24, 27, 453};

inline const IndexFormat& indexFormat(const Format& f) {
    return f.version == 3 ? kJet3Index : kJet4Index;
}

constexpr quint8 kFixedColumn = 0x01;  // a column's flag: kept in the row's fixed part

enum ColumnType : quint8 {
    kBool = 0x01,
    kByte = 0x02,
    kInt = 0x03,
    kLong = 0x04,
    kMoney = 0x05,
    kFloat = 0x06,
    kDouble = 0x07,
    kDateTime = 0x08,
    kBinary = 0x09,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
    kGuid = 0x0F,
    kNumeric = 0x10,
    kComplex = 0x12,
};

// The format's own name of a column type ("Long Integer").
QString typeName(quint8 type);
FieldKind kindOf(quint8 type);
// The bytes a fixed field of the type needs (0 for a Yes/No, which lives in
// the Null mask; -1 where its length says, or for a type of no fixed size).
int fixedSize(quint8 type);

}  // namespace stervan::jet

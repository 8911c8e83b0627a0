#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "jet/JetFormat.h"

// A data page as a writer changes it: its rows' places, their flags, and the
// page laid out again (compacted) with some rows' bytes replaced, so that its
// free-space count always says where its rows begin.

namespace stervan::jet {

// One row slot of a data page: its flags and its bytes.
struct Slot {
    quint16 flags = 0;  // kDeletedRow, kOverflowRow
    QByteArray bytes;
};

// The cells of data page `p` (numbered `number`, named so in a failure): a
// row's bytes run from its offset to the offset of the row before it (the
// page's end for the first). A slot whose place lies outside the page's rows
// is a Damage unless it is deleted (then it holds nothing).
std::vector<Slot> pageSlots(const Format& f, const QByteArray& p, quint32 number);

// The bytes a page's cells need beside its head: each row and its offset.
qsizetype slotsSize(const Format& f, const std::vector<Slot>& cells);

// Whether `cells` fit on one page.
bool slotsFit(const Format& f, const std::vector<Slot>& cells);

// Page `p` with its rows laid out again from `cells`, packed from the page's
// end, its row count and free-space count set; its head is kept.
QByteArray layOutPage(const Format& f, const QByteArray& p, const std::vector<Slot>& cells);

// A new, empty data page of the table on `owner` (or kLvalOwner).
QByteArray emptyDataPage(const Format& f, quint32 owner);

// The free space a data page counts.
int pageFreeSpace(const QByteArray& p);

// The most rows a data page holds.
constexpr int kMaxRowsOnPage = 255;

inline quint16 get16(const QByteArray& b, qsizetype at) {
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}
inline quint32 get32(const QByteArray& b, qsizetype at) {
    return quint32(get16(b, at)) | (quint32(get16(b, at + 2)) << 16);
}
inline void put16(QByteArray& b, qsizetype at, quint32 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
inline void put32(QByteArray& b, qsizetype at, quint32 v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

}  // namespace stervan::jet

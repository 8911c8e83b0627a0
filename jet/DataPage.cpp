/*
 * Takes a data page apart into row slots and builds a page again from slots. A change reads the
 * slots with pageSlots, edits them, asks slotsFit, and hands them to layOutPage with the old page,
 * which supplies the head. Rows fill the page from its end downward, while their offsets grow
 * upward behind the head.
 */
#include "jet/DataPage.h"

#include "jet/ByteView.h"

namespace stervan::jet {

std::vector<Slot> pageSlots(const Format& f, const QByteArray& p, quint32 number) {
    if (p.size() != f.pageSize || uchar(p[page::kTypeAt]) != kDataPage)
        damaged(QStringLiteral("page %1 is no data page").arg(number));
    const int count = get16(p, f.rowCountAt);
    if (count > kMaxRowsOnPage || f.rowOffsetsEnd(count) > f.pageSize)
        damaged(QStringLiteral("page %1 says it holds %2 rows, more than a page can")
                    .arg(number)
                    .arg(count));
    const qsizetype table = f.rowOffsetsEnd(count);
    std::vector<Slot> cells(static_cast<size_t>(count));
    qsizetype end = f.pageSize;
    for (int i = 0; i < count; ++i) {
        const int raw = get16(p, f.rowOffsetAt(i));
        const qsizetype start = raw & kRowOffsetMask;
        Slot& s = cells[size_t(i)];
        s.flags = quint16(raw & (kDeletedRow | kOverflowRow));
        // A start equal to end is an empty row. With offsets 2000 and 1950 on a 2048-byte page,
        // row 0 has 48 bytes and row 1 has 50. A deleted row skipped here leaves end alone, so the
        // next row runs up to the last good offset.
        if (start < table || start > end) {
            if (raw & kDeletedRow) continue;  // a deleted row's place may be anything
            damaged(QStringLiteral("page %1: row %2 lies outside the page's rows (offset %3)")
                        .arg(number)
                        .arg(i)
                        .arg(start));
        }
        s.bytes = p.mid(start, end - start);
        end = start;
    }
    return cells;
}

qsizetype slotsSize(const Format& f, const std::vector<Slot>& cells) {
    // rowOffsetsEnd is a position from the page's start, so the head is in the sum and the result
    // compares directly with pageSize.
    qsizetype n = f.rowOffsetsEnd(int(cells.size()));
    for (const Slot& s : cells) n += s.bytes.size();
    return n;
}

bool slotsFit(const Format& f, const std::vector<Slot>& cells) {
    return cells.size() <= size_t(kMaxRowsOnPage) && slotsSize(f, cells) <= f.pageSize;
}

QByteArray layOutPage(const Format& f, const QByteArray& p, const std::vector<Slot>& cells) {
    QByteArray out(f.pageSize, '\0');
    out.replace(0, f.rowCountAt, p.left(f.rowCountAt));
    put16(out, f.rowCountAt, quint32(cells.size()));
    // The cells must have passed slotsFit, or end would run down into the offset table.
    qsizetype end = f.pageSize;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Slot& s = cells[i];
        end -= s.bytes.size();
        out.replace(end, s.bytes.size(), s.bytes);
        put16(out, f.rowOffsetAt(int(i)), quint32(end) | s.flags);
    }
    put16(out, page::kFreeSpaceAt, quint32(end - f.rowOffsetsEnd(int(cells.size()))));
    return out;
}

QByteArray emptyDataPage(const Format& f, quint32 owner) {
    QByteArray p(f.pageSize, '\0');
    p[page::kTypeAt] = char(kDataPage);
    p[1] = 1;
    put32(p, page::kOwnerAt, owner);
    return layOutPage(f, p, {});
}

int pageFreeSpace(const QByteArray& p) { return get16(p, page::kFreeSpaceAt); }

}  // namespace stervan::jet

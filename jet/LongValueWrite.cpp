/*
 * Stores long values as rows on long-value pages and finds, reads and frees them again by their
 * heads. Writing picks the form by size and places rows through one best-fit search over a small
 * set of pages thought to have room; freeing empties the rows and puts their pages back into that
 * set, so later values fill the gaps. Reading and freeing both start from the list of rows that
 * the head leads to. All pages are read and put through the shared PageSpace.
 */
#include "jet/LongValueWrite.h"

#include <vector>

#include "jet/ByteView.h"
#include "jet/DataPage.h"

namespace stervan::jet {

using namespace longvalue;

namespace {

// The bytes of the long-value row `pointer` names.
QByteArray lvRow(PageSpace& pages, quint32 pointer, const QString& whose) {
    const quint32 number = pointer >> 8;
    const QByteArray p = pages.page(number);
    // The page type alone is not enough: the owner field must also hold the long-value mark, or a
    // stray pointer could hand out a row of some other data page.
    if (uchar(p[page::kTypeAt]) != kDataPage || get32(p, page::kOwnerAt) != kLvalOwner) {
        damaged(QStringLiteral("%1 names a row on page %2, which is no long-value page")
                    .arg(whose)
                    .arg(number));
    }
    const std::vector<Slot> cells = pageSlots(pages.format(), p, number);
    const size_t index = pointer & 0xff;
    if (index >= cells.size() || (cells[index].flags & kDeletedRow)) {
        damaged(QStringLiteral("%1 names row %2 of page %3, which holds none")
                    .arg(whose)
                    .arg(index)
                    .arg(number));
    }
    return cells[index].bytes;
}

}  // namespace

qsizetype LongValueWriter::maxRow() const {
    // The room of a page with a single row, less the head of a chained part. The same limit
    // decides whether a value goes on one page, although such a row carries no chain head.
    const Format& f = pages_.format();
    return f.pageSize - f.rowOffsetsEnd(1) - kChainHead;
}

quint32 LongValueWriter::addRow(const QByteArray& bytes) {
    const Format& f = pages_.format();
    // The page it fits best, so that the room a long value left is there
    // for the parts of the next.
    quint32 best = 0;
    qsizetype bestLeft = f.pageSize;
    for (const quint32 n : roomy_) {
        std::vector<Slot> cells = pageSlots(f, pages_.page(n), n);
        // An empty slot without flags is a row that was freed, and its number is used again; a
        // slot with a flag set is passed over. With none free, the new row goes at the end.
        size_t k = 0;
        while (k < cells.size() && !(cells[k].bytes.isEmpty() && cells[k].flags == 0)) ++k;
        if (k == cells.size()) cells.push_back({});
        cells[k].bytes = bytes;
        if (!slotsFit(f, cells)) continue;
        const qsizetype left = f.pageSize - slotsSize(f, cells);
        // 0 stands for no page chosen yet, so the first page that fits is taken whatever it has
        // left.
        if (best == 0 || left < bestLeft) {
            best = n;
            bestLeft = left;
        }
    }
    // Nothing was put since the search, so the same slot is found again on the chosen page.
    if (best != 0) {
        const QByteArray p = pages_.page(best);
        std::vector<Slot> cells = pageSlots(f, p, best);
        size_t k = 0;
        while (k < cells.size() && !(cells[k].bytes.isEmpty() && cells[k].flags == 0)) ++k;
        if (k == cells.size()) cells.push_back({});
        cells[k].bytes = bytes;
        pages_.put(best, layOutPage(f, p, cells));
        if (bestLeft < kMaxInline) roomy_.erase(best);
        return (best << 8) | quint32(k);
    }
    const quint32 number = pages_.take(kLvalOwner, kDataPage);
    const QByteArray p = emptyDataPage(f, kLvalOwner);
    pages_.put(number, layOutPage(f, p, {{0, bytes}}));
    remember(number);
    return number << 8;
}

void LongValueWriter::remember(quint32 number) {
    // The set is sorted by page number, so past the bound the lowest number goes. That only loses
    // a place to fill; the page itself stays as it is.
    roomy_.insert(number);
    // A bounded choice: the pages freed or taken last.
    if (roomy_.size() > kRoomyPages) roomy_.erase(roomy_.begin());
}

QByteArray LongValueWriter::write(const QByteArray& value, bool inlineRoom) {
    QByteArray head(kHeadSize, '\0');
    const quint32 length = quint32(value.size());
    if (value.size() <= kMaxInline && inlineRoom) {
        put32(head, 0, length | kInline);
        return head + value;
    }
    if (value.size() <= maxRow()) {
        put32(head, 0, length | kOnePage);
        put32(head, kPointerAt, addRow(value));
        return head;
    }
    // Chained: written from its last part back, so that each names the next.
    const qsizetype part = maxRow();
    std::vector<qsizetype> starts;
    // With a maxRow of 2000, a value of 4500 bytes starts parts at 0, 2000 and 4000. The 500 bytes
    // from 4000 are written first with a next of 0, which ends the chain, and the head gets the
    // pointer of the part at 0.
    for (qsizetype at = 0; at < value.size(); at += part) starts.push_back(at);
    quint32 next = 0;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        QByteArray row(kChainHead, '\0');
        put32(row, kNextAt, next);
        row += value.mid(*it, part);
        next = addRow(row);
    }
    put32(head, 0, length | kChained);
    put32(head, kPointerAt, next);
    return head;
}

std::vector<quint32> LongValueWriter::chain(const QByteArray& head, const QString& whose) {
    if (head.size() < kHeadSize) damaged(QStringLiteral("%1 is cut short").arg(whose));
    const quint32 h = get32(head, 0);
    const quint32 form = h & kFormMask;
    if (form == kInline || (h & kLengthMask) == 0) return {};
    const quint32 first = get32(head, kPointerAt);
    if (form == kOnePage) return {first};
    if (form != kChained)
        damaged(QStringLiteral("%1 is stored in a form this program does not know").arg(whose));
    std::vector<quint32> rows;
    std::set<quint32> seen;
    for (quint32 next = first; next != 0;) {
        if (!seen.insert(next).second)
            damaged(QStringLiteral("%1: its chain of pages loops").arg(whose));
        rows.push_back(next);
        const QByteArray r = lvRow(pages_, next, whose);
        if (r.size() < kChainHead) damaged(QStringLiteral("%1 is cut short").arg(whose));
        next = get32(r, kNextAt);
    }
    return rows;
}

QByteArray LongValueWriter::read(const QByteArray& head, const QString& whose) {
    const std::vector<quint32> rows = chain(head, whose);
    // Read only after chain has refused a head that is too short.
    const quint32 h = get32(head, 0);
    if ((h & kFormMask) == kInline) return head.mid(kHeadSize);
    QByteArray out;
    for (quint32 r : rows) {
        const QByteArray bytes = lvRow(pages_, r, whose);
        out += (h & kFormMask) == kOnePage ? bytes : bytes.mid(kChainHead);
    }
    if (out.size() != qsizetype(h & kLengthMask))
        damaged(QStringLiteral("%1 is %2 bytes long by its length, and its pages hold %3")
                    .arg(whose)
                    .arg(h & kLengthMask)
                    .arg(out.size()));
    return out;
}

void LongValueWriter::free(const QByteArray& head, const QString& whose) {
    const Format& f = pages_.format();
    // The whole chain is listed before the first row is emptied, because emptying a row also wipes
    // its pointer to the next. Each slot stays in place, so the numbers by which other values name
    // their rows do not shift.
    for (quint32 r : chain(head, whose)) {
        const quint32 number = r >> 8;
        const QByteArray p = pages_.page(number);
        std::vector<Slot> cells = pageSlots(f, p, number);
        Slot& s = cells[r & 0xff];
        // An empty row, which no value names, taken again by the next value
        // written here. Left unflagged: readers that take a row's end from
        // the offset before it, flags and all, read the rows after it well.
        s.flags = 0;
        s.bytes.clear();
        // The page is kept even when it holds no value any more: a map of
        // the file may name it.
        pages_.put(number, layOutPage(f, p, cells));
        remember(number);
    }
}

}  // namespace stervan::jet

/*
 * Lists the pages a usage map names and sets or clears the bit of one page, working through a
 * PageSpace. Both jobs start from a copy of the page that holds the map's row, so an edit takes
 * effect only when that page is put back. The row never changes length: an inline map that does
 * not reach a page has its window moved, and a table's map whose pages lie too far apart becomes a
 * reference map within the same bytes. What no such change can express is refused.
 */
#include "jet/UsageMapEdit.h"

#include <algorithm>
#include <map>

#include "jet/ByteView.h"
#include "jet/DataPage.h"
#include "jet/JetReader.h"

namespace stervan::jet {

namespace {

// Where the map row `pointer` names lies on its page.
struct MapRow {
    quint32 page = 0;
    QByteArray bytes;  // the whole page
    // Offset of the row within `bytes`; positions inside the map are added to it.
    qsizetype start = 0;
    qsizetype size = 0;
};

// Splits the pointer into page and row, so 0x1203 is row 3 of page 18. A deleted or empty row is
// refused, which leaves callers at least the kind byte to read; anything longer they must check
// against `size` themselves.
MapRow mapRow(PageSpace& pages, quint32 pointer, const QString& whose) {
    const Format& f = pages.format();
    MapRow m;
    m.page = pointer >> 8;
    m.bytes = pages.page(m.page);
    const std::vector<Slot> cells = pageSlots(f, m.bytes, m.page);
    const size_t index = pointer & 0xff;
    if (index >= cells.size() || (cells[index].flags & kDeletedRow) ||
        cells[index].bytes.size() < 1) {
        damaged(QStringLiteral("%1 names row %2 of page %3, which holds no map")
                    .arg(whose)
                    .arg(index)
                    .arg(m.page));
    }
    m.start = get16(m.bytes, f.rowOffsetAt(int(index))) & kRowOffsetMask;
    m.size = cells[index].bytes.size();
    return m;
}

qsizetype bitsPerPage(const Format& f) { return (f.pageSize - page::kMapBitsAt) * 8; }

[[noreturn]] void cannotHold(const QString& whose, quint32 number) {
    throw JetError(QStringLiteral("%1 cannot be made to name page %2 (the file has grown past "
                                  "what its map reaches)")
                       .arg(whose)
                       .arg(number));
}

// An inline map moved to begin at `start` (a multiple of 8), the bits of the
// pages it reached kept, those it newly reaches `fresh`.
void moveInline(MapRow& m, quint32 start, bool fresh) {
    const quint32 oldStart = get32(m.bytes, m.start + usage::kFirstPageAt);
    const qsizetype bits = m.start + usage::kInlineBitsAt;
    const quint32 reach = quint32((m.size - usage::kInlineBitsAt) * 8);
    // The old bits are copied out because the loop writes over the same bytes it would otherwise
    // still have to read.
    const QByteArray old = m.bytes.mid(bits, m.size - usage::kInlineBitsAt);
    for (quint32 i = 0; i < reach; ++i) {
        const quint32 n = start + i;
        bool on = fresh;
        // Moving from 64 to 80, the new bit 0 stands for page 80, which was bit 16 before: the
        // lowest bit of old byte 2. Testing `n >= oldStart` first keeps the unsigned subtraction
        // from wrapping.
        if (n >= oldStart && n - oldStart < reach) {
            const quint32 k = n - oldStart;
            on = (uchar(old[k / 8]) >> (k % 8)) & 1;
        }
        char& b = m.bytes[bits + i / 8];
        b = char(on ? (uchar(b) | (1 << (i % 8))) : (uchar(b) & ~(1 << (i % 8))));
    }
    put32(m.bytes, m.start + usage::kFirstPageAt, start);
}

// The map `m` made a reference map that holds the pages `held`: a page of
// bits for each stretch of pages they fall in, named by the row in place.
void promote(PageSpace& pages, MapRow& m, const std::vector<quint32>& held, const QString& whose) {
    const Format& f = pages.format();
    const qsizetype per = bitsPerPage(f);
    std::map<qsizetype, QByteArray> bits;
    for (const quint32 n : held) {
        const qsizetype k = n / per;
        // The row cannot grow, so its size limits how many entries it has. The refusal comes
        // before any page is taken or written.
        if (usage::kPagesAt + 4 * k + 4 > m.size) cannotHold(whose, n);
        QByteArray& b = bits[k];
        if (b.isEmpty()) {
            b = QByteArray(f.pageSize, '\0');
            b[page::kTypeAt] = char(kUsageMapPage);
            b[1] = 1;
        }
        const qsizetype i = n % per;
        b[page::kMapBitsAt + i / 8] = char(uchar(b[page::kMapBitsAt + i / 8]) | (1 << (i % 8)));
    }
    std::map<qsizetype, quint32> numbers;
    for (const auto& entry : bits) numbers[entry.first] = pages.take(0, kUsageMapPage);
    // The row read again: taking pages may have changed its page.
    m.bytes = pages.page(m.page);
    // Clearing the whole row removes the old first page and bits, which would otherwise be read as
    // page numbers. Stretches with no held page stay 0, meaning no bits page.
    m.bytes.replace(m.start, m.size, QByteArray(m.size, '\0'));
    m.bytes[m.start + usage::kKindAt] = char(usage::kReference);
    for (const auto& [k, n] : numbers) {
        put32(m.bytes, m.start + usage::kPagesAt + 4 * k, n);
        pages.put(n, bits[k]);
    }
    pages.put(m.page, m.bytes);
}

}  // namespace

std::vector<quint32> mapPages(PageSpace& pages, quint32 pointer, const QString& whose) {
    const Format& f = pages.format();
    const MapRow m = mapRow(pages, pointer, whose);
    std::vector<quint32> out;
    const auto addBits = [&](const QByteArray& b, qsizetype from, qsizetype to, quint64 first) {
        for (qsizetype i = from; i < to; ++i) {
            const uchar v = uchar(b[i]);
            for (int bit = 0; v != 0 && bit < 8; ++bit) {
                if (v & (1 << bit)) out.push_back(quint32(first + quint64(i - from) * 8 + bit));
            }
        }
    };
    const uchar kind = uchar(m.bytes[m.start + usage::kKindAt]);
    if (kind == usage::kInline) {
        // Without this check the first page number could be read from bytes beyond the row.
        if (m.size < usage::kInlineBitsAt) damaged(QStringLiteral("%1 is cut short").arg(whose));
        addBits(m.bytes, m.start + usage::kInlineBitsAt, m.start + m.size,
                get32(m.bytes, m.start + usage::kFirstPageAt));
    } else if (kind == usage::kReference) {
        for (qsizetype k = 0; usage::kPagesAt + 4 * k + 4 <= m.size; ++k) {
            const quint32 n = get32(m.bytes, m.start + usage::kPagesAt + 4 * k);
            if (n == 0) continue;
            const QByteArray b = pages.page(n);
            if (uchar(b[page::kTypeAt]) != kUsageMapPage)
                damaged(QStringLiteral("%1 names page %2 as a page of its bits, and it is none")
                            .arg(whose)
                            .arg(n));
            addBits(b, page::kMapBitsAt, b.size(), quint64(k) * quint64(bitsPerPage(f)));
        }
    } else {
        damaged(QStringLiteral("%1 is of an unknown kind (%2)").arg(whose).arg(kind));
    }
    return out;
}

// Bits outside a map's reach have a default meaning that depends on `kind`: set for the file's
// map, clear for a table's. A request that matches the default returns without writing; any other
// needs the map to be extended or is refused.
void setMapBit(PageSpace& pages, quint32 pointer, quint32 number, bool on, MapKind kind,
               const QString& whose) {
    const Format& f = pages.format();
    MapRow m = mapRow(pages, pointer, whose);
    const uchar type = uchar(m.bytes[m.start + usage::kKindAt]);
    if (type == usage::kInline) {
        // A shorter row would make the size below negative, and the cast would turn it into a huge
        // reach.
        if (m.size < usage::kInlineBitsAt) damaged(QStringLiteral("%1 is cut short").arg(whose));
        const quint32 reach = quint32((m.size - usage::kInlineBitsAt) * 8);
        quint32 first = get32(m.bytes, m.start + usage::kFirstPageAt);
        if (number < first || number - first >= reach) {
            // Past its reach: the file's map counts such a page free, a
            // table's map counts it not the table's.
            const bool outside = kind == MapKind::File;
            if (on == outside) return;
            quint32 start = 0;
            if (kind == MapKind::File) {
                if (number < first) cannotHold(whose, number);
                // Puts the page near the middle of the window, leaving room for higher ones, and
                // rounds down to a whole byte. With a reach of 1024, page 5003 gives 4491, then
                // 4488.
                start = (number - std::min(number, reach / 2)) / 8 * 8;
            } else {
                std::vector<quint32> held = mapPages(pages, pointer, whose);
                held.push_back(number);
                const auto [lo, hi] = std::minmax_element(held.begin(), held.end());
                // The window starts at the lowest page held, so no page of the table drops out of
                // it. With a reach of 1024 and a lowest page of 1003 it starts at 1000: page 2020
                // still fits, page 2024 does not.
                start = *lo / 8 * 8;
                if (*hi - start >= reach) {
                    // More pages than an inline map reaches: its bits go to
                    // pages of their own, the row names them.
                    promote(pages, m, held, whose);
                    // The new page was already among `held`, so its bit has been written.
                    return;
                }
            }
            // This changes only the copy in `m`; the put below writes the moved window and the new
            // bit together.
            moveInline(m, start, outside);
            first = start;
        }
        const quint32 k = number - first;
        char& b = m.bytes[m.start + usage::kInlineBitsAt + k / 8];
        b = char(on ? (uchar(b) | (1 << (k % 8))) : (uchar(b) & ~(1 << (k % 8))));
        pages.put(m.page, m.bytes);
        return;
    }
    if (type != usage::kReference)
        damaged(QStringLiteral("%1 is of an unknown kind (%2)").arg(whose).arg(type));
    const qsizetype per = bitsPerPage(f);
    // Entry `k` covers `per` pages. If `per` were 32000, page 70000 would be bit 6000 of entry 2.
    const qsizetype k = number / per;
    if (usage::kPagesAt + 4 * k + 4 > m.size) {
        if (on == (kind == MapKind::File)) return;
        cannotHold(whose, number);
    }
    quint32 bitsPage = get32(m.bytes, m.start + usage::kPagesAt + 4 * k);
    QByteArray b;
    if (bitsPage == 0) {
        // No bits page means the whole stretch has the default value. Only a table's map is given
        // a new page of bits here; marking a page used in the file's map is refused instead.
        if (on == (kind == MapKind::File)) return;
        if (kind == MapKind::File) cannotHold(whose, number);
        bitsPage = pages.take(0, kUsageMapPage);
        b = QByteArray(f.pageSize, '\0');
        b[page::kTypeAt] = char(kUsageMapPage);
        b[1] = 1;
        put32(m.bytes, m.start + usage::kPagesAt + 4 * k, bitsPage);
        pages.put(m.page, m.bytes);
    } else {
        b = pages.page(bitsPage);
        if (uchar(b[page::kTypeAt]) != kUsageMapPage)
            damaged(QStringLiteral("%1 names page %2 as a page of its bits, and it is none")
                        .arg(whose)
                        .arg(bitsPage));
    }
    const qsizetype i = number % per;
    char& c = b[page::kMapBitsAt + i / 8];
    c = char(on ? (uchar(c) | (1 << (i % 8))) : (uchar(c) & ~(1 << (i % 8))));
    // The row already names this page, so only the bits page is left to write.
    pages.put(bitsPage, b);
}

}  // namespace stervan::jet

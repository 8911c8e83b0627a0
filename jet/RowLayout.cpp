/*
 * Finds the rows on data pages and splits one row into its fields, reporting a Damage where the
 * bytes contradict each other. tableRowPlaces walks the pages a table's map names and gives back
 * where its live rows lie; for a moved row, followMoved goes from pointer to pointer through
 * rowAt, and the claims shared between calls keep a target from being taken twice. RowLayout then
 * works on one row: read must come first, since present and field use the counts and offsets it
 * stored and the row it points to, which must still exist.
 */
#include "jet/RowLayout.h"

#include <cstring>

namespace stervan::jet {

namespace {

// A row that begins inside its page's free space: its offset was damaged.
[[noreturn]] void inFreeSpace(quint32 page, int row, int start, qsizetype first) {
    damaged(QStringLiteral("page %1: row %2 begins at %3, inside the page's free space (its rows "
                           "begin at %4)")
                .arg(page)
                .arg(row)
                .arg(start)
                .arg(first));
}

// A row moved to another page: where it stood, a pointer to where it is.
Row followMoved(const PageFile& file, const TableDef& def, Row row, RowClaims& claims) {
    const Format& f = file.format();
    while (true) {
        // The place a row moved away from holds a pointer in its first four bytes: 0x00012305 is
        // row 5 of page 0x123.
        const quint32 pointer = row.bytes.u32(0);
        const QString whose = QStringLiteral("row %1 of page %2 (table %3)")
                                  .arg(row.index)
                                  .arg(row.page)
                                  .arg(def.table);
        const std::pair<quint32, int> key{pointer >> 8, int(pointer & 0xff)};
        // The claim is made before the target is read, so a chain that comes back to a place it
        // has named ends in a Damage instead of running on.
        if (!claims.insert(key).second) {
            damaged(QStringLiteral("%1 points to row %2 of page %3, which another pointer has "
                                   "named before")
                        .arg(whose)
                        .arg(key.second)
                        .arg(key.first));
        }
        Row target{rowAt(file, pointer, whose, def.page, false), key.first, key.second};
        const ByteView p = file.page(key.first, whose);
        const int raw = p.u16(f.rowOffsetAt(key.second));
        // Where a moved row now stands is flagged deleted, so that a reading
        // of its page passes it by; a live row named here would be read twice.
        if (!(raw & kDeletedRow)) {
            damaged(QStringLiteral("%1 points to row %2 of page %3, which is not marked as a "
                                   "moved row's new place (the pointer may have been damaged)")
                        .arg(whose)
                        .arg(key.second)
                        .arg(key.first));
        }
        if (!(raw & kOverflowRow)) return target;
        row = target;
    }
}

}  // namespace

qsizetype rowsStart(const Format& f, const ByteView& p, quint32 number, int count) {
    const qsizetype offsets = f.rowOffsetsEnd(count);
    if (offsets > p.size()) {
        damaged(QStringLiteral("page %1 says it holds %2 rows, more than a page can")
                    .arg(number)
                    .arg(count));
    }
    // The offsets grow from the front of the page and the rows from its end, with the free space
    // between: offsets that end at 24 and 100 free bytes put the first possible row byte at 124.
    const int free = p.u16(page::kFreeSpaceAt);
    if (free > p.size() - offsets) {
        damaged(QStringLiteral("page %1 counts %2 byte(s) of free space, more than its %3 row "
                               "offset(s) leave of the page")
                    .arg(number)
                    .arg(free)
                    .arg(count));
    }
    return offsets + free;
}

ByteView rowAt(const PageFile& file, quint32 pointer, const QString& whose, quint32 owner,
               bool lval) {
    const Format& f = file.format();
    const quint32 number = pointer >> 8;
    const int index = int(pointer & 0xff);
    const ByteView p = file.page(number, whose);
    if (p.u8(page::kTypeAt) != kDataPage) {
        damaged(QStringLiteral("%1 names a row on page %2, which is no data page")
                    .arg(whose)
                    .arg(number));
    }
    const quint32 named = p.u32(page::kOwnerAt);
    // An owner of 0 lifts this check; a page of long values passes for another owner only when the
    // caller set lval.
    if (owner != 0 && named != owner && !(lval && named == kLvalOwner)) {
        damaged(QStringLiteral("%1 names a row on page %2, which belongs to another table")
                    .arg(whose)
                    .arg(number));
    }
    const int rows = p.u16(f.rowCountAt);
    if (index >= rows) {
        damaged(QStringLiteral("%1 names row %2 of page %3, which has %4 row(s)")
                    .arg(whose)
                    .arg(index)
                    .arg(number)
                    .arg(rows));
    }
    const qsizetype first = rowsStart(f, p, number, rows);
    const int start = p.u16(f.rowOffsetAt(index)) & kRowOffsetMask;
    // Rows are stacked downward from the page's end, so a row ends where the one before it begins:
    // on a page of 4096 bytes, row 0 at 4000 has 96 bytes and row 1 at 3950 has 50.
    const int end = index == 0 ? int(f.pageSize) : p.u16(f.rowOffsetAt(index - 1)) & kRowOffsetMask;
    if (start < f.rowOffsetsEnd(rows) || start > end) {
        damaged(
            QStringLiteral("page %1: row %2 lies outside the page's rows").arg(number).arg(index));
    }
    if (start < first) inFreeSpace(number, index, start, first);
    return p.sub(start, end - start);
}

std::vector<RowPlace> tableRowPlaces(const PageFile& file, const TableDef& def,
                                     const std::vector<quint32>& mapped, RowClaims& claims) {
    const Format& f = file.format();
    std::vector<RowPlace> rows;
    for (quint32 n : mapped) {
        const ByteView p = file.page(n, QString());
        const quint8 type = p.u8(page::kTypeAt);
        const quint32 owner = p.u32(page::kOwnerAt);
        if (type == kDataPage && owner == kLvalOwner) continue;  // the table's long values
        if ((type == kDefinitionPage || type == kIndexPage || type == kLeafIndexPage) &&
            owner == def.page) {
            continue;
        }
        if (n == def.page) continue;
        if (type != kDataPage) {
            damaged(QStringLiteral("page %1, which the map of table %2 names as one of its "
                                   "pages, is no data page (it may have been overwritten)")
                        .arg(n)
                        .arg(def.table));
        }
        if (owner != def.page) {
            damaged(QStringLiteral("page %1, which the map of table %2 names as one of its "
                                   "pages, belongs to another table (its definition on page %3)")
                        .arg(n)
                        .arg(def.table)
                        .arg(owner));
        }
        const int count = p.u16(f.rowCountAt);
        const qsizetype table = f.rowOffsetsEnd(count);
        const qsizetype first = rowsStart(f, p, n, count);
        // Carries the start of the last row seen, which is where the next one must end; the rows
        // must therefore be walked in the order of their numbers.
        int end = int(f.pageSize);
        for (int i = 0; i < count; ++i) {
            const int raw = p.u16(f.rowOffsetAt(i));
            const int start = raw & kRowOffsetMask;
            if (raw & kDeletedRow) {
                // A deleted row's bytes are nobody's; its place bounds the next
                // row only where it lies within the page's rows.
                if (start >= table && start <= end) end = start;
                continue;
            }
            if (start < table || start >= end) {
                damaged(QStringLiteral("page %1 of table %2: row %3 lies outside the page's "
                                       "rows (offset %4)")
                            .arg(n)
                            .arg(def.table)
                            .arg(i)
                            .arg(start));
            }
            if (start < first) inFreeSpace(n, i, start, first);
            Row row{p.sub(start, end - start), n, i};
            // Taken before a move is followed: row 3 of page 5 gives 0x503 and keeps it, though
            // its bytes may be read elsewhere.
            const quint32 slot = (n << 8) | quint32(i);
            end = start;
            if (raw & kOverflowRow) row = followMoved(file, def, row, claims);
            rows.push_back({row.page, quint16(row.index),
                            quint16(row.bytes.data() - file.pageStart(row.page)),
                            quint16(row.bytes.size()), slot});
        }
    }
    return rows;
}

void refuseUnmappedRows(const PageFile& file, const TableDef& def,
                        const std::vector<quint32>& mapped) {
    const Format& f = file.format();
    const std::set<quint32> inMap(mapped.begin(), mapped.end());
    for (quint32 n = 1; n < file.pageCount(); ++n) {
        if (file.owner(n) != def.page || inMap.count(n)) continue;
        const ByteView p = file.page(n, QString());
        const int count = p.u16(f.rowCountAt);
        // The count is not checked against the page here, so the second condition keeps the
        // offsets that are read within it.
        for (int i = 0; i < count && f.rowOffsetAt(i) + 2 <= p.size(); ++i) {
            // Deleted rows do not count, and with them the new places of moved rows, which are
            // reached through their pointers.
            if (p.u16(f.rowOffsetAt(i)) & kDeletedRow) continue;
            damaged(QStringLiteral("page %1 holds rows of table %2, and the map of the table's "
                                   "pages leaves it out")
                        .arg(n)
                        .arg(def.table));
        }
    }
}

// A Byte is unsigned, the other two are signed: 0xFFFF in an Integer gives -1. A type that is
// neither Byte nor Integer is read as four bytes.
qint64 integerField(quint8 type, const ByteView& data) {
    switch (type) {
        case kByte:
            return data.u8(0);
        case kInt:
            return qint16(data.u16(0));
        default:
            return qint32(data.u32(0));
    }
}

double realField(quint8 type, const ByteView& data) {
    if (type == kFloat) {
        float x = 0;
        // The bits are copied, not converted: 0x3F800000 becomes 1.0, where a conversion would
        // give 1065353216.
        const quint32 bits = data.u32(0);
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    double x = 0;
    const quint64 bits = data.u64(0);
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

void RowLayout::bad(const char* what) const {
    damaged(QStringLiteral("page %1: row %2 of table %3 does not fit its bytes (%4)")
                .arg(row_->page)
                .arg(row_->index)
                .arg(def_->table, QLatin1String(what)));
}

void RowLayout::read(const Format& f, const TableDef& def, const Row& row) {
    f_ = &f;
    def_ = &def;
    row_ = &row;
    const ByteView& r = row.bytes;
    const qsizetype n = r.size();
    rowColumns_ = f.rowCountSize == 1 ? r.u8(0) : r.u16(0);
    const qsizetype maskSize = (rowColumns_ + 7) / 8;
    if (maskSize + f.rowCountSize > n) bad("its Null mask");
    maskAt_ = n - maskSize;
    qsizetype trailer = maskAt_;  // where the row's tables begin
    std::vector<qsizetype>& offsets = offsets_;
    offsets.clear();
    rowVar_ = 0;
    if (def.varColumns > 0) {
        if (f.version == 4) {
            rowVar_ = r.u16(maskAt_ - 2);
            // The count takes two bytes and stands after one offset a field and one more for the
            // end: with the mask at 100 and 3 fields, the table begins at 90.
            trailer = maskAt_ - 2 - 2 * (qsizetype(rowVar_) + 1);
            if (trailer < f.rowCountSize) bad("its table of variable fields");
            for (int i = 0; i <= rowVar_; ++i)
                offsets.push_back(r.u16(maskAt_ - 4 - 2 * qsizetype(i)));
        } else {
            // Jet 3 keeps one byte an offset, and a jump table naming the
            // first offset past each 256 bytes.
            rowVar_ = r.u8(maskAt_ - 1);
            const qsizetype last = n - 1;
            qsizetype jumps = last / 256;
            const qsizetype columnsAt = last - maskSize - jumps - 1;
            if (columnsAt - rowVar_ < 0) bad("its table of variable fields");
            // The row has a byte for this last jump although the fields end before the 256 bytes
            // it stands for; it is left unused, while columnsAt still allows for it. In a row of
            // 300 bytes with a mask of 2 and 50 fields, columnsAt is 295, the fields end at 245,
            // and jumps goes from 1 to 0.
            if ((columnsAt - rowVar_) / 256 < jumps) --jumps;
            trailer = columnsAt - rowVar_;
            if (trailer < f.rowCountSize) bad("its table of variable fields");
            qsizetype used = 0;
            // A jump that names field i adds 256 from there on, and several may name the same
            // field when the one before it is long. Low bytes 200, 44 and 54 with a jump at 1 give
            // 200, 300 and 310.
            for (int i = 0; i <= rowVar_; ++i) {
                while (used < jumps && i == r.u8(last - maskSize - used - 1)) ++used;
                offsets.push_back(r.u8(columnsAt - i) + used * 256);
            }
        }
        // Equal neighbours are an empty field; a falling offset would give a field a negative
        // length.
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] < f.rowCountSize || offsets[i] > trailer ||
                (i > 0 && offsets[i] < offsets[i - 1])) {
                bad("an offset of a variable field");
            }
        }
    }
    // The fixed part reaches to the first variable field, or to the Null mask in a table without
    // variable fields.
    fixedEnd_ = offsets.empty() ? trailer : offsets[0];
}

bool RowLayout::present(int number) const {
    return number < rowColumns_ &&
           (row_->bytes.u8(maskAt_ + number / 8) & (1 << (number % 8))) != 0;
}

// The Null mask is not asked here: a field without a value may still give bytes, so a caller has
// to look at present too.
bool RowLayout::field(const Column& c, ByteView& out) const {
    const ByteView& r = row_->bytes;
    if (c.fixed) {
        // What is not variable is fixed: a row of 7 fields with 3 variable ones has 4 fixed ones,
        // so a column whose fixedPlace is 4 is missing from it.
        if (c.fixedPlace >= rowColumns_ - rowVar_) return false;
        // Text may be kept in the fixed part too, in the field's length.
        const int size = c.type == kText || c.type == kBinary ? c.length : fixedSize(c.type);
        const qsizetype at = f_->rowCountSize + c.fixedOffset;
        if (size < 0 || at + size > fixedEnd_) bad("a fixed field");
        out = r.sub(at, size);
        return true;
    }
    if (c.varIndex >= rowVar_) return false;
    const qsizetype from = offsets_[size_t(c.varIndex)];
    out = r.sub(from, offsets_[size_t(c.varIndex) + 1] - from);
    return true;
}

}  // namespace stervan::jet

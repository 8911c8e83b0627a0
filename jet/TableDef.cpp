/*
 * Reads a table's definition into a TableDef: its columns, its real indexes and the logical ones
 * that name them. readTableDef joins the chained pages into one buffer, takes the counts from its
 * first page and walks two cursors through the columns' entries and their names; readIndexes goes
 * on where the names end. The order matters: the pages and columns must be in place before the
 * indexes, which are checked against them, and the columns are sorted by number before their
 * fixedPlace is counted.
 */
#include "jet/TableDef.h"

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <set>

namespace stervan::jet {

namespace {

// Where byte `at` of a definition put together from its pages is on them.
std::pair<quint32, int> placeOf(const TableDef& def, const Format& f, qsizetype at) {
    if (at < f.pageSize) return {def.pages.front(), int(at)};
    // Undoes the joining in readTableDef, where the first page came whole and the later ones
    // without their head: byte pageSize gives k = 1 and the place kDefinitionHead, the first byte
    // of contents on the second page.
    const qsizetype body = f.pageSize - page::kDefinitionHead;
    const qsizetype k = (at - f.pageSize) / body + 1;
    return {def.pages.at(size_t(k)), int(page::kDefinitionHead + (at - f.pageSize) % body)};
}

// The real indexes (from `at`, past the columns' names) and the logical ones
// after them, each checked against the columns and the real indexes it names.
void readIndexes(const ByteView& d, const IndexFormat& x, const Format& f, quint32 realCount,
                 quint32 logicalCount, qsizetype at, const JetText& text, TableDef& def) {
    d.need(at, qsizetype(realCount) * x.realIndexSize);
    for (quint32 i = 0; i < realCount; ++i, at += x.realIndexSize) {
        RealIndex r;
        // Ten slots of three bytes, a column number and an order byte; 0xffff marks an unused
        // slot, which is passed by rather than taken as the end.
        for (int k = 0; k < 10; ++k) {
            const int number = d.u16(at + x.realColumnsAt + 3 * k);
            const quint8 order = d.u8(at + x.realColumnsAt + 3 * k + 2);
            if (number == 0xffff) continue;
            if (!def.column(number)) {
                damaged(QStringLiteral("%1: its index %2 names field number %3, which the table "
                                       "does not have")
                            .arg(def.what)
                            .arg(i)
                            .arg(number));
            }
            r.columns.push_back({number, (order & 0x01) != 0});
        }
        r.usedPages = d.u32(at + x.realUsedPagesAt);
        r.root = d.u32(at + x.realRootAt);
        r.flags = d.u8(at + x.realFlagsAt);
        // The count is not in this entry but in an earlier block that begins at tdefIndexesStart,
        // one piece an index. Its page and its place there are kept with it, since an offset into
        // the joined buffer does not tell where it stands in the file.
        const qsizetype countAt = f.tdefIndexesStart + qsizetype(i) * f.realIndexSize + x.countAt;
        r.count = d.u32(countAt);
        const auto [countPage, countOffset] = placeOf(def, f, countAt);
        r.countPage = countPage;
        r.countAt = countOffset;
        def.realIndexes.push_back(std::move(r));
    }
    d.need(at, qsizetype(logicalCount) * x.logicalIndexSize);
    for (quint32 i = 0; i < logicalCount; ++i, at += x.logicalIndexSize) {
        LogicalIndex l;
        l.number = int(d.u32(at + x.logicalNumberAt));
        const quint32 real = d.u32(at + x.logicalRealAt);
        l.kind = d.u8(at + x.logicalKindAt);
        if (real >= realCount) {
            damaged(QStringLiteral("%1: its index %2 is kept by real index %3, and the table has "
                                   "%4")
                        .arg(def.what)
                        .arg(i)
                        .arg(real)
                        .arg(realCount));
        }
        l.real = int(real);
        def.indexes.push_back(std::move(l));
    }
    // The names come after the last logical entry, in the order of the entries, each behind its
    // length, so the loop above must have moved past them.
    for (LogicalIndex& l : def.indexes) {
        const qsizetype length = f.nameLengthSize == 1 ? d.u8(at) : d.u16(at);
        at += f.nameLengthSize;
        l.name = text.name(d.sub(at, length));
        at += length;
    }
}

}  // namespace

const Column* TableDef::column(int number) const {
    // Where two columns share a number, the first one is returned. The pointer leads into the
    // vector of columns and does not outlast a change of it.
    for (const Column& c : columns) {
        if (c.number == number) return &c;
    }
    return nullptr;
}

QString TableDef::indexName(int real) const {
    QStringList names;
    // Several logical indexes may be kept by one real index; their names are joined. A real index
    // that no logical one names is called by its number, as in "number 3".
    for (const LogicalIndex& l : indexes) {
        if (l.real == real) names << l.name;
    }
    return names.isEmpty() ? QStringLiteral("number %1").arg(real)
                           : names.join(QStringLiteral(", "));
}

TableDef readTableDef(const PageFile& file, const JetText& text, quint32 first,
                      const QString& table) {
    const Format& f = file.format();
    const IndexFormat& x = indexFormat(f);
    TableDef def;
    def.page = first;
    def.table = table;
    def.what = QStringLiteral("the definition of table %1 (page %2)").arg(table).arg(first);
    QByteArray buffer;
    std::set<quint32> seen;
    quint32 number = first;
    while (true) {
        const ByteView p = file.page(number, def.what);
        if (p.u8(page::kTypeAt) != kDefinitionPage) {
            damaged(QStringLiteral("page %1, which should hold %2, is no table definition")
                        .arg(number)
                        .arg(def.what));
        }
        // The first page is kept with its head, so that the format's offsets count from that
        // page's start.
        if (buffer.isEmpty()) {
            buffer.append(reinterpret_cast<const char*>(p.data()), p.size());
        } else {
            buffer.append(reinterpret_cast<const char*>(p.data()) + page::kDefinitionHead,
                          p.size() - page::kDefinitionHead);
        }
        seen.insert(number);
        def.pages.push_back(number);
        const quint32 next = p.u32(page::kNextAt);
        if (next == 0) break;
        if (seen.count(next)) {
            damaged(QStringLiteral("%1 goes on from page %2 to page %3, which it has been on "
                                   "before: its pages loop")
                        .arg(def.what)
                        .arg(number)
                        .arg(next));
        }
        number = next;
    }
    // Kept alive beside the contents: the names and columns are copied out.
    const ByteView d(reinterpret_cast<const uchar*>(buffer.constData()), buffer.size(), &def.what);
    def.rowCount = d.u32(f.tdefRowsAt);
    def.varColumns = d.u16(f.tdefVarColumnsAt);
    def.maxColumns = d.u16(f.tdefMaxColumnsAt);
    const int maxColumns = def.maxColumns;
    const int columns = d.u16(f.tdefColumnsAt);
    const quint32 realIndexes = d.u32(f.tdefRealIndexesAt);
    const quint32 logicalIndexes = d.u32(x.tdefLogicalIndexesAt);
    def.usedPages = d.u32(f.tdefUsedPagesAt);
    // An entry takes at least a byte, so a count above the number of bytes cannot be true; it is
    // refused before sizes are worked out from it.
    if (realIndexes > quint32(d.size()) || logicalIndexes > quint32(d.size()))
        damaged(QStringLiteral("%1 does not fit its pages").arg(def.what));
    qsizetype at = f.tdefIndexesStart + qsizetype(realIndexes) * f.realIndexSize;
    d.need(at, qsizetype(columns) * f.columnSize);
    qsizetype names = at + qsizetype(columns) * f.columnSize;
    for (int i = 0; i < columns; ++i, at += f.columnSize) {
        Column c;
        c.type = d.u8(at);
        c.number = d.u16(at + f.columnNumberAt);
        c.varIndex = d.u16(at + f.columnVarIndexAt);
        c.fixed = (d.u8(at + f.columnFlagsAt) & kFixedColumn) != 0;
        c.fixedOffset = d.u16(at + f.columnFixedAt);
        c.length = d.u16(at + f.columnLengthAt);
        if (c.type == kText || c.type == kMemo) {
            c.sortOrder = d.u16(at + x.columnSortOrderAt);
            // -1 stands for a format that keeps no sort version.
            c.sortVersion =
                x.columnSortVersionAt < 0 ? -1 : qint8(d.u8(at + x.columnSortVersionAt));
            if (x.columnCodePageAt >= 0) c.codePage = d.u16(at + x.columnCodePageAt);
        }
        const qsizetype length = f.nameLengthSize == 1 ? d.u8(names) : d.u16(names);
        names += f.nameLengthSize;
        c.name = text.name(d.sub(names, length));
        names += length;
        // A number past the fields a row may have would read as Null.
        if (c.number >= maxColumns) {
            damaged(QStringLiteral("%1 gives field %2 the number %3, and a row of the table has "
                                   "%4 field(s) at most")
                        .arg(def.what, c.name)
                        .arg(c.number)
                        .arg(maxColumns));
        }
        def.columns.push_back(std::move(c));
    }
    readIndexes(d, x, f, realIndexes, logicalIndexes, names, text, def);
    // Two fields may share a number (Jet 3's own catalog has such).
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const Column& a, const Column& b) { return a.number < b.number; });
    // Counted after the sort, so that fields numbered 0 (fixed), 1 (variable) and 2 (fixed) get
    // the places 0, none and 1; RowLayout::field compares the place with the number of fixed
    // fields a row holds.
    int fixedSeen = 0;
    for (Column& c : def.columns) {
        if (c.fixed) c.fixedPlace = fixedSeen++;
    }
    return def;
}

}  // namespace stervan::jet

#include "jet/TableDef.h"

#include <QByteArray>
#include <algorithm>
#include <set>

namespace stervan::jet {

TableDef readTableDef(const PageFile& file, const JetText& text, quint32 first,
                      const QString& table) {
    const Format& f = file.format();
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
        if (buffer.isEmpty()) {
            buffer.append(reinterpret_cast<const char*>(p.data()), p.size());
        } else {
            buffer.append(reinterpret_cast<const char*>(p.data()) + page::kDefinitionHead,
                          p.size() - page::kDefinitionHead);
        }
        seen.insert(number);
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
    def.usedPages = d.u32(f.tdefUsedPagesAt);
    if (realIndexes > quint32(d.size()))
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
    // Two fields may share a number (Jet 3's own catalog has such).
    std::stable_sort(def.columns.begin(), def.columns.end(),
                     [](const Column& a, const Column& b) { return a.number < b.number; });
    int fixedSeen = 0;
    for (Column& c : def.columns) {
        if (c.fixed) c.fixedPlace = fixedSeen++;
    }
    return def;
}

}  // namespace stervan::jet

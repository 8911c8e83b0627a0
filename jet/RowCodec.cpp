/*
 * Turns a stored row into one FieldBytes a column and puts such a list back together into a row.
 * rowFields lets RowLayout find the parts and copies them out, so that its result no longer
 * depends on the page's bytes. encodeRow lays out the field count, the fixed part, the variable
 * data, the table of offsets and the Null mask in the places where RowLayout::read looks for them.
 */
#include "jet/RowCodec.h"

#include <algorithm>

#include "jet/DataPage.h"

namespace stervan::jet {

int fixedFieldSize(const Column& c) {
    if (!c.fixed) return -1;
    return c.type == kText || c.type == kBinary ? c.length : fixedSize(c.type);
}

std::vector<FieldBytes> rowFields(const Format& f, const TableDef& def, const Row& row) {
    RowLayout layout;
    layout.read(f, def, row);
    std::vector<FieldBytes> out(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        FieldBytes& v = out[i];
        v.present = layout.present(c.number);
        if (c.type == kBool) continue;
        ByteView data;
        if (!layout.field(c, data)) {
            v.present = false;
            continue;
        }
        // A Null fixed field still has room in the row; its leftover bytes are not taken, so two
        // Null fields compare equal.
        if (!v.present) continue;
        v.bytes = QByteArray(reinterpret_cast<const char*>(data.data()), data.size());
    }
    return out;
}

QByteArray encodeRow(const Format& f, const TableDef& def, const std::vector<FieldBytes>& fields) {
    const int countSize = f.rowCountSize;
    const int columns = std::max(def.maxColumns, 1);
    const qsizetype maskSize = (columns + 7) / 8;
    qsizetype fixedEnd = 0;
    int vars = 0;
    for (const Column& c : def.columns) {
        // Null fields count here too, so a fixed field without a value keeps its room as zeros and
        // the fields after it keep their offsets.
        if (c.fixed && c.type != kBool) {
            fixedEnd =
                std::max<qsizetype>(fixedEnd, c.fixedOffset + std::max(fixedFieldSize(c), 0));
        }
        if (!c.fixed) vars = std::max(vars, c.varIndex + 1);
    }
    if (def.varColumns > 0) vars = std::max(vars, def.varColumns);

    QByteArray row(countSize + fixedEnd, '\0');
    if (countSize == 1) {
        row[0] = char(columns);
    } else {
        put16(row, 0, quint32(columns));
    }
    QByteArray mask(maskSize, '\0');
    std::vector<QByteArray> varData(static_cast<size_t>(vars));
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        const FieldBytes& v = fields[i];
        if (v.present) mask[c.number / 8] = char(uchar(mask[c.number / 8]) | (1 << (c.number % 8)));
        if (c.type == kBool || !v.present) continue;
        if (c.fixed) {
            row.replace(countSize + c.fixedOffset, v.bytes.size(), v.bytes);
        } else {
            varData[size_t(c.varIndex)] = v.bytes;
        }
    }
    if (def.varColumns == 0 && vars == 0) return row + mask;

    std::vector<qsizetype> offsets;  // each variable field's start, then where they end
    for (const QByteArray& d : varData) {
        offsets.push_back(row.size());
        row += d;
    }
    const qsizetype eod = row.size();
    offsets.push_back(eod);
    if (f.version == 4) {
        QByteArray tail(2 * (vars + 1) + 2, '\0');
        for (int i = 0; i <= vars; ++i) put16(tail, 2 * (vars - i), quint32(offsets[size_t(i)]));
        put16(tail, 2 * (vars + 1), quint32(vars));
        return row + tail + mask;
    }
    // Jet 3: an offset a byte, and a jump table naming the first field past
    // each 256 bytes, as many entries as the whole row's length asks.
    qsizetype jumps = 0;
    // The jump table's length depends on the row's length, which includes the table itself. With
    // 252 bytes before the offsets, 2 fields and a mask of 1, n is 257 and asks for one entry;
    // with it n is 258, which still asks for one.
    while (true) {
        const qsizetype n = eod + (vars + 1) + jumps + 1 + maskSize;
        if ((n - 1) / 256 == jumps) break;
        jumps = (n - 1) / 256;
    }
    QByteArray tail;
    for (int i = vars; i >= 0; --i) tail += char(offsets[size_t(i)] & 0xff);
    // Written last to first, so that the entry for offset 256 stands next to the count: starts 200
    // and 300 with the end at 310 give one entry, 1. 0xff marks a step that no offset reaches.
    for (qsizetype u = jumps - 1; u >= 0; --u) {
        int first = 0xff;
        for (int i = 0; i <= vars; ++i) {
            if (offsets[size_t(i)] >= 256 * (u + 1)) {
                first = i;
                break;
            }
        }
        tail += char(first);
    }
    tail += char(vars);
    return row + tail + mask;
}

}  // namespace stervan::jet

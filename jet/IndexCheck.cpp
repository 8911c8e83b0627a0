/*
 * Compares what a table's indexes say with what its rows hold. keyedValues turns a row into values
 * by column place, and the caller gathers these as IndexedRow; checkIndexes then walks each real
 * index, tests its entries in order, and afterwards looks for rows that no entry named. Problems
 * are collected as sentences and do not stop the check.
 */
#include "jet/IndexCheck.h"

#include <cstring>
#include <map>
#include <set>

#include "jet/FieldValue.h"
#include "jet/IndexKey.h"
#include "jet/IndexPage.h"
#include "jet/JetFormat.h"
#include "jet/LongValue.h"

namespace stervan::jet {

namespace {

// A slot is the page number shifted left by 8 with the row number in the low byte: 0x1203 is row 3
// of page 18.
QString slotName(quint32 slot) {
    return QStringLiteral("row %1 of page %2").arg(slot & 0xff).arg(slot >> 8);
}

QString hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ')); }

}  // namespace

std::vector<JetValue> keyedValues(const PageFile& file, const JetText& text, const TableDef& def,
                                  const RowLayout& layout, const Row& row) {
    std::vector<JetValue> values(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const Column& c = def.columns[i];
        JetValue& v = values[i];
        // A Yes/No has no field bytes to read: its presence bit is the value itself, so a cleared
        // bit means false and not Null.
        if (c.type == kBool) {
            v.kind = JetValue::Kind::Integer;
            v.integer = layout.present(c.number) ? 1 : 0;
            continue;
        }
        if (kindOf(c.type) == FieldKind::Other) continue;
        ByteView data;
        if (!layout.present(c.number) || !layout.field(c, data)) continue;
        RowClaims claims;  // the chains were checked with the rows
        bool lone = false;
        readFieldValue(file, text, def, c, data, row, claims, v, lone);
    }
    return values;
}

QStringList checkIndexes(const PageFile& file, const TableDef& def,
                         const std::vector<IndexedRow>& rows, bool exactCounts) {
    QStringList problems;
    const Format& f = file.format();
    for (size_t real = 0; real < def.realIndexes.size(); ++real) {
        const RealIndex& index = def.realIndexes[real];
        const QString whose =
            QStringLiteral("index %1 of table %2").arg(def.indexName(int(real)), def.table);
        IndexWalk walk;
        try {
            walk = walkIndex(file, def, int(real));
        } catch (const Damage& d) {
            // walkIndex throws at the first damage in a tree, which leaves no entries to judge;
            // the remaining indexes are still checked.
            problems << d.why;
            continue;
        }
        // Keys are judged only where this program knows how Jet makes them.
        const bool keyed = unkeptReason(f, def, index).isEmpty();
        // The map points into rows, which must stay unchanged while it is in use.
        std::map<quint32, const IndexedRow*> bySlot;
        for (const IndexedRow& r : rows) bySlot.emplace(r.slot, &r);
        std::set<quint32> named;
        quint32 distinct = 0;
        const IndexEntry* previous = nullptr;
        for (const IndexEntry& e : walk.entries) {
            // entryBefore is strict, so an entry repeated with the same key and the same slot is
            // reported here too. Equal keys are in order when their slots ascend.
            if (previous && !entryBefore(*previous, e)) {
                problems << QStringLiteral(
                                "%1: the entry for %2 (key %3) does not follow the one "
                                "before it (%4, key %5) in key order")
                                .arg(whose, slotName(e.pointer), hex(e.key),
                                     slotName(previous->pointer), hex(previous->key));
            }
            // Counts runs of equal keys, which equals the number of distinct keys only while the
            // entries are sorted: keys A, A, B give 2, but A, B, A would give 3. Entries that fail
            // the tests below are counted as well.
            if (!previous || previous->key != e.key) ++distinct;
            previous = &e;
            const auto row = bySlot.find(e.pointer);
            if (row == bySlot.end()) {
                problems << QStringLiteral(
                                "%1 has an entry for %2, which holds no live row of the "
                                "table")
                                .arg(whose, slotName(e.pointer));
                continue;
            }
            if (!named.insert(e.pointer).second) {
                problems
                    << QStringLiteral("%1 names %2 more than once").arg(whose, slotName(e.pointer));
                continue;
            }
            // Order and row names are checked even for an index whose keys cannot be made; only
            // this comparison needs indexKey, whose precondition is that unkeptReason found
            // nothing.
            if (keyed) {
                const QByteArray key = indexKey(f, def, index, row->second->values);
                if (key != e.key) {
                    problems << QStringLiteral(
                                    "%1: the entry for %2 holds the key %3, and the "
                                    "row's values make %4")
                                    .arg(whose, slotName(e.pointer), hex(e.key), hex(key));
                }
            }
        }
        for (const IndexedRow& r : rows) {
            if (named.count(r.slot)) continue;
            // Excuses a missing entry only; an all-Null row that does have an entry is not
            // reported.
            if ((index.flags & RealIndex::kIgnoreNulls) && allNull(index, def, r.values)) continue;
            problems << QStringLiteral("%1 has no entry for %2").arg(whose, slotName(r.slot));
        }
        if (exactCounts && distinct != index.count) {
            problems << QStringLiteral(
                            "%1 holds %2 distinct key(s), and the table's definition "
                            "(page %3) counts %4")
                            .arg(whose)
                            .arg(distinct)
                            .arg(index.countPage)
                            .arg(index.count);
        }
    }
    return problems;
}

}  // namespace stervan::jet

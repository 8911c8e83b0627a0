// Takes every row of every user table of a Jet file out of the table's
// indexes and puts it back, in a seeded order, through TableIndexes over the
// file's pages in memory, and writes the result: the same rows, their
// indexes' pages written anew by this program (split, joined, emptied and
// filled again), for the other readers to walk. With --fill, the indexes
// are taken to be empty (as tests/jet/jetwriter.py --indexes declares them)
// and every row is only put in. Test-only.
//
//   jet_reindex [--fill] IN OUT [SEED]

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <random>

#include "jet/CodePages.h"
#include "jet/IndexCheck.h"
#include "jet/JetFormat.h"
#include "jet/TableIndexes.h"
#include "jet/UsageMap.h"

using namespace stervan::jet;

namespace {

// The file's pages in memory; new pages at its end, given ones zeroed.
class MemoryPages : public PageSpace {
public:
    MemoryPages(QByteArray bytes, const Format& f) : bytes_(std::move(bytes)), f_(f) {}
    const Format& format() const override { return f_; }
    QByteArray page(quint32 n) override {
        return bytes_.mid(qsizetype(n) * f_.pageSize, f_.pageSize);
    }
    void put(quint32 n, const QByteArray& b) override {
        bytes_.replace(qsizetype(n) * f_.pageSize, f_.pageSize, b);
    }
    quint32 take(quint32, PageType) override {
        const auto n = quint32(bytes_.size() / f_.pageSize);
        bytes_.append(QByteArray(f_.pageSize, '\0'));
        return n;
    }
    void give(quint32, quint32 n) override { put(n, QByteArray(f_.pageSize, '\0')); }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    Format f_;
};

std::vector<IndexedRow> rowsOf(const PageFile& file, const JetText& text, const TableDef& def) {
    const QString whose = QStringLiteral("the map of table %1").arg(def.table);
    RowClaims claims;
    std::vector<IndexedRow> rows;
    RowLayout layout;
    for (const RowPlace& place : tableRowPlaces(
             file, def, usageMapPages(file, rowAt(file, def.usedPages, whose, 0, false), whose),
             claims)) {
        const Row r{file.page(place.page, QString()).sub(place.start, place.size), place.page,
                    place.index};
        layout.read(file.format(), def, r);
        rows.push_back({place.slot, keyedValues(file, text, def, layout, r)});
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool fill = args.size() > 1 && args[1] == QLatin1String("--fill");
    if (fill) args.removeAt(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: jet_reindex [--fill] IN OUT [SEED]\n");
        return 2;
    }
    try {
        const QByteArray bytes = readFileBytes(args[1]);
        const PageFile file(bytes, args[1]);
        const char16_t* upper = codePageUpperHalf(file.headerCodePage());
        const JetText text(file.format().version, upper ? upper : codePageUpperHalf(1252));
        const TableDef catalog =
            readTableDef(file, text, catalog::kDefinitionPage, QStringLiteral("MSysObjects"));
        const auto place = [&](const char* name) {
            for (size_t i = 0; i < catalog.columns.size(); ++i) {
                if (sameName(catalog.columns[i].name, QLatin1String(name))) return i;
            }
            throw JetError(QStringLiteral("no catalog field %1").arg(QLatin1String(name)));
        };
        const size_t id = place("Id"), name = place("Name"), type = place("Type"),
                     flags = place("Flags");
        MemoryPages pages(bytes, file.format());
        std::mt19937 random(args.size() > 3 ? args[3].toUInt() : 1);
        for (const IndexedRow& entry : rowsOf(file, text, catalog)) {
            const auto& v = entry.values;
            if ((v[type].integer & catalog::kTypeMask) != catalog::kTable) continue;
            if (quint32(v[flags].integer) & 0x80000000u) continue;  // a system table
            const TableDef def = readTableDef(
                file, text, quint32(v[id].integer) & catalog::kIdPageMask, v[name].text);
            if (def.realIndexes.empty()) continue;
            std::vector<IndexedRow> rows = rowsOf(file, text, def);
            TableIndexes indexes(pages, def);
            std::shuffle(rows.begin(), rows.end(), random);
            if (!fill) {
                for (const IndexedRow& r : rows) indexes.remove(r.values, r.slot);
            }
            std::shuffle(rows.begin(), rows.end(), random);
            for (const IndexedRow& r : rows) indexes.insert(r.values, r.slot);
        }
        QFile out(args[2]);
        if (!out.open(QIODevice::WriteOnly) || out.write(pages.bytes()) != pages.bytes().size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
            return 2;
        }
        return 0;
    } catch (const JetError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    } catch (const Damage& d) {
        std::fprintf(stderr, "%s\n", qPrintable(d.why));
    }
    return 2;
}

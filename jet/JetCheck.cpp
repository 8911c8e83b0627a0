/*
 * Checks a Jet database held in memory and returns the problems found as sentences. It starts at
 * the system catalog, which is checked like a table and, in the same pass over its rows, yields
 * the names and definition pages of the tables to check next. For each table the page map leads to
 * its pages, these to its rows, and the rows' values to the index check. Damage raised along the
 * way is caught near where it occurs and becomes a problem, so the rest can still be checked. The
 * record of claimed rows is shared by all tables, which is how a row used by two of them can be
 * noticed.
 */
#include "jet/JetCheck.h"

#include <functional>
#include <optional>
#include <vector>

#include "jet/CodePages.h"
#include "jet/IndexCheck.h"
#include "jet/JetReader.h"
#include "jet/LongValue.h"
#include "jet/PageFile.h"
#include "jet/RowLayout.h"
#include "jet/TableDef.h"
#include "jet/UsageMap.h"

namespace stervan::jet {

namespace {

class Checker {
public:
    // Keeps references to `file` and `text`, so both must outlive the checker.
    Checker(const PageFile& file, const JetText& text, bool exactCounts)
        : file_(file), text_(text), exactCounts_(exactCounts) {}

    // The catalog, then every table it names.
    void run();
    QStringList problems;

private:
    // Runs `work`; a Damage becomes a problem. Whether it ran through.
    bool guard(const std::function<void()>& work) {
        // Only a Damage is caught; an exception of another type leaves the checker. Problems that
        // `work` added before it threw stay in the list.
        try {
            work();
            return true;
        } catch (const Damage& d) {
            problems << d.why;
            return false;
        }
    }
    // The table's pages and rows; `row` is given each row's layout.
    void checkTable(const TableDef& def, const std::function<void(const RowLayout&)>& row);
    std::vector<quint32> ownPages(const TableDef& def);

    const PageFile& file_;
    const JetText& text_;
    bool exactCounts_;
    RowClaims claims_;  // every moved and long-value row read, by the whole file
};

// The pages of the table's map that are its own; a problem for each other.
std::vector<quint32> Checker::ownPages(const TableDef& def) {
    const QString whose = QStringLiteral("the map of the pages of table %1").arg(def.table);
    std::vector<quint32> mapped;
    // With an unreadable map the caller gets an empty list and carries on with no pages.
    if (!guard([&] {
            mapped = usageMapPages(file_, rowAt(file_, def.usedPages, whose, 0, false), whose);
        }))
        return {};
    std::vector<quint32> own;
    for (quint32 n : mapped) {
        const ByteView p = file_.page(n, whose);
        const quint8 type = p.u8(page::kTypeAt);
        const quint32 owner = p.u32(page::kOwnerAt);
        // The owner is compared for data pages only, so a page of another type is kept whatever it
        // holds there.
        if (type != kDataPage) {
            own.push_back(n);  // its definition, index pages: passed over by the rows
            continue;
        }
        // Pages of long values carry this marker in place of a table's page, so they are left out
        // without a problem.
        if (owner == kLvalOwner) continue;
        // For a table defined on page 40, a data page naming 52 is reported and left out, so its
        // rows don't count towards this table.
        if (owner != def.page) {
            problems << QStringLiteral(
                            "page %1, which the map of table %2 names as one of its "
                            "pages, belongs to the table whose definition is on page %3")
                            .arg(n)
                            .arg(def.table)
                            .arg(owner);
            continue;
        }
        own.push_back(n);
    }
    return own;
}

void Checker::checkTable(const TableDef& def, const std::function<void(const RowLayout&)>& row) {
    const std::vector<quint32> own = ownPages(def);
    std::vector<RowPlace> places;
    // Without the places of the rows nothing further can be compared, so the table's check ends
    // here, its indexes included.
    if (!guard([&] { places = tableRowPlaces(file_, def, own, claims_); })) return;
    // A wrong count doesn't end the check: with 5 by the definition and 4 found, those 4 are still
    // read.
    if (places.size() != def.rowCount) {
        problems << QStringLiteral(
                        "table %1 holds %2 row(s) by its definition (page %3), and its "
                        "pages hold %4")
                        .arg(def.table)
                        .arg(def.rowCount)
                        .arg(def.page)
                        .arg(places.size());
    }
    RowLayout layout;
    std::vector<IndexedRow> indexed;  // for the indexes: every row's values
    bool whole = true;                // every row read
    for (const RowPlace& place : places) {
        const Row r{file_.page(place.page, QString()).sub(place.start, place.size), place.page,
                    place.index};
        // Each row has its own guard, so a damaged one clears `whole` and the loop goes on to the
        // next.
        guard([&] {
            layout.read(file_.format(), def, r);
            // Fewer fields than the definition allows are accepted: with a maximum of 7, a row of
            // 5 passes and one of 8 is reported, though still processed.
            if (layout.columns() > def.maxColumns) {
                problems << QStringLiteral(
                                "page %1: row %2 of table %3 holds %4 fields, and its "
                                "definition at most %5")
                                .arg(r.page)
                                .arg(r.index)
                                .arg(def.table)
                                .arg(layout.columns())
                                .arg(def.maxColumns);
            }
            for (const Column& c : def.columns) {
                ByteView data;
                if ((c.type != kMemo && c.type != kOle) || !layout.present(c.number) ||
                    !layout.field(c, data)) {
                    continue;
                }
                // The inner guard keeps a broken long value from counting as an unread row:
                // `whole` stays true and the row still goes to the index check.
                guard([&] { readLongValue(file_, data, def, c, r, claims_); });
            }
            row(layout);
            if (!def.realIndexes.empty())
                indexed.push_back({place.slot, keyedValues(file_, text_, def, layout, r)});
        }) ||
            (whole = false);
    }
    // A row not read would show as an index's entry for a missing row.
    if (whole) problems << checkIndexes(file_, def, indexed, exactCounts_);
}

void Checker::run() {
    TableDef catalog;
    if (!guard([&] {
            catalog =
                readTableDef(file_, text_, catalog::kDefinitionPage, QStringLiteral("MSysObjects"));
        }))
        return;
    // The pointer returned points into `catalog.columns`, so `catalog` must not change while it is
    // in use.
    const auto field = [&](const char* name) -> const Column* {
        for (const Column& c : catalog.columns) {
            if (sameName(c.name, QLatin1String(name))) return &c;
        }
        problems << QStringLiteral("its system catalog (page 2) has no field %1")
                        .arg(QLatin1String(name));
        return nullptr;
    };
    const Column* id = field("Id");
    const Column* name = field("Name");
    const Column* type = field("Type");
    // Tested after all three lookups, so that each missing field is reported, not just the first.
    if (!id || !name || !type) return;
    struct Entry {
        QString name;
        quint32 page;
    };
    std::vector<Entry> tables;
    // Tables are only collected here and checked once the catalog's pass is over. If the catalog's
    // rows can't be located, the list stays empty and no other table is checked.
    checkTable(catalog, [&](const RowLayout& row) {
        ByteView idBytes, nameBytes, typeBytes;
        if (!row.present(id->number) || !row.present(type->number) || !row.present(name->number) ||
            !row.field(*id, idBytes) || !row.field(*type, typeBytes) ||
            !row.field(*name, nameBytes)) {
            return;
        }
        if ((integerField(type->type, typeBytes) & catalog::kTypeMask) != catalog::kTable)
            return;  // no table
        const quint32 page = quint32(integerField(id->type, idBytes)) & catalog::kIdPageMask;
        // The catalog lists itself too; it is skipped since this pass already checks it.
        if (page != catalog.page) tables.push_back({text_.name(nameBytes), page});
    });
    for (const Entry& e : tables) {
        TableDef def;
        // A definition that can't be read costs only its own table; the loop continues.
        if (guard([&] { def = readTableDef(file_, text_, e.page, e.name); }))
            checkTable(def, [](const RowLayout&) {});
    }
}

}  // namespace

QStringList checkJetBytes(const QByteArray& bytes, const QString& file, bool exactCounts) {
    QStringList problems;
    std::optional<PageFile> pages;
    try {
        pages.emplace(bytes, file);
    } catch (const Damage& d) {
        // No page can be read without the opened file, so this is then the only problem returned.
        return {d.why};
    }
    // Names only are read: Jet 3's in the header's code page, or 1252.
    const char16_t* upper = codePageUpperHalf(pages->headerCodePage());
    const JetText text(pages->format().version, upper ? upper : codePageUpperHalf(1252));
    Checker checker(*pages, text, exactCounts);
    checker.run();
    return checker.problems;
}

QStringList checkJetFile(const QString& file, bool exactCounts) {
    // The file is read before the call and outside its try block, so a failure to read it reaches
    // the caller as an exception, not as an entry in the list.
    return checkJetBytes(readFileBytes(file), file, exactCounts);
}

}  // namespace stervan::jet

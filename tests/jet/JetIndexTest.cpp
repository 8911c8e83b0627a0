// The indexes of a Jet table: their definitions, their pages and keys read
// from the Jackcess-made stores (every entry's key made again from the row it
// names, by the check), the check's findings on damaged copies, and the
// indexes kept through a PageSpace of our own over a copy of each store:
// every row taken out and put back, thousands of new entries (splits, new
// roots, emptied pages), unique keys refused and indexes that cannot be kept.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "jet/CodePages.h"
#include "jet/IndexCheck.h"
#include "jet/IndexKey.h"
#include "jet/IndexPage.h"
#include "jet/JetCheck.h"
#include "jet/PageFile.h"
#include "jet/TableIndexes.h"
#include "jet/UsageMap.h"

using namespace stervan::jet;

namespace {

// The parameterized tests run once for each store in this list; the two IndexKeys tests need no
// store. For a store, fixture gives the bytes, PageFile cuts them into pages, stervanTable finds
// the definition, and rowsOf gives the values and slots that index entries are made from. Tests
// that change an index let TableIndexes work on a MemoryPages copy, then read the entries back out
// of the copy's bytes with entriesOf or expectWhole. The expected entries come from the untouched
// store or from indexKey, so a fault in the page handling shows as a difference between the two.
const char* const kStores[] = {"v2000-text.mdb", "v2000-memo.mdb", "v2003-text-general.mdb",
                               "v2003-memo.mdb"};

// A file that cannot be opened gives empty bytes and no failure of its own, so the test that uses
// it has to notice.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(STERVAN_JET_INDEX_FIXTURES "/%1").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A header code page without a table gives nullptr, and the text is then decoded by 1252, so
// JetText is given a table either way.
JetText textOf(const PageFile& file) {
    const char16_t* upper = codePageUpperHalf(file.headerCodePage());
    return JetText(file.format().version, upper ? upper : codePageUpperHalf(1252));
}

// The definition of the table whose columns are `columns`, found among the
// file's definition pages.
TableDef findTable(const PageFile& file, const QString& name, const QStringList& columns) {
    // The table is known by its column names alone, which must match in number and order. The name
    // passed in plays no part in the search: it only goes to readTableDef and into the failure
    // message. Page 0 is left out, and a page of the definition type that readTableDef throws
    // Damage on is passed over, so the search goes on to the next one.
    const JetText text = textOf(file);
    for (quint32 n = 1; n < file.pageCount(); ++n) {
        if (file.page(n, QString()).u8(0) != kDefinitionPage) continue;
        try {
            TableDef def = readTableDef(file, text, n, name);
            QStringList names;
            for (const Column& c : def.columns) names << c.name;
            if (names == columns) return def;
        } catch (const Damage&) {
        }
    }
    // Without a match the test is marked failed but runs on with an empty definition, so a later
    // check that counts indexes or rows may fail as well.
    ADD_FAILURE() << "no table " << name.toStdString();
    return {};
}

TableDef stervanTable(const PageFile& file) {
    return findTable(file, QStringLiteral("Stervan"),
                     {QStringLiteral("Index"), QStringLiteral("Name"), QStringLiteral("Path"),
                      QStringLiteral("District")});
}

// Every live row of the table with the slot that names it.
std::vector<IndexedRow> rowsOf(const PageFile& file, const TableDef& def) {
    // The table's usage map lists its pages, tableRowPlaces finds the live rows on them, and each
    // row's bytes are then cut out and laid out by the definition. The row is kept under
    // place.slot and not under the page and index its bytes were read from, because the slot is
    // what an index entry's pointer is compared with.
    const QString whose = QStringLiteral("the map");
    const std::vector<quint32> mapped =
        usageMapPages(file, rowAt(file, def.usedPages, whose, 0, false), whose);
    RowClaims claims;
    const JetText text = textOf(file);
    std::vector<IndexedRow> rows;
    RowLayout layout;
    for (const RowPlace& place : tableRowPlaces(file, def, mapped, claims)) {
        const Row r{file.page(place.page, QString()).sub(place.start, place.size), place.page,
                    place.index};
        layout.read(file.format(), def, r);
        rows.push_back({place.slot, keyedValues(file, text, def, layout, r)});
    }
    return rows;
}

// The pages of one change, held in memory over a copy of a file: new pages
// are added at its end, pages given back are zeroed and remembered.
class MemoryPages : public PageSpace {
public:
    // The page size has to be known before any page can be cut out, so the format is read from the
    // bytes here and replaces the kJet4 the member starts with.
    explicit MemoryPages(QByteArray bytes) : bytes_(std::move(bytes)) {
        format_ = PageFile(bytes_, QStringLiteral("copy")).format();
    }
    const Format& format() const override { return format_; }
    QByteArray page(quint32 number) override {
        // The page must end within the bytes held. With ten pages of 4096 bytes, page 9 ends at
        // 40960, which is below 40961 and passes, while page 10 would end at 45056 and fails.
        // Without this check mid() would quietly return a short or empty page.
        EXPECT_LT(qsizetype(number + 1) * format_.pageSize, bytes_.size() + 1);
        return bytes_.mid(qsizetype(number) * format_.pageSize, format_.pageSize);
    }
    void put(quint32 number, const QByteArray& bytes) override {
        EXPECT_EQ(bytes.size(), format_.pageSize);
        // Since take only adds pages at the end and never hands out a given one again, a write to
        // a given page can only come from a link or a number that should have been dropped.
        EXPECT_FALSE(given.count(number)) << "page " << number << " written after it was given";
        bytes_.replace(qsizetype(number) * format_.pageSize, format_.pageSize, bytes);
    }
    // The new page's number is the page count before it is added: with ten pages held it is 10.
    // Both arguments are ignored, and the page stays all zeros until put writes it.
    quint32 take(quint32, PageType) override {
        const quint32 n = quint32(bytes_.size() / format_.pageSize);
        bytes_.append(QByteArray(format_.pageSize, '\0'));
        return n;
    }
    // The bytes keep their length, so the numbers of the other pages stay valid. Zeroing the page
    // means that an index still leading to it finds none of its old entries.
    void give(quint32, quint32 number) override {
        given.insert(number);
        bytes_.replace(qsizetype(number) * format_.pageSize, format_.pageSize,
                       QByteArray(format_.pageSize, '\0'));
    }
    // This is the live buffer and not a snapshot, so a caller sees each put, take and give made
    // since.
    const QByteArray& bytes() const { return bytes_; }
    std::set<quint32> given;

private:
    QByteArray bytes_;
    Format format_ = kJet4;
};

// The entries of each real index of `def` in the file's bytes.
std::vector<std::vector<IndexEntry>> entriesOf(const QByteArray& bytes, const TableDef& def) {
    // Callers pass the definition read before any change was made, so this counts on each index's
    // root keeping its page number while the tree below it grows or shrinks.
    const PageFile file(bytes, QStringLiteral("copy"));
    std::vector<std::vector<IndexEntry>> out;
    for (size_t i = 0; i < def.realIndexes.size(); ++i)
        out.push_back(walkIndex(file, def, int(i)).entries);
    return out;
}

// Pairs of key and row pointer can be compared with == and are also what the split test keeps in
// its sorted sets, so both sides of a comparison take the same form.
std::vector<std::pair<QByteArray, quint32>> plain(const std::vector<IndexEntry>& es) {
    std::vector<std::pair<QByteArray, quint32>> out;
    for (const IndexEntry& e : es) out.emplace_back(e.key, e.pointer);
    return out;
}

// The file holds together, and the table's indexes keep their counts of
// distinct keys exact (the stores' system tables, from the engine's own
// template, count keys of rows long gone).
void expectWhole(const QByteArray& bytes, const TableDef& def) {
    EXPECT_EQ(checkJetBytes(bytes, QStringLiteral("copy")), QStringList());
    const PageFile file(bytes, QStringLiteral("copy"));
    // The definition is read again because the counts are stored in the file and change with the
    // entries; the one passed in only says which page and table to read. A count is of distinct
    // keys and not of entries: two rows with the same Name add two entries but one key, which is
    // why the keys go through a set.
    const TableDef now = readTableDef(file, textOf(file), def.page, def.table);
    for (size_t i = 0; i < now.realIndexes.size(); ++i) {
        std::set<QByteArray> keys;
        for (const IndexEntry& e : walkIndex(file, now, int(i)).entries) keys.insert(e.key);
        EXPECT_EQ(now.realIndexes[i].count, keys.size()) << now.indexName(int(i)).toStdString();
    }
}

// A store as the tests open it: its bytes, its Stervan table and the rows.
struct Store {
    explicit Store(const char* name)
        : bytes(fixture(name)),
          file(bytes, QStringLiteral("store")),
          def(stervanTable(file)),
          rows(rowsOf(file, def)) {}
    // Members are initialised in the order they are declared here, and each is built from those
    // before it: file from bytes, def from file, rows from both. Moving one up would build it from
    // a member that does not exist yet.
    QByteArray bytes;
    PageFile file;
    TableDef def;
    std::vector<IndexedRow> rows;
};

// The parameter is the store's file name, passed straight to fixture.
class StoreIndexes : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(StoreIndexes, DefinitionsAreReadAsJackcessMadeThem) {
    const QByteArray bytes = fixture(GetParam());
    ASSERT_FALSE(bytes.isEmpty());
    const PageFile file(bytes, QStringLiteral("store"));
    const TableDef def = stervanTable(file);
    ASSERT_EQ(def.realIndexes.size(), 3u);
    std::map<QString, const LogicalIndex*> byName;
    // The map points into def.indexes, so def must stay alive and unchanged while it is used.
    for (const LogicalIndex& l : def.indexes) byName[l.name] = &l;
    ASSERT_EQ(byName.size(), 3u);
    ASSERT_TRUE(byName.count(QStringLiteral("PrimaryKey")));
    const LogicalIndex& pk = *byName[QStringLiteral("PrimaryKey")];
    EXPECT_EQ(pk.kind, LogicalIndex::kPrimaryKey);
    // A logical index carries the name and the kind; its `real` is the position in realIndexes of
    // the index that holds the columns, flags, root and count.
    const RealIndex& pkReal = def.realIndexes[size_t(pk.real)];
    ASSERT_EQ(pkReal.columns.size(), 1u);
    EXPECT_EQ(def.column(pkReal.columns[0].number)->name, QStringLiteral("Index"));
    EXPECT_TRUE(pkReal.columns[0].ascending);
    EXPECT_TRUE(pkReal.flags & RealIndex::kUnique);
    const RealIndex& name = def.realIndexes[size_t(byName[QStringLiteral("Name")]->real)];
    EXPECT_FALSE(name.flags & RealIndex::kUnique);
    EXPECT_EQ(byName[QStringLiteral("Name")]->kind, LogicalIndex::kNormal);
    // The counts are where the definition keeps them, and right.
    const std::vector<std::vector<IndexEntry>> entries = entriesOf(bytes, def);
    for (size_t i = 0; i < def.realIndexes.size(); ++i) {
        const RealIndex& r = def.realIndexes[i];
        EXPECT_EQ(r.countPage, def.page);
        // countAt is a byte offset within countPage. Reading 32 bits there and getting r.count
        // shows that the place is right as well as the number, which matters because an update has
        // to write the new count to that same place.
        EXPECT_EQ(file.page(r.countPage, QString()).u32(r.countAt), r.count);
        std::set<QByteArray> keys;
        for (const IndexEntry& e : entries[i]) keys.insert(e.key);
        EXPECT_EQ(r.count, keys.size()) << def.indexName(int(i)).toStdString();
        // Each index has as many entries as the table has rows, so rows with repeated or empty
        // values are not left out.
        EXPECT_EQ(entries[i].size(), def.rowCount);
    }
    // The text sort order of the Name field is the one the store was made with.
    SortOrder order;
    QString why;
    ASSERT_TRUE(columnSortOrder(file.format(), *def.column(name.columns[0].number), order, why));
    // Only v2003-text-general.mdb has "general" in its name and is expected to give General; the
    // other three give GeneralLegacy.
    EXPECT_EQ(order, QByteArray(GetParam()).contains("general") ? SortOrder::General
                                                                : SortOrder::GeneralLegacy);
}

TEST_P(StoreIndexes, EveryKeyIsMadeAgainFromItsRowAndThePagesAsJetWritesThem) {
    const QByteArray bytes = fixture(GetParam());
    expectWhole(bytes, stervanTable(PageFile(bytes, QStringLiteral("store"))));
    // Each index page written again from its entries gives its very bytes.
    const PageFile file(bytes, QStringLiteral("store"));
    const TableDef def = stervanTable(file);
    int pages = 0;
    for (size_t i = 0; i < def.realIndexes.size(); ++i) {
        for (quint32 n : walkIndex(file, def, int(i)).pages) {
            const ByteView p = file.page(n, QString());
            const IndexPage page = readIndexPage(file.format(), p, n, def.page);
            const QByteArray again = writeIndexPage(file.format(), page, def.page);
            // What lies past the entries is no part of the page (the engine
            // leaves old bytes there; we write zeros).
            const QByteArray stored(reinterpret_cast<const char*>(p.data()), p.size() - p.u16(2));
            EXPECT_EQ(again.mid(stored.size()), QByteArray(p.u16(2), '\0'));
            // Finding the first differing byte, rather than comparing the arrays whole, lets the
            // message show the place and the eight bytes from there on both sides.
            qsizetype differs = 0;
            while (differs < stored.size() && stored[differs] == again[differs]) ++differs;
            EXPECT_EQ(differs, stored.size())
                << "page " << n << " differs first at " << differs << ": "
                << stored.mid(differs, 8).toHex(' ').toStdString() << " written "
                << again.mid(differs, 8).toHex(' ').toStdString() << " free " << p.u16(2);
            ++pages;
        }
    }
    // This guards against a walk that finds too little to compare. Three indexes with at least
    // seven pages between them also mean that one of them has three or more, so pages below a root
    // are covered.
    EXPECT_GT(pages, 6);
}

TEST_P(StoreIndexes, EveryRowTakenOutAndPutBackLeavesTheIndexesWhole) {
    const Store store(GetParam());
    const QByteArray& bytes = store.bytes;
    const TableDef& def = store.def;
    std::vector<IndexedRow> rows = store.rows;
    ASSERT_EQ(rows.size(), def.rowCount);
    const auto before = entriesOf(bytes, def);
    MemoryPages pages(bytes);
    TableIndexes indexes(pages, def);
    // A fixed seed gives the same order on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::shuffle(rows.begin(), rows.end(), random);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The values make the key and the slot tells apart entries with equal keys, so both are
        // needed to find the one entry to take out.
        indexes.remove(rows[i].values, rows[i].slot);
        if (i == rows.size() / 2) {
            // Half gone: the rest, in order, and nothing of the removed.
            std::set<quint32> left;
            // Row i has just been removed, so the rest starts at i + 1: of 100 rows, at i = 50, 51
            // are gone and 49 are left. Filtering `before` keeps its entries in index order, so
            // the comparison covers the order too.
            for (size_t k = i + 1; k < rows.size(); ++k) left.insert(rows[k].slot);
            for (size_t real = 0; real < before.size(); ++real) {
                std::vector<IndexEntry> expected;
                for (const IndexEntry& e : before[real]) {
                    if (left.count(e.pointer)) expected.push_back(e);
                }
                EXPECT_EQ(plain(entriesOf(pages.bytes(), def)[real]), plain(expected));
            }
        }
    }
    // Emptied: every root an empty leaf, every other page given back.
    for (const auto& es : entriesOf(pages.bytes(), def)) EXPECT_TRUE(es.empty());
    // indexes.def() carries the counts as they stand after the changes, while the local def still
    // has those read from the store.
    for (const RealIndex& r : indexes.def().realIndexes) EXPECT_EQ(r.count, 0u);
    EXPECT_FALSE(pages.given.empty());
    // The rows go back in a different order from the one they left in. The pages may then be
    // divided differently than in the store, so the comparison below is of entries and not of page
    // bytes.
    std::shuffle(rows.begin(), rows.end(), random);
    for (const IndexedRow& r : rows) indexes.insert(r.values, r.slot);
    expectWhole(pages.bytes(), def);
    const auto after = entriesOf(pages.bytes(), def);
    for (size_t real = 0; real < before.size(); ++real)
        EXPECT_EQ(plain(after[real]), plain(before[real]));
}

TEST_P(StoreIndexes, ThousandsOfEntriesSplitPagesAndLeaveWhenTakenOut) {
    const Store store(GetParam());
    const QByteArray& bytes = store.bytes;
    const TableDef& def = store.def;
    const std::vector<IndexedRow>& rows = store.rows;
    MemoryPages pages(bytes);
    TableIndexes indexes(pages, def);
    const auto before = entriesOf(bytes, def);
    std::vector<std::set<std::pair<QByteArray, quint32>>> expected(before.size());
    for (size_t real = 0; real < before.size(); ++real) {
        for (const IndexEntry& e : before[real]) expected[real].emplace(e.key, e.pointer);
    }
    // New rows named by slots no row has; their values as a row's would be.
    std::mt19937 random(11);
    const QString letters = QStringLiteral("abcxyzÀéößДжЯ中文한글 -'");
    std::vector<IndexedRow> added;
    const int count = 6000;
    for (int i = 0; i < count; ++i) {
        // A slot is a page number above the low 8 bits and a row number within them: for i = 8
        // this is page 0x70008 and row 1, or 0x7000801. The page number grows with i, so no two
        // added rows share a slot.
        IndexedRow r{quint32((0x70000 + i) << 8) | quint32(i % 7),
                     rows[size_t(i) % rows.size()].values};
        // Each new row gets its own Index, since PrimaryKey is unique and would refuse a repeated
        // one.
        r.values[0] = JetValue{JetValue::Kind::Integer, 1000000 + i, 0, {}};
        QString name;
        const int length = 1 + int(random() % 40);
        for (int k = 0; k < length; ++k) name += letters[int(random() % letters.size())];
        // Each 50th name is left empty, so 120 of the 6000 rows share the key of an empty value
        // and are told apart only by their slots.
        r.values[1] = i % 50 == 0 ? JetValue{} : JetValue{JetValue::Kind::Text, 0, 0, name};
        // District takes one of 200 values from -100 to 99, about 30 new rows to each, so runs of
        // equal keys are split and joined as well. The cast comes before the subtraction because
        // the random value is unsigned and would wrap below zero.
        r.values[3] = JetValue{JetValue::Kind::Integer, qint64(random() % 200) - 100, 0, {}};
        added.push_back(r);
    }
    // The expected key comes from indexKey itself, so this test is about where entries land and
    // how pages are kept; the encoding of keys is checked by the IndexKeys tests.
    const auto entryOf = [&](size_t real, const IndexedRow& r) {
        return std::pair{indexKey(pages.format(), def, def.realIndexes[real], r.values), r.slot};
    };
    const auto matches = [&] {
        const auto now = entriesOf(pages.bytes(), def);
        for (size_t real = 0; real < now.size(); ++real) {
            // The set sorts by key bytes and then by slot, so walking the index must give the
            // entries in that order, equal keys included, and not merely the same entries.
            const std::vector<std::pair<QByteArray, quint32>> want(expected[real].begin(),
                                                                   expected[real].end());
            if (plain(now[real]) != want) return false;
            std::set<QByteArray> keys;
            for (const auto& e : want) keys.insert(e.first);
            if (indexes.def().realIndexes[real].count != keys.size()) return false;
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        indexes.insert(added[size_t(i)].values, added[size_t(i)].slot);
        for (size_t real = 0; real < expected.size(); ++real)
            expected[real].insert(entryOf(real, added[size_t(i)]));
        // Each comparison walks all the indexes in full, so it is made only after 1, 1501, 3001
        // and 4501 inserts, and once more after the last.
        if (i % 1500 == 0) {
            ASSERT_TRUE(matches()) << "after " << i + 1 << " insert(s)";
        }
    }
    ASSERT_TRUE(matches());
    // The pages split into more than one level.
    const PageFile grown(pages.bytes(), QStringLiteral("copy"));
    // The root's number comes from the definition read before the inserts, so this shows both that
    // the root now stands above other pages and that it has kept its place.
    EXPECT_EQ(grown.page(def.realIndexes[0].root, QString()).u8(0), kIndexPage);
    EXPECT_GT(walkIndex(grown, def, 1).pages.size(), 30u);
    std::shuffle(added.begin(), added.end(), random);
    for (size_t i = 0; i < added.size(); ++i) {
        indexes.remove(added[i].values, added[i].slot);
        for (size_t real = 0; real < expected.size(); ++real)
            expected[real].erase(entryOf(real, added[i]));
        if (i % 1500 == 0) {
            ASSERT_TRUE(matches()) << "after " << i + 1 << " removal(s)";
        }
    }
    expectWhole(pages.bytes(), def);
    // Pages left nearly empty were joined: the index holds not many more
    // pages than it held before (the Name index kept about three times its
    // pages when none was joined).
    const PageFile shrunk(pages.bytes(), QStringLiteral("copy"));
    for (size_t real = 0; real < def.realIndexes.size(); ++real) {
        // The index may end with at most twice the pages it has in the untouched store: one of 4
        // pages may be left with 8.
        EXPECT_LE(walkIndex(shrunk, def, int(real)).pages.size(),
                  2 * walkIndex(store.file, def, int(real)).pages.size())
            << def.indexName(int(real)).toStdString();
    }
}

TEST_P(StoreIndexes, AUniqueKeyTwiceOrNoneIsRefusedBeforeAnythingIsWritten) {
    const Store store(GetParam());
    const QByteArray& bytes = store.bytes;
    const TableDef& def = store.def;
    const std::vector<IndexedRow>& rows = store.rows;
    MemoryPages pages(bytes);
    TableIndexes indexes(pages, def);
    try {
        // These are an existing row's values under a new slot, so its Index is already in
        // PrimaryKey and the refusal can only come from the key, not from the slot.
        indexes.insert(rows[5].values, 0x7fff01);
        FAIL() << "a second row of the same Index was taken";
    } catch (const JetError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Table Stervan")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("unique index PrimaryKey")))
            << e.message().toStdString();
    }
    // The whole buffer is compared, which also shows that no page was taken, as take would have
    // made it longer. All the indexes have to be tested before the first is written, or a refusal
    // would leave the row in some of them.
    EXPECT_EQ(pages.bytes(), bytes);
    // Nor a row without a primary key.
    std::vector<JetValue> keyless = rows[5].values;
    keyless[0] = JetValue{};
    try {
        indexes.insert(keyless, 0x7fff01);
        FAIL() << "a row without a primary key was taken";
    } catch (const JetError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("field Index is empty")))
            << e.message().toStdString();
    }
    EXPECT_EQ(pages.bytes(), bytes);
    // A row not in an index cannot be taken out of it.
    std::vector<JetValue> other = rows[5].values;
    // The slot is a real one, but the key made from the changed Index is not in PrimaryKey, so the
    // entry is not found and remove throws.
    other[0].integer = 99999999;
    EXPECT_THROW(indexes.remove(other, rows[5].slot), JetError);
}

TEST_P(StoreIndexes, AnIndexThatCannotBeKeptIsRefusedByNameAndWhy) {
    const QByteArray bytes = fixture(GetParam());
    const PageFile file(bytes, QStringLiteral("store"));
    // Each case alters only the definition in memory; the store's bytes stay as they are. Column 1
    // is Name and column 3 is District, by the order stervanTable asks for. The refusal comes from
    // the TableIndexes constructor, before any row is touched.
    struct Case {
        const char* label;
        std::function<void(TableDef&)> change;
        const char* why;
    } cases[] = {
        {"another locale", [](TableDef& d) { d.columns[1].sortOrder = 1049; },
         "sorted by locale 1049"},
        {"another version", [](TableDef& d) { d.columns[1].sortVersion = 2; }, "General version 2"},
        {"a Date/Time field", [](TableDef& d) { d.columns[3].type = kDateTime; },
         "of type Date/Time"},
    };
    for (const Case& c : cases) {
        TableDef def = stervanTable(file);
        c.change(def);
        MemoryPages pages(bytes);
        try {
            TableIndexes indexes(pages, def);
            ADD_FAILURE() << c.label << ": taken";
        } catch (const JetError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Table Stervan: its index ")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.why))) << e.message().toStdString();
        }
        EXPECT_EQ(pages.bytes(), bytes);
    }
}

// Damage the check must name: a key, a row pointer, a leaf's link.
TEST_P(StoreIndexes, TheCheckNamesDamagedEntries) {
    const QByteArray bytes = fixture(GetParam());
    const PageFile file(bytes, QStringLiteral("store"));
    const TableDef def = stervanTable(file);
    const IndexFormat& x = indexFormat(file.format());
    const IndexWalk walk = walkIndex(file, def, 1);
    // The last leaf met in the walk is used. Zero can stand for none found, because page 0 is not
    // a leaf.
    quint32 leaf = 0;
    for (quint32 n : walk.pages) {
        if (file.page(n, QString()).u8(0) == kLeafIndexPage) leaf = n;
    }
    ASSERT_NE(leaf, 0u);
    const qsizetype at = qsizetype(leaf) * file.format().pageSize;
    // The offsets below take the page's first entry to be stored with its whole key at entriesAt()
    // and its row pointer right after. prefix + 1 therefore falls in the part of the key past the
    // prefix, and firstKey + 1 is the second byte of the pointer.
    const int prefix = file.page(leaf, QString()).u16(x.prefixLengthAt);
    const qsizetype firstKey =
        readIndexPage(file.format(), file.page(leaf, QString()), leaf, def.page)
            .entries.front()
            .key.size();
    struct Case {
        const char* label;
        qsizetype offset;
        char value;
        const char* problem;
    } cases[] = {
        {"a key byte", x.entriesAt() + prefix + 1, 'Q', "and the row's values make"},
        {"a row pointer", x.entriesAt() + firstKey + 1, char(0x55), "which holds no live row"},
        {"a leaf's link", x.nextPageAt, char(0x77), "links to pages"},
    };
    for (const Case& c : cases) {
        QByteArray bad = bytes;
        // XOR with a value other than zero is certain to change the byte, whatever it held: a link
        // byte of 0 becomes 0x77. Storing a fixed value could happen to leave the byte as it was,
        // and the test would then look for damage that is not there.
        bad[at + c.offset] = char(bad[at + c.offset] ^ c.value);
        const QStringList problems = checkJetBytes(bad, QStringLiteral("bad"));
        // One damaged byte may lead to several findings, so it is enough that one of them names
        // both the problem and the table.
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&](const QString& p) {
                                    return p.contains(QLatin1String(c.problem)) &&
                                           p.contains(QStringLiteral("of table Stervan"));
                                }))
            << c.label << ": " << problems.join(QLatin1Char('\n')).toStdString();
    }
}

// Google Test allows only letters, digits and underscores in a parameter's name, so
// v2003-text-general.mdb becomes v2003_text_general_mdb.
INSTANTIATE_TEST_SUITE_P(Jet4, StoreIndexes, ::testing::ValuesIn(kStores), [](const auto& info) {
    std::string s = info.param;
    std::replace_if(
        s.begin(), s.end(), [](char c) { return !std::isalnum(c); }, '_');
    return s;
});

// Keys of single values where the format is plain to see.
TEST(IndexKeys, NumbersAndYesNoSortAsTheirBytes) {
    // The six columns are numbered 0 to 5 in the order of the types, and those numbers are the
    // first argument of each key() call below.
    TableDef def;
    const quint8 types[] = {kBool, kByte, kInt, kLong, kFloat, kDouble};
    for (int i = 0; i < 6; ++i) {
        Column c;
        c.type = types[i];
        c.number = i;
        def.columns.push_back(c);
    }
    const auto key = [&](int column, bool ascending, JetValue v) {
        RealIndex r;
        r.columns = {{column, ascending}};
        // The row has a value for each of the six columns, though only the tested one is set,
        // because indexKey is given the whole row and looks up the value by column number.
        std::vector<JetValue> row(6);
        row[size_t(column)] = v;
        return indexKey(kJet4, def, r, row).toHex(' ');
    };
    const auto integer = [](qint64 v) { return JetValue{JetValue::Kind::Integer, v, 0, {}}; };
    const auto real = [](double v) { return JetValue{JetValue::Kind::Real, 0, v, {}}; };
    // A key starts with 7f ascending and 80 descending. Yes is written as 00 and an empty value as
    // ff, so Yes sorts first; for a Yes/No field an empty value still gets the leading 7f, unlike
    // the Long field below.
    EXPECT_EQ(key(0, true, integer(1)), "7f 00");
    EXPECT_EQ(key(0, true, JetValue{}), "7f ff");
    EXPECT_EQ(key(0, false, integer(1)), "80 ff");
    EXPECT_EQ(key(1, true, integer(200)), "7f c8");
    EXPECT_EQ(key(1, false, integer(200)), "80 37");
    // Flipping the sign bit makes signed numbers sort as plain bytes: -2 is ff fe and becomes 7f
    // fe, below the 80 00 that zero would give. Descending inverts each byte, so 80 00 00 02 turns
    // into 7f ff ff fd.
    EXPECT_EQ(key(2, true, integer(-2)), "7f 7f fe");
    EXPECT_EQ(key(3, true, integer(2)), "7f 80 00 00 02");
    EXPECT_EQ(key(3, false, integer(2)), "80 7f ff ff fd");
    // An empty value is a single byte with nothing after it. 00 is below 7f and ff is above 80, so
    // empty values come first in ascending order and last in descending order.
    EXPECT_EQ(key(3, true, JetValue{}), "00");
    EXPECT_EQ(key(3, false, JetValue{}), "ff");
    // A positive number has only its sign bit flipped, 3f 80 00 00 to bf 80 00 00. A negative one
    // has all its bits inverted, bf 80 00 00 to 40 7f ff ff, so that larger magnitudes sort lower.
    EXPECT_EQ(key(4, true, real(1.0)), "7f bf 80 00 00");
    EXPECT_EQ(key(4, true, real(-1.0)), "7f 40 7f ff ff");
    EXPECT_EQ(key(5, false, real(1.0)), "80 40 0f ff ff ff ff ff ff");
    // Descending inverts a negative number a second time, so the bytes after 80 are the plain bits
    // of -1.0 again.
    EXPECT_EQ(key(5, false, real(-1.0)), "80 bf f0 00 00 00 00 00 00");
}

TEST(IndexKeys, TextLeavesOutTrailingSpacesAndWhatPassesTheFirst255Units) {
    for (const SortOrder order :
         {SortOrder::General97, SortOrder::GeneralLegacy, SortOrder::General}) {
        QByteArray a, b, c, d;
        appendTextKey(order, QStringLiteral("Name"), true, a);
        appendTextKey(order, QStringLiteral("Name   "), true, b);
        EXPECT_EQ(a, b);
        appendTextKey(order, QString(255, QLatin1Char('x')), true, c);
        // This text is 257 units long, and its key must equal that of the 255 x's alone, so two
        // long texts that differ only past that point share a key.
        appendTextKey(order, QString(255, QLatin1Char('x')) + QStringLiteral("yz"), true, d);
        EXPECT_EQ(c, d);
        QByteArray down;
        appendTextKey(order, QStringLiteral("Name"), false, down);
        ASSERT_FALSE(down.isEmpty());
        // Descending inverts what ascending writes (Jet 4 adds its end byte after).
        const QByteArray inverted = order == SortOrder::General97 ? down : down.chopped(2);
        for (qsizetype i = 0; i < inverted.size() && i < a.size() - 1; ++i)
            EXPECT_EQ(uchar(inverted[i]), uchar(~uchar(a[i])));
    }
}

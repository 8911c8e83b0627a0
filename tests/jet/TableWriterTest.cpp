// A table's rows changed in place: rows moved off a full page and found
// again through their old place, rows added on pages with room and on new
// ones (the maps kept), rows deleted (their room and long values freed),
// Memo values in each of their forms, the autonumber, and the refusals,
// which write nothing. Each file is held to the reader and the check.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "jet/ChangePages.h"
#include "jet/DataPage.h"
#include "jet/JetCheck.h"
#include "jet/PageChange.h"
#include "jet/TableWriter.h"
#include "jet/UsageMapEdit.h"
#include "tests/jet/JetTestFiles.h"

using namespace stervan::jet;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

JetValue text(const QString& s) {
    JetValue v;
    v.kind = JetValue::Kind::Text;
    v.text = s;
    return v;
}

JetValue number(qint64 n) {
    JetValue v;
    v.kind = JetValue::Kind::Integer;
    v.integer = n;
    return v;
}

struct Fixture {
    QString name;
    int pageSize;
};

class TableWriterTest : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("store.mdb"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(STERVAN_JET_FIXTURES "/") + GetParam().name, path_));
    }
    // One change of the table Stervan, committed.
    void change(const std::function<void(TableWriter&, ChangePages&)>& work) {
        PageChange pages(path_, GetParam().pageSize);
        ChangePages space(pages, path_);
        TableWriter writer(space, QStringLiteral("Stervan"));
        work(writer, space);
        pages.commit();
    }
    std::vector<TableRow> rows() {
        std::vector<TableRow> out;
        change([&](TableWriter& w, ChangePages&) { out = w.rows(); });
        return out;
    }
    // The rows as our reader reads them, the file held to the check first.
    std::vector<std::vector<JetValue>> read() {
        EXPECT_EQ(checkJetFile(path_), QStringList());
        JetRequest request;
        request.file = path_;
        request.tables = {{QStringLiteral("Stervan"),
                           {QStringLiteral("Index"), QStringLiteral("Name"), QStringLiteral("Path"),
                            QStringLiteral("District")}}};
        return readJetFile(request).tables.at(0).rows;
    }
    // The flags of row `pointer` names on its page.
    int flagsOf(quint32 pointer) {
        const QByteArray all = bytesOf(path_);
        const Format& f = GetParam().pageSize == 2048 ? kJet3 : kJet4;
        const QByteArray p = all.mid(qsizetype(pointer >> 8) * f.pageSize, f.pageSize);
        return get16(p, f.rowOffsetAt(int(pointer & 0xff))) & (kDeletedRow | kOverflowRow);
    }
    bool memo() const { return GetParam().name.contains(QLatin1String("memo")); }

    QTemporaryDir dir_;
    QString path_;
};

TEST_P(TableWriterTest, AGrownRowMovesAndIsStillFoundWhereItWas) {
    const std::vector<TableRow> before = rows();
    ASSERT_GT(before.size(), 20u);
    // Every path grown to the longest the field holds: the page cannot keep
    // them all, and the rows that do not fit move.
    const QString longPath = QString(255, QChar(0x00e9));
    change([&](TableWriter& w, ChangePages&) {
        for (const TableRow& r : before)
            w.update(r.pointer, {{QStringLiteral("Path"), text(longPath)}});
    });
    std::vector<quint32> moved;
    for (const TableRow& r : before) {
        const int flags = flagsOf(r.pointer);
        EXPECT_TRUE(flags == 0 || flags == kOverflowRow) << r.pointer;
        if (flags == kOverflowRow) moved.push_back(r.pointer);
    }
    if (!memo()) {
        ASSERT_FALSE(moved.empty());
    }
    const std::vector<std::vector<JetValue>> after = read();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i][0], before[i].values[0]);
        EXPECT_EQ(after[i][2], text(longPath));
    }
    // Where a moved row now stands is flagged as a moved row's new place.
    const std::vector<TableRow> now = rows();
    for (quint32 p : moved) {
        QByteArray page;
        change([&](TableWriter&, ChangePages& s) { page = s.page(p >> 8); });
        const std::vector<Slot> cells =
            pageSlots(GetParam().pageSize == 2048 ? kJet3 : kJet4, page, p >> 8);
        const quint32 target = get32(cells[p & 0xff].bytes, 0);
        EXPECT_EQ(flagsOf(target), kDeletedRow);
    }
    // A moved row changed again, then deleted: both its places go.
    if (moved.empty()) return;
    change([&](TableWriter& w, ChangePages&) {
        w.update(moved[0], {{QStringLiteral("Name"), text(QStringLiteral("Moved, renamed"))}});
    });
    bool found = false;
    for (const std::vector<JetValue>& r : read())
        found = found || r[1] == text(QStringLiteral("Moved, renamed"));
    EXPECT_TRUE(found);
    change([&](TableWriter& w, ChangePages&) { w.remove(moved[0]); });
    EXPECT_EQ(read().size(), before.size() - 1);
    EXPECT_EQ(flagsOf(moved[0]), kDeletedRow | kOverflowRow);
}

TEST_P(TableWriterTest, RowsAddedFillPagesWithRoomThenNewOnesInTheMaps) {
    const size_t count = rows().size();
    const qint64 length = bytesOf(path_).size();
    std::vector<quint32> added;
    change([&](TableWriter& w, ChangePages&) {
        for (int i = 0; i < 300; ++i) {
            added.push_back(
                w.add({{QStringLiteral("Index"), number(1000 + i)},
                       {QStringLiteral("Name"), text(QStringLiteral("Added %1").arg(i))},
                       {QStringLiteral("Path"),
                        text(QStringLiteral("VORLAK Catlog Files/a%1.cat").arg(i))}}));
        }
    });
    const std::vector<std::vector<JetValue>> after = read();
    ASSERT_EQ(after.size(), count + 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(after[count + size_t(i)][0], number(1000 + i));
        EXPECT_EQ(after[count + size_t(i)][3], JetValue{});
    }
    EXPECT_GT(bytesOf(path_).size(), length);
    // The pages taken are the table's and in use by the file's map.
    const quint32 last = added.back() >> 8;
    change([&](TableWriter& w, ChangePages& s) {
        const TableMaps maps = tableMaps(s, w.definition().page);
        const std::vector<quint32> used = mapPages(s, maps.used, QString());
        EXPECT_NE(std::find(used.begin(), used.end(), last), used.end());
        const std::vector<quint32> free = mapPages(s, kFileMapPointer, QString());
        EXPECT_EQ(std::find(free.begin(), free.end(), last), free.end());
    });
    // Rows deleted leave room that the next rows take: the file keeps its length.
    const qint64 grown = bytesOf(path_).size();
    change([&](TableWriter& w, ChangePages&) {
        for (int i = 0; i < 40; ++i) w.remove(added[size_t(i)]);
    });
    change([&](TableWriter& w, ChangePages&) {
        for (int i = 0; i < 30; ++i) w.add({{QStringLiteral("Index"), number(5000 + i)}});
    });
    EXPECT_EQ(bytesOf(path_).size(), grown);
    EXPECT_EQ(read().size(), count + 300 - 40 + 30);
}

TEST_P(TableWriterTest, ATableOutgrowsWhatItsInlineMapReaches) {
    // Rows of long texts until the table has more pages than its maps'
    // inline bits reach (1,024 pages of Jet 3, 512 of Jet 4): its map of
    // pages goes to pages of its own; its map of pages with room, which holds
    // only the last, moves its reach on.
    const size_t count = rows().size();
    const QString longText = QString(255, QChar(0x00e9));
    const qint64 pages = GetParam().pageSize == 2048 ? 1100 : 600;
    int added = 0;
    change([&](TableWriter& w, ChangePages& s) {
        while (s.pageCount() < pages) {
            w.add({{QStringLiteral("Index"), number(added++)},
                   {QStringLiteral("Name"), text(longText)},
                   {QStringLiteral("Path"), text(longText)}});
        }
        const TableMaps maps = tableMaps(s, w.definition().page);
        const auto kind = [&](quint32 map) {
            const std::vector<Slot> cells = pageSlots(s.format(), s.page(map >> 8), map >> 8);
            return uchar(cells[map & 0xff].bytes[0]);
        };
        EXPECT_EQ(kind(maps.used), usage::kReference);
        EXPECT_EQ(kind(maps.free), usage::kInline);
    });
    const std::vector<std::vector<JetValue>> after = read();
    ASSERT_EQ(after.size(), count + size_t(added));
    EXPECT_EQ(after.back()[0], number(added - 1));
    EXPECT_EQ(after.back()[1], text(longText));
}

// The same on stores whose paths are Memos.
class MemoWriterTest : public TableWriterTest {};

TEST_P(MemoWriterTest, MemosInEachFormReplacedAndFreed) {
    const std::vector<TableRow> before = rows();
    const QString inl = QStringLiteral("short.cat");
    const QString one = QString(1500, QChar(u'p'));
    const QString chained =
        QString(9000, QChar(0x0416)).left(GetParam().pageSize == 2048 ? 0 : 9000) +
        QString(9000, QChar(u'c'));
    change([&](TableWriter& w, ChangePages&) {
        w.update(before[0].pointer, {{QStringLiteral("Path"), text(inl)}});
        w.update(before[1].pointer, {{QStringLiteral("Path"), text(one)}});
        w.update(before[2].pointer, {{QStringLiteral("Path"), text(chained)}});
    });
    std::vector<std::vector<JetValue>> after = read();
    EXPECT_EQ(after[0][2], text(inl));
    EXPECT_EQ(after[1][2], text(one));
    EXPECT_EQ(after[2][2], text(chained));
    // Replaced by short values, the long ones' rows are freed, and written
    // again they take the same room: the file does not grow.
    const qint64 length = bytesOf(path_).size();
    change([&](TableWriter& w, ChangePages&) {
        w.update(before[2].pointer, {{QStringLiteral("Path"), text(inl)}});
        w.update(before[1].pointer, {{QStringLiteral("Path"), JetValue{}}});
        w.update(before[3].pointer, {{QStringLiteral("Path"), text(chained)}});
    });
    after = read();
    EXPECT_EQ(after[1][2], JetValue{});
    EXPECT_EQ(after[2][2], text(inl));
    EXPECT_EQ(after[3][2], text(chained));
    EXPECT_EQ(bytesOf(path_).size(), length);
    // A row deleted frees its value.
    change([&](TableWriter& w, ChangePages&) { w.remove(before[3].pointer); });
    change([&](TableWriter& w, ChangePages&) {
        w.update(before[4].pointer, {{QStringLiteral("Path"), text(chained)}});
    });
    EXPECT_EQ(bytesOf(path_).size(), length);
    EXPECT_EQ(read()[3][2], text(chained));
}

TEST_P(TableWriterTest, TheAutonumberGoesOnPastEveryNumberGiven) {
    // The file's Index made an autonumber (its column's flag, the
    // definition's last number 500).
    quint32 definition = 0;
    change([&](TableWriter& w, ChangePages&) { definition = w.definition().page; });
    {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const Format& fm = GetParam().pageSize == 2048 ? kJet3 : kJet4;
        QByteArray d = bytesOf(path_).mid(qsizetype(definition) * fm.pageSize, fm.pageSize);
        const qsizetype columns =
            fm.tdefIndexesStart + qsizetype(get32(d, fm.tdefRealIndexesAt)) * fm.realIndexSize;
        ASSERT_EQ(get16(d, columns + fm.columnNumberAt), 0);  // Index, the first
        d[columns + fm.columnFlagsAt] = char(uchar(d[columns + fm.columnFlagsAt]) | 0x04);
        put32(d, fm.tdefRowsAt + 4, 500);
        ASSERT_TRUE(f.seek(qint64(definition) * fm.pageSize));
        ASSERT_EQ(f.write(d), d.size());
    }
    const size_t count = rows().size();
    change([&](TableWriter& w, ChangePages&) {
        w.add({{QStringLiteral("Name"), text(QStringLiteral("first"))}});
        w.add({{
                   QStringLiteral("Name"),
                   text(QStringLiteral("given")),
               },
               {QStringLiteral("Index"), number(900)}});
        w.add({{QStringLiteral("Name"), text(QStringLiteral("next"))}});
    });
    const std::vector<std::vector<JetValue>> after = read();
    ASSERT_EQ(after.size(), count + 3);
    EXPECT_EQ(after[count][0], number(501));
    EXPECT_EQ(after[count + 1][0], number(900));
    EXPECT_EQ(after[count + 2][0], number(901));
}

TEST_P(TableWriterTest, RefusalsNameTheCauseAndWriteNothing) {
    const std::vector<TableRow> before = rows();
    const QByteArray original = bytesOf(path_);
    JetValue real;
    real.kind = JetValue::Kind::Real;
    real.real = 1.5;
    struct Case {
        const char* what;
        RowValues values;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"too long", {{QStringLiteral("Name"), text(QString(256, u'n'))}}, "256 characters long"},
        {"no such field",
         {{QStringLiteral("Colour"), text(QStringLiteral("red"))}},
         "no field Colour"},
        {"wrong kind", {{QStringLiteral("District"), real}}, "not a value a field of type"},
        {"out of range", {{QStringLiteral("District"), number(70000)}}, "lies outside"},
        {"no code page byte",
         {{QStringLiteral("Name"), text(QStringLiteral("日本"))}},
         "code page"},
    };
    for (const Case& c : cases) {
        if (GetParam().pageSize == 4096 && QByteArray(c.what) == "no code page byte") continue;
        SCOPED_TRACE(c.what);
        for (int kind = 0; kind < 2; ++kind) {
            try {
                change([&](TableWriter& w, ChangePages&) {
                    if (kind == 0) {
                        w.update(before[0].pointer, c.values);
                    } else {
                        w.add(c.values);
                    }
                });
                ADD_FAILURE() << "not refused";
            } catch (const JetError& e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.says)))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QLatin1String("table Stervan")))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QLatin1String("store.mdb")))
                    << e.message().toStdString();
            }
            EXPECT_EQ(bytesOf(path_), original);
        }
    }
    // A row that is not there.
    EXPECT_THROW(change([&](TableWriter& w, ChangePages&) { w.update(0x7fff00, {}); }), JetError);
    change([&](TableWriter& w, ChangePages&) { w.remove(before[0].pointer); });
    EXPECT_THROW(change([&](TableWriter& w, ChangePages&) { w.remove(before[0].pointer); }),
                 JetError);
}

// The stores another engine made, with a primary key on Index and indexes
// on Name and District: every kind of change keeps every index whole (the
// check holds each entry to its row, in order, each live row once), and a
// key the primary key holds already is refused with nothing written.
class IndexedStoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Stervan.mdb"));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(STERVAN_JET_INDEXED_STORES "/") + QLatin1String(GetParam()), path_));
    }
    void change(const std::function<void(TableWriter&)>& work) {
        PageChange pages(path_, 4096);
        ChangePages space(pages, path_);
        TableWriter writer(space, QStringLiteral("Stervan"));
        work(writer);
        pages.commit();
    }
    // The rows by Index, as our reader reads them, the file checked first.
    std::map<qint64, std::vector<JetValue>> read() {
        EXPECT_EQ(checkJetFile(path_), QStringList());
        JetRequest request;
        request.file = path_;
        request.tables = {{QStringLiteral("Stervan"),
                           {QStringLiteral("Index"), QStringLiteral("Name"), QStringLiteral("Path"),
                            QStringLiteral("District")}}};
        const JetContents contents = readJetFile(request);
        std::map<qint64, std::vector<JetValue>> out;
        for (const auto& row : contents.tables.at(0).rows) out[row[0].integer] = row;
        return out;
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_P(IndexedStoreTest, EveryIndexIsKeptThroughAddsUpdatesAndDeletes) {
    std::map<qint64, std::vector<JetValue>> model = read();
    ASSERT_GT(model.size(), 100u);
    const qint64 next = model.rbegin()->first + 1;
    std::vector<TableRow> rows;
    change([&](TableWriter& w) { rows = w.rows(); });
    const QStringList names = {QStringLiteral("Zürich"), QStringLiteral("Москва"),
                               QStringLiteral("東京"),   QStringLiteral("apple"),
                               QStringLiteral("Apple"),  QString()};
    change([&](TableWriter& w) {
        // New rows, some with a name the index already holds.
        for (qint64 i = 0; i < 400; ++i) {
            const QString name = names[int(i % names.size())] + QString::number(i % 37);
            w.add({{QStringLiteral("Index"), number(next + i)},
                   {QStringLiteral("Name"), text(name)},
                   {QStringLiteral("Path"), text(QStringLiteral("C:\\new\\%1.cat").arg(i))},
                   {QStringLiteral("District"), number(i % 4)}});
            model[next + i] = {number(next + i), text(name),
                               text(QStringLiteral("C:\\new\\%1.cat").arg(i)), number(i % 4)};
        }
        // Old rows renamed and moved to another group (two keys changed), or
        // given a longer path (the row may move), or deleted.
        for (size_t i = 0; i < rows.size(); i += 3) {
            const qint64 index = rows[i].values[0].integer;
            const std::vector<JetValue> was = model.at(index);
            if (i % 2 == 0) {
                const JetValue name = text(QStringLiteral("Renamed %1").arg(rows.size() - i));
                w.update(rows[i].pointer,
                         {{QStringLiteral("Name"), name}, {QStringLiteral("District"), number(7)}});
                model[index][1] = name;
                model[index][3] = number(7);
            } else if (i % 5 == 0) {
                w.remove(rows[i].pointer);
                model.erase(index);
            } else {
                const JetValue path = text(QString(200, QChar(u'p')));
                w.update(rows[i].pointer, {{QStringLiteral("Path"), path}});
                model[index][2] = path;
            }
        }
    });
    EXPECT_EQ(read(), model);

    // The primary key refuses a second row of an Index it holds.
    const QByteArray before = bytesOf(path_);
    try {
        change([&](TableWriter& w) {
            w.add({{QStringLiteral("Index"), number(next)},
                   {QStringLiteral("Name"), text(QStringLiteral("Twin"))}});
        });
        ADD_FAILURE() << "a second row of one key was written";
    } catch (const JetError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("unique index")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("Stervan.mdb")))
            << e.message().toStdString();
    }
    EXPECT_EQ(bytesOf(path_), before);
}

INSTANTIATE_TEST_SUITE_P(Stores, IndexedStoreTest,
                         ::testing::Values("v2000-memo.mdb", "v2000-text.mdb", "v2003-memo.mdb",
                                           "v2003-text-general.mdb"),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param)
                                 .section(u'.', 0, 0)
                                 .replace(u'-', u'_')
                                 .toStdString();
                         });

const auto fixtureName = [](const auto& info) {
    return info.param.name.section(u'.', 0, 0).toStdString();
};

INSTANTIATE_TEST_SUITE_P(Memos, MemoWriterTest,
                         ::testing::Values(Fixture{QStringLiteral("store4memo.mdb"), 4096},
                                           Fixture{QStringLiteral("default3memo.mdb"), 2048}),
                         fixtureName);

INSTANTIATE_TEST_SUITE_P(Files, TableWriterTest,
                         ::testing::Values(Fixture{QStringLiteral("store4.mdb"), 4096},
                                           Fixture{QStringLiteral("default3.mdb"), 2048},
                                           Fixture{QStringLiteral("store4memo.mdb"), 4096},
                                           Fixture{QStringLiteral("default3memo.mdb"), 2048}),
                         fixtureName);

}  // namespace

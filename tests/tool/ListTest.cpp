#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

#include "ToolFixture.h"
#include "platform/DBEngine.h"
#include "platform/Database.h"
#include "platform/Recordset.h"
#include "store/Queries.h"

namespace stervan {
namespace {

// Groups in ID order Cars (3), Trucks (7), Empty (9): positions 0, 1, 2. Models
// listed by name without regard to letter case; three rows belong to no group.
class ListTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        store_ = makeStore({{{7, "Trucks"}, {3, "Cars"}, {9, "Empty"}},
                            {{1, "beta", "/c/b.cat", 0},
                             {2, "Alpha", Value(), 0},
                             {3, "Hauler", "/t/h, \"big\".cat", 1},
                             {4, "Lost", "/l.cat", 3},
                             {5, "Minus", Value(), -1},
                             {6, "Nowhere", "/n.cat", Value()}}});
    }
    QString store_;
};

TEST_F(ListTest, CsvListsGroupsInPositionOrderAndStrayRowsLast) {
    const ToolRun run = runTool({"list", store_, "--csv"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "group_position,group,model_position,model,path\n"
              "0,Cars,0,Alpha,\n"
              "0,Cars,1,beta,/c/b.cat\n"
              "1,Trucks,0,Hauler,\"/t/h, \"\"big\"\".cat\"\n"
              "2,Empty,,,\n"
              "3,(no group),,Lost,/l.cat\n"
              "-1,(no group),,Minus,\n"
              ",(no group),,Nowhere,/n.cat\n");
    EXPECT_TRUE(run.err.isEmpty());
}

TEST_F(ListTest, TableIsAlignedWithNullsEmpty) {
    const ToolRun run = runTool({"list", store_});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "GROUP#  GROUP       MODEL#  MODEL    PATH\n"
              "0       Cars        0       Alpha\n"
              "0       Cars        1       beta     /c/b.cat\n"
              "1       Trucks      0       Hauler   /t/h, \"big\".cat\n"
              "2       Empty\n"
              "3       (no group)          Lost     /l.cat\n"
              "-1      (no group)          Minus\n"
              "        (no group)          Nowhere  /n.cat\n");
}

// A column is padded to a few dozen display cells at most: a longer name is
// written whole with the rest of its row after it, so one long name among
// many groups does not make every line as long.
TEST_F(ListTest, TableOutputGrowsWithTheDataNotWithItsLongestNameTimesItsLines) {
    testing::StoreSpec spec;
    const int groups = 2000;
    for (int g = 0; g < groups; ++g) spec.groups.push_back({g + 1, QStringLiteral("G%1").arg(g)});
    const QString longName(100000, u'x');
    spec.models = {{1, longName, "/l.cat", 0}, {2, "short", "/s.cat", 0}};
    const QString big = makeStore(spec, "Big.mdb");
    const ToolRun run = runTool({"list", big});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The data: the long name once, and a few dozen characters a group.
    EXPECT_LT(run.out.size(), longName.size() + qsizetype(groups) * 120) << run.out.size();
    const QStringList lines = run.out.split(u'\n');
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[1], "0       G0     0       short                                     /s.cat");
    EXPECT_TRUE(lines[2] == "0       G0     1       " + longName + "  /l.cat")
        << lines[2].left(80).toStdString();
}

TEST_F(ListTest, TableColumnsCountDisplayCellsAWideCharacterTwo) {
    const QString store = makeStore({{{1, "Cars"}},
                                     {{1, QString::fromUtf8("\u65e5\u672c\u8eca"), "/j.cat", 0},
                                      {2, "abcdef", "/a.cat", 0},
                                      {3, QString::fromUtf8("e\u0301t\u00e9"), "/e.cat", 0}}},
                                    "Wide.mdb");
    const ToolRun run = runTool({"list", store});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Three wide characters take six cells, as "abcdef" does; a combining
    // accent takes none.
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QString::fromUtf8("0       Cars   0       abcdef  /a.cat"));
    EXPECT_EQ(lines[2], QString::fromUtf8("0       Cars   1       e\u0301t\u00e9     /e.cat"));
    EXPECT_EQ(lines[3], QString::fromUtf8("0       Cars   2       \u65e5\u672c\u8eca  /j.cat"));
}

// A stored name or path holding control characters cannot drive the
// terminal nor break the table's lines: the table shows them escaped, CSV
// and JSON give them as stored.
TEST_F(ListTest, ControlCharactersAreEscapedInTheTableOnly) {
    const QString store =
        makeStore({{{1, "Bell\a"}}, {{1, "Clear\x1b[2J", "/a\nb.cat\t", 0}}}, "control.mdb");
    ToolRun run = runTool({"list", store});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "GROUP#  GROUP     MODEL#  MODEL         PATH\n"
              "0       Bell\\x07  0       Clear\\x1B[2J  /a\\x0Ab.cat\\x09\n");
    run = runTool({"list", store, "--csv"});
    EXPECT_TRUE(run.out.contains("0,Bell\a,0,Clear\x1b[2J,\"/a\nb.cat\t\"\n"))
        << run.out.toStdString();
    run = runTool({"list", store, "--json"});
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(json.size(), 1) << run.out.toStdString();
    EXPECT_EQ(json[0].toObject()["model"].toString(), "Clear\x1b[2J");
}

TEST_F(ListTest, JsonGivesNullsAndMarksStrayRows) {
    const ToolRun run = runTool({"list", store_, "--json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), 7);

    const QJsonObject alpha = rows[0].toObject();
    EXPECT_EQ(alpha["group_position"].toInt(-9), 0);
    EXPECT_EQ(alpha["group"].toString(), "Cars");
    EXPECT_EQ(alpha["model_position"].toInt(-9), 0);
    EXPECT_EQ(alpha["model"].toString(), "Alpha");
    EXPECT_TRUE(alpha["path"].isNull());
    EXPECT_TRUE(alpha["in_group"].toBool(false));

    EXPECT_EQ(rows[2].toObject()["path"].toString(), "/t/h, \"big\".cat");

    const QJsonObject empty = rows[3].toObject();
    EXPECT_EQ(empty["group"].toString(), "Empty");
    EXPECT_TRUE(empty["model_position"].isNull());
    EXPECT_TRUE(empty["model"].isNull());

    const QJsonObject lost = rows[4].toObject();
    EXPECT_EQ(lost["group_position"].toInt(-9), 3);
    EXPECT_TRUE(lost["group"].isNull());
    EXPECT_EQ(lost["model"].toString(), "Lost");
    EXPECT_FALSE(lost["in_group"].toBool(true));
    EXPECT_TRUE(rows[6].toObject()["group_position"].isNull());
}

TEST_F(ListTest, MissingOrBrokenStoreIsAFailureNamingTheFile) {
    const QString notADatabase = path("Broken.mdb");
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, only some text that fills the first page of it");
    }
    for (const QString& file : {path("Missing.mdb"), notADatabase}) {
        const ToolRun run = runTool({"list", file});
        EXPECT_EQ(run.status, 2) << file.toStdString();
        EXPECT_TRUE(run.err.contains(QFileInfo(file).fileName())) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// A store whose District field has no declared type, as another program may
// have made it: a real number stays a real number there, and text stays text.
// Every group lists exactly the rows the editor's models query finds for it,
// in its order; every other row is listed once, as a row of no group.
TEST_F(ListTest, EveryGroupListsExactlyWhatItsModelsQueryFinds) {
    const QString file = makeStore({{{1, "Zero"}, {2, "One"}, {3, "Two"}}, {}}, "Typeless.mdb");
    testing::execSql(
        file,
        "DROP TABLE Stervan; "
        "CREATE TABLE Stervan (\"Index\" INTEGER, Name TEXT COLLATE NOCASE, Path TEXT, District); "
        "CREATE INDEX StervanDistrictName ON Stervan (District, Name); "
        "INSERT INTO Stervan VALUES "
        "(1, 'int zero', '/a', 0), (2, 'real zero', '/b', 0.0), (3, 'Real one', '/c', 1.0), "
        "(4, 'half', '/d', 0.5), (5, 'text zero', '/e', '0'), (6, 'spaced one', '/f', ' 1'), "
        "(7, 'null', '/g', NULL), (8, 'minus zero', '/h', -0.0), (9, 'huge', '/i', 1e300), "
        "(10, 'blob', '/j', X'01'), (11, 'beta', '/k', 0), (12, 'Alpha', '/l', 0.0), "
        "(13, 'past', '/m', 3), (14, 'alpha', '/n', 0)");

    const auto db = DBEngine::instance().OpenDatabase(file, false, true, QString());
    QStringList expected{"group_position,group,model_position,model,path"};
    std::set<qint64> found;
    const QStringList groupNames{"Zero", "One", "Two"};
    for (int g = 0; g < 3; ++g) {
        const auto rs = db->OpenRecordset(store::modelsQuery(qint16(g)));
        int m = 0;
        for (; !rs->Eof(); rs->MoveNext(), ++m) {
            EXPECT_TRUE(found.insert(rs->rowId()).second) << "a row found by two groups";
            expected << QStringLiteral("%1,%2,%3,%4,%5")
                            .arg(g)
                            .arg(groupNames[g])
                            .arg(m)
                            .arg(rs->Fields(QStringLiteral("Name")).value().toText(),
                                 rs->Fields(QStringLiteral("Path")).value().toText());
        }
        if (m == 0) expected << QStringLiteral("%1,%2,,,").arg(g).arg(groupNames[g]);
    }
    for (const auto rs = db->OpenRecordset(QString::fromLatin1(store::kWholeTableQuery));
         !rs->Eof(); rs->MoveNext()) {
        if (found.count(rs->rowId()) > 0) continue;
        expected << QStringLiteral("%1,(no group),,%2,%3")
                        .arg(rs->Fields(QStringLiteral("District")).value().toText(),
                             rs->Fields(QStringLiteral("Name")).value().toText(),
                             rs->Fields(QStringLiteral("Path")).value().toText());
    }
    db->Close();
    // The cases it is about, spelled out: the reals of a whole number in
    // their group, in name order; text and other values in no group.
    EXPECT_TRUE(expected.contains("0,Zero,0,Alpha,/l")) << expected.join('\n').toStdString();
    EXPECT_TRUE(expected.contains("0,Zero,1,alpha,/n")) << expected.join('\n').toStdString();
    EXPECT_TRUE(expected.contains("0,(no group),,text zero,/e"))
        << expected.join('\n').toStdString();
    EXPECT_TRUE(expected.contains("0.5,(no group),,half,/d")) << expected.join('\n').toStdString();

    const ToolRun run = runTool({"list", file, "--csv"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected.join(u'\n') + u'\n');
}

// A BLOB, and text that is not valid UTF-8, show in every form of the listing
// as the editor shows them: the text the engine gives the window.
TEST_F(ListTest, BlobsAndForeignTextShowAsTheEditorShowsThem) {
    const QString file = makeStore({{{1, "Cars"}}, {}}, "Bytes.mdb");
    testing::execSql(file,
                     "INSERT INTO Stervan VALUES "
                     "(1, CAST('blob name' AS BLOB), CAST('/blob/path.cat' AS BLOB), 0), "
                     "(2, CAST(X'436166E9' AS TEXT), CAST(X'2F6361E9' AS BLOB), 0)");
    std::vector<QStringList> shown;  // name, path of each row as the editor reads them
    {
        const auto db = DBEngine::instance().OpenDatabase(file, false, true, QString());
        for (const auto rs = db->OpenRecordset(store::modelsQuery(0)); !rs->Eof(); rs->MoveNext()) {
            shown.push_back({rs->Fields(QStringLiteral("name")).value().toText(),
                             rs->Fields(QStringLiteral("Path")).value().toText()});
        }
    }
    ASSERT_EQ(shown.size(), 2u);
    // Text sorts before a BLOB; text that is not UTF-8 reads as Windows-1252.
    EXPECT_EQ(shown[0][0], QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(shown[1], (QStringList{"blob name", "/blob/path.cat"}));

    const ToolRun json = runTool({"list", file, "--json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2);
    const ToolRun csv = runTool({"list", file, "--csv"});
    const QStringList csvLines = csv.out.split(u'\n');
    const ToolRun table = runTool({"list", file});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject row = rows[i].toObject();
        EXPECT_EQ(row["model"].toString(), shown[size_t(i)][0]);
        EXPECT_EQ(row["path"].toString(), shown[size_t(i)][1]);
        EXPECT_EQ(
            csvLines[i + 1],
            QStringLiteral("0,Cars,%1,%2,%3").arg(i).arg(shown[size_t(i)][0], shown[size_t(i)][1]));
        EXPECT_TRUE(table.out.contains(shown[size_t(i)][1])) << table.out.toStdString();
    }
}

}  // namespace
}  // namespace stervan

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ToolFixture.h"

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

}  // namespace
}  // namespace stervan

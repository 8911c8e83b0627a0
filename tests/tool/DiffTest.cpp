#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ToolFixture.h"
#include "store/BackupCopy.h"

namespace stervan {
namespace {

using testing::ModelRow;

// A suite whose default copy is made as the editor's close makes it, then
// changed through the tool.
class DiffTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        app_ = QDir::toNativeSeparators(path("app"));
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}},
                            {{1, "Estate", "/e.cat", 0},
                             {2, "Coupe", "/c.cat", 0},
                             {3, "Rig", "/r.cat", 1},
                             {4, "Stray", "/s.cat", 9}}},
                           QStringLiteral("app/Stervan.mdb"));
        ASSERT_TRUE(QDir().mkpath(path("app/Default")));
        store::backupCopy(store_, path("app/Default/Default.mdb"));
    }
    QString app_;
    QString store_;
};

TEST_F(DiffTest, ListsWhatChangedSinceTheCloseAndRevertTakesAPathBack) {
    ToolRun run = runTool({"diff", app_});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "0 model(s) changed since the last close\n");

    // A whole path on every platform, stored as it is.
    const QString e2 = QDir::toNativeSeparators(path("e2.cat"));
    ASSERT_EQ(runTool({"set-path", store_, "Cars", "Estate", e2, "--no-check"}).status, 0);
    ASSERT_EQ(runTool({"remove-model", store_, "Trucks", "Rig"}).status, 0);
    ASSERT_EQ(runTool({"add-model", store_, "Cars", "Added", "/a.cat"}).status, 0);
    testing::execSql(store_, "update Stervan set District = 1 where Name = 'Coupe'");

    run = runTool({"diff", app_, "--csv"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "change,group_position,group,model,old_path,new_path\n"
              "added,0,Cars,Added,,/a.cat\n"
              "changed,0,Cars,Estate,/e.cat," +
                  e2 +
                  "\n"
                  "changed,1,Trucks,Coupe,/c.cat,/c.cat\n"
                  "removed,1,Trucks,Rig,/r.cat,\n");
    run = runTool({"diff", app_, "--json"});
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(json.size(), 4) << run.out.toStdString();
    EXPECT_TRUE(json[0].toObject()["old_path"].isNull());
    EXPECT_EQ(json[3].toObject()["change"].toString(), "removed");
    EXPECT_EQ(json[3].toObject()["group_position"].toInt(), 1);

    run = runTool({"revert", app_, "Cars", "Estate", "--csv"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "group_position,group,model,old_path,new_path\n0,Cars,Estate," + e2 + ",/e.cat\n");
    EXPECT_EQ(testing::readModels(store_)[0], (ModelRow{1, "Estate", "/e.cat", 0}));

    // Added since the close: nothing to take back.
    const QByteArray before = testing::fileBytes(store_);
    run = runTool({"revert", app_, "Cars", "Added"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("is not in the default copy")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);

    run = runTool({"diff", app_});
    EXPECT_TRUE(run.out.endsWith("3 model(s) changed since the last close\n"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Estate")) << run.out.toStdString();
}

TEST_F(DiffTest, AMissingDefaultCopyIsToldByName) {
    ASSERT_TRUE(QFile::remove(path("app/Default/Default.mdb")));
    const ToolRun run = runTool({"diff", app_});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("Default.mdb")) << run.err.toStdString();
}

}  // namespace
}  // namespace stervan

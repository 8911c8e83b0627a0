/*
 * Checks the diff and revert commands against a real store and the default copy taken from it. The
 * fixture builds a suite folder with a store, copies it to Default/Default.mdb, and each test then
 * changes the store, or the copy, before running the tool and comparing its output, exit status
 * and the stored rows. Exit status tells the outcomes of diff apart: 0 for no change, 1 for
 * changes listed, 2 for a refusal.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ToolFixture.h"
#include "store/BackupCopy.h"

namespace stervan {
namespace {

using testing::ModelRow;

const char kHeader[] =
    "change,group_position,group,model,old_path,new_path,old_group_position,old_group,old_model\n";

// A suite whose default copy is made as the editor's close makes it, then
// changed through the tool.
class DiffTest : public ToolTest {
protected:
    // The store has to be complete before it is copied, since the copy is the earlier state every
    // later edit is measured against. A model's last number is its group's position, counted from
    // 0: Rig with 1 is in Trucks. Stray's 9 matches neither group, which gives the tests a model
    // that diff lists under "(no group)".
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
    EXPECT_EQ(run.out, "0 model(s) and 0 group(s) changed since the last close\n");

    // A whole path on every platform, stored as it is.
    const QString e2 = QDir::toNativeSeparators(path("e2.cat"));
    ASSERT_EQ(runTool({"set-path", store_, "Cars", "Estate", e2, "--no-check"}).status, 0);
    ASSERT_EQ(runTool({"remove-model", store_, "Trucks", "Rig"}).status, 0);
    ASSERT_EQ(runTool({"add-model", store_, "Cars", "Added", "/a.cat"}).status, 0);
    // Moves Coupe from Cars (0) to Trucks (1) by changing its group position alone; row and name
    // stay, so diff must call it changed, not removed and added.
    testing::execSql(store_, "update Stervan set District = 1 where Name = 'Coupe'");

    run = runTool({"diff", app_, "--csv"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // The old_group columns are filled only for a model that moved, and old_model only for one
    // that was renamed. Coupe therefore shows the same path twice and then 0,Cars, while Estate,
    // with just a new path, ends in three empty fields.
    EXPECT_EQ(run.out, QString(kHeader) +
                           "added,0,Cars,Added,,/a.cat,,,\n"
                           "changed,0,Cars,Estate,/e.cat," +
                           e2 +
                           ",,,\n"
                           "changed,1,Trucks,Coupe,/c.cat,/c.cat,0,Cars,\n"
                           "removed,1,Trucks,Rig,/r.cat,,,,\n");
    run = runTool({"diff", app_, "--json"});
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(json.size(), 4) << run.out.toStdString();
    // JSON tells a missing old path apart as null, where the CSV has an empty field.
    EXPECT_TRUE(json[0].toObject()["old_path"].isNull());
    EXPECT_EQ(json[3].toObject()["change"].toString(), "removed");
    // toInt() gives 0 for a JSON string, so getting 1 also proves that the position is written as
    // a number.
    EXPECT_EQ(json[3].toObject()["group_position"].toInt(), 1);

    run = runTool({"revert", app_, "Cars", "Estate", "--csv"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // For revert, old_path is the path being replaced and new_path the one taken from the copy, so
    // the edited path comes first and /e.cat last.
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
    // Of the four changes, Added, Coupe and Rig remain; only Estate was taken back.
    EXPECT_TRUE(run.out.endsWith("3 model(s) and 0 group(s) changed since the last close\n"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Estate")) << run.out.toStdString();
}

// A change made after the close, what diff then says of it (its CSV lines
// after the header) and what a revert of one model then does.
struct DiffCase {
    const char* name;
    std::vector<std::vector<const char*>> steps;  // tool words after the store; "sql" runs SQL
    const char* listed;
    std::vector<const char*> revert;  // GROUP MODEL, or none
    // Also decides where revertSaid is looked for: in the output when the command succeeds, in the
    // messages when it fails.
    int revertStatus;
    const char* revertSaid;      // part of its output or its messages
    std::vector<ModelRow> rows;  // the store's rows at the end (none: not judged)
};
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

// The fixture is built anew for each case, so the steps of one case never show in the diff of
// another.
class DiffCaseTest : public DiffTest, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(DiffCaseTest, SaysWhatChangedAndRevertsOnlyTheSameModel) {
    const DiffCase& c = GetParam();
    for (const auto& step : c.steps) {
        // Compares the text; == on the two char pointers would compare addresses.
        if (QLatin1String(step[0]) == QLatin1String("sql")) {
            testing::execSql(store_, step[1]);
            continue;
        }
        // The store goes in after the command's name: {"rename-group", "Trucks", "Lorries"} runs
        // as rename-group STORE Trucks Lorries.
        QStringList words{QString::fromUtf8(step[0]), store_};
        for (size_t i = 1; i < step.size(); ++i) words << QString::fromUtf8(step[i]);
        const ToolRun run = runTool(words);
        // Stops the case here, as a step that failed would leave the later diff judging a store
        // that was never changed.
        ASSERT_EQ(run.status, 0) << words.join(' ').toStdString() << run.err.toStdString();
    }
    // The store itself names the suite as well as its folder.
    for (const QString& word : {app_, store_}) {
        // Both forms are tried before the revert, which may change the store and with it the
        // listing.
        const ToolRun run = runTool({"diff", word, "--csv"});
        EXPECT_EQ(run.out, QString(kHeader) + QString::fromUtf8(c.listed)) << run.err.toStdString();
    }
    // Has to come before the next line, which reads the first two words of the list.
    if (c.revert.empty()) return;
    const ToolRun run = runTool({"revert", app_, c.revert[0], c.revert[1]});
    EXPECT_EQ(run.status, c.revertStatus) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE((run.status == 0 ? run.out : run.err).contains(QString::fromUtf8(c.revertSaid)))
        << run.out.toStdString() << run.err.toStdString();
    if (!c.rows.empty()) {
        EXPECT_EQ(testing::readModels(store_), c.rows);
    }
}

// Together the cases fix when a row still counts as the same model: its rowid and Index must match
// the copy's, and its name or its group may change, but not both. Renaming Estate is one change;
// renaming and moving Rig is an addition and a removal, and so is a row on rowid 3 whose Index is
// 99. Renaming Trucks lists the group alone, not Rig in it, because models refer to a group's
// position. Rig taken back keeps its number 3 but is expected after Stray.
INSTANTIATE_TEST_SUITE_P(
    Changes, DiffCaseTest,
    ::testing::Values(
        DiffCase{"GroupRenamed",
                 {{"rename-group", "Trucks", "Lorries"}},
                 "group renamed,1,Lorries,,,,1,Trucks,\n",
                 {},
                 0,
                 "",
                 {}},
        DiffCase{
            "GroupAdded", {{"add-group", "Buses"}}, "group added,2,Buses,,,,,,\n", {}, 0, "", {}},
        DiffCase{"ModelRenamed",
                 {{"rename-model", "Cars", "Estate", "Wagon"}},
                 "changed,0,Cars,Wagon,/e.cat,/e.cat,,,Estate\n",
                 {},
                 0,
                 "",
                 {}},
        // The new model takes the removed one's rowid and Index.
        DiffCase{"RowidTakenByANewModel",
                 {{"sql", "delete from Stervan where Name = 'Stray'"},
                  {"add-model", "Trucks", "Zeta", "/z.cat"}},
                 "added,1,Trucks,Zeta,,/z.cat,,,\nremoved,9,(no group),Stray,/s.cat,,,,\n",
                 {"Trucks", "Zeta"},
                 2,
                 "is not in the default copy",
                 {}},
        // Another row on the removed one's rowid, of the same group and name
        // but another Index: a new model, listed before the removed one.
        DiffCase{"ANewRowOfTheSameNameOnTheRowid",
                 {{"sql",
                   "delete from Stervan where Name = 'Rig';"
                   "insert into Stervan (rowid, \"Index\", Name, Path, District) "
                   "values (3, 99, 'rig', '/r2.cat', 1)"}},
                 "added,1,Trucks,rig,,/r2.cat,,,\nremoved,1,Trucks,Rig,/r.cat,,,,\n",
                 {},
                 0,
                 "",
                 {}},
        DiffCase{"RenamedAndMovedIsANewModel",
                 {{"sql", "update Stervan set Name = 'Van', District = 0 where Name = 'Rig'"}},
                 "added,0,Cars,Van,,/r.cat,,,\nremoved,1,Trucks,Rig,/r.cat,,,,\n",
                 {"Cars", "Van"},
                 2,
                 "is not in the default copy",
                 {}},
        DiffCase{"RemovedModelTakenBack",
                 {{"remove-model", "Trucks", "Rig"}},
                 "removed,1,Trucks,Rig,/r.cat,,,,\n",
                 {"Trucks", "Rig"},
                 0,
                 "Took \"Rig\" back into group 1 \"Trucks\"",
                 {{1, "Estate", "/e.cat", 0},
                  {2, "Coupe", "/c.cat", 0},
                  {4, "Stray", "/s.cat", 9},
                  {3, "Rig", "/r.cat", 1}}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

// Here revert is given the store instead of the suite folder. Status 0 from diff shows that the
// restored row is matched with its row in the copy, not listed as an addition beside a removal.
TEST_F(DiffTest, ATakenBackModelIsNoChangeAnyMore) {
    ASSERT_EQ(runTool({"remove-model", store_, "Trucks", "Rig"}).status, 0);
    ASSERT_EQ(runTool({"revert", store_, "Trucks", "Rig"}).status, 0);
    const ToolRun run = runTool({"diff", app_});
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
}

// Another suite's default copy: its rows are no earlier state of these.
TEST_F(DiffTest, AnotherSuitesDefaultCopyIsRefused) {
    // This store also has an Estate in its first group, so a match on model name and group
    // position alone would let revert bring in /other/Van2.cat.
    const QString other = makeStore({{{1, "Vans"}}, {{1, "Estate", "/other/Van2.cat", 0}}},
                                    QStringLiteral("other.mdb"));
    ASSERT_TRUE(QFile::remove(path("app/Default/Default.mdb")));
    store::backupCopy(other, path("app/Default/Default.mdb"));
    const QByteArray before = testing::fileBytes(store_);
    for (const QStringList& words :
         {QStringList{"diff", app_}, {"revert", app_, "Cars", "Estate"}}) {
        const ToolRun run = runTool(words);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("is not a copy of")) << run.err.toStdString();
    }
    // Neither command may have written to the store before refusing.
    EXPECT_EQ(testing::fileBytes(store_), before);
}

TEST_F(DiffTest, AMissingDefaultCopyIsToldByName) {
    // Only the file goes; the Default folder stays. Status 2 keeps a comparison that could not be
    // made apart from one that found changes.
    ASSERT_TRUE(QFile::remove(path("app/Default/Default.mdb")));
    const ToolRun run = runTool({"diff", app_});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("Default.mdb")) << run.err.toStdString();
}

}  // namespace
}  // namespace stervan

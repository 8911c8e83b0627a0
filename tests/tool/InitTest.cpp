#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ToolFixture.h"

namespace stervan {
namespace {

using testing::GroupRow;
using testing::ModelRow;

class InitTest : public ToolTest {};

TEST_F(InitTest, MakesAStoreTheEditorsQueriesRead) {
    const QString file = path("Stervan.mdb");
    const ToolRun run = runTool({"init", file, "--groups", " Cars, Trucks ,Vans"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty());

    EXPECT_EQ(testing::readGroups(file),
              (std::vector<GroupRow>{{1, "Cars"}, {2, "Trucks"}, {3, "Vans"}}));
    EXPECT_TRUE(testing::readModels(file).empty());
    EXPECT_EQ(testing::readFlags(file), std::vector<Value>{Value(0)});
    EXPECT_EQ(testing::integrityCheck(file), "ok");

    // The engine opens it and the groups come in the order given.
    const ToolRun list = runTool({"list", file, "--csv"});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out,
              "group_position,group,model_position,model,path\n"
              "0,Cars,,,\n"
              "1,Trucks,,,\n"
              "2,Vans,,,\n");
}

TEST_F(InitTest, WithoutGroupsMakesAnEmptyCategory) {
    const QString file = path("Stervan.mdb");
    ASSERT_EQ(runTool({"init", file}).status, 0);
    EXPECT_TRUE(testing::readGroups(file).empty());
    EXPECT_EQ(testing::readFlags(file), std::vector<Value>{Value(0)});
}

// Each refusal: exit status 2, a message naming the cause, and the file system
// as it was.
struct Refusal {
    const char* name;
    const char* target;    // relative to the test folder
    const char* groups;    // nullptr: no --groups
    const char* existing;  // "file", "empty", "folder" or "" (nothing there)
    const char* messagePart;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class InitRefusalTest : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InitRefusalTest, LeavesEverythingAsItWas) {
    const Refusal& r = GetParam();
    const QString target = path(QString::fromUtf8(r.target));
    QByteArray before;
    const QString existing = QString::fromUtf8(r.existing);
    if (existing == "file") {
        testing::buildStore(target, {{{5, "Old"}}, {{1, "m", "/p", 0}}});
        before = testing::fileBytes(target);
    } else if (existing == "empty") {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else if (existing == "folder") {
        ASSERT_TRUE(QDir().mkdir(target));
    }

    QStringList args{"init", target};
    if (r.groups) args << "--groups" << QString::fromUtf8(r.groups);
    const ToolRun run = runTool(args);

    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(r.messagePart))) << run.err.toStdString();
    if (existing == "file") {
        EXPECT_EQ(testing::fileBytes(target), before);
    } else if (existing == "empty") {
        EXPECT_EQ(QFileInfo(target).size(), 0);
    } else if (existing == "folder") {
        EXPECT_TRUE(QFileInfo(target).isDir());
    } else {
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // Nothing else was left behind either.
    EXPECT_FALSE(QFileInfo::exists(target + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Init, InitRefusalTest,
    ::testing::Values(
        Refusal{"existing_store", "Stervan.mdb", "Cars", "file", "already exists"},
        Refusal{"existing_empty_file", "Stervan.mdb", nullptr, "empty", "already exists"},
        Refusal{"existing_folder", "Stervan.mdb", nullptr, "folder", "already exists"},
        Refusal{"missing_folder", "no/such/Stervan.mdb", nullptr, "", "cannot create"},
        Refusal{"empty_group_name", "Stervan.mdb", "Cars,,Trucks", "", "empty group name"},
        Refusal{"group_given_twice", "Stervan.mdb", "Cars,Trucks, Cars", "", "\"Cars\" twice"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace stervan

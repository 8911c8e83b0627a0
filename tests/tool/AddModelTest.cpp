#include "ToolFixture.h"

namespace stervan {
namespace {

using testing::ModelRow;

// Groups Cars (ID 1), Trucks (ID 2) and a second Cars (ID 3): positions 0, 1, 2.
class AddModelTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}, {3, "Cars"}},
                            {{4, "Old", "/o.cat", 0}, {Value(), "NoIndex", Value(), 1}}});
    }
    QString store_;
};

TEST_F(AddModelTest, AddsByPositionAndByNameWithTheNextIndex) {
    ToolRun run = runTool({"add-model", store_, "2", "Rig", "/p/it's \"big\".cat"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = runTool({"add-model", store_, "Trucks", "Van"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Trucks")) << run.out.toStdString();

    EXPECT_EQ(testing::readModels(store_),
              (std::vector<ModelRow>{{4, "Old", "/o.cat", 0},
                                     {Value(), "NoIndex", Value(), 1},
                                     {5, "Rig", "/p/it's \"big\".cat", 2},
                                     {6, "Van", Value(), 1}}));

    // The editor's listing shows them in their groups, in name order.
    const ToolRun list = runTool({"list", store_, "--csv"});
    EXPECT_TRUE(list.out.contains("1,Trucks,0,NoIndex,\n1,Trucks,1,Van,\n"))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("2,Cars,0,Rig,")) << list.out.toStdString();
}

TEST_F(AddModelTest, EmptyPathIsStoredAsEmptyTextAndFirstIndexIsOne) {
    const QString empty = makeStore({{{1, "Cars"}}, {}}, "Empty.mdb");
    ASSERT_EQ(runTool({"add-model", empty, "Cars", "M", ""}).status, 0);
    EXPECT_EQ(testing::readModels(empty), (std::vector<ModelRow>{{1, "M", "", 0}}));
}

struct GroupFault {
    const char* name;
    const char* group;
    const char* messagePart;
};

void PrintTo(const GroupFault& f, std::ostream* os) { *os << f.name; }

class AddModelGroupFaultTest : public AddModelTest,
                               public ::testing::WithParamInterface<GroupFault> {};

TEST_P(AddModelGroupFaultTest, RefusesAndWritesNothing) {
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool({"add-model", store_, GetParam().group, "New", "/n.cat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(GetParam().messagePart)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Stervan.mdb")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
}

INSTANTIATE_TEST_SUITE_P(
    AddModel, AddModelGroupFaultTest,
    ::testing::Values(GroupFault{"ambiguous_name", "Cars", "(positions 0, 2)"},
                      GroupFault{"unknown_name", "Boats", "no group is named \"Boats\""},
                      GroupFault{"name_in_other_case", "trucks", "no group is named"},
                      GroupFault{"position_past_the_last", "3", "no group at position 3"},
                      GroupFault{"signed_number_is_a_name", "-1", "no group is named \"-1\""}),
    [](const ::testing::TestParamInfo<GroupFault>& info) { return info.param.name; });

}  // namespace
}  // namespace stervan

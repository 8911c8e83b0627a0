/*
 * Runs the store tool's add-model command on small fixture stores and compares its exit status,
 * its messages and the rows it leaves. Most tests build a store, run the tool and read the file
 * back through a separate connection, so that what counts is what was stored. Refusals come from
 * tables of cases and end with status 2. The last test starts many processes on one store, which
 * passes only if finding the next Index and writing the row act as one step.
 */
#include <QProcess>
#include <memory>
#include <set>
#include "tests/support/StartProcess.h"

#include "ToolFixture.h"

namespace stervan {
namespace {

using testing::ModelRow;

// Groups Cars (ID 1), Trucks (ID 2) and a second Cars (ID 3): positions 0, 1, 2.
class AddModelTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // A model's last field is its group's position, not its ID: 0 puts Old into the first
        // Cars. The highest Index is 4 and one is NULL, so the next must be 5.
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}, {3, "Cars"}},
                            {{4, "Old", "/o.cat", 0}, {Value(), "NoIndex", Value(), 1}}});
    }
    QString store_;
};

TEST_F(AddModelTest, AddsByPositionAndByNameWithTheNextIndex) {
    // Position 2 is the second Cars, whose ID is 3. Were the word taken as an ID, Rig would land
    // in Trucks and its District would be 1. The quotes in the path show that it is stored as
    // given.
    ToolRun run = runTool({"add-model", store_, "2", "Rig", "/p/it's \"big\".cat"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // No path argument is given here, so Van's Path is expected to be NULL rather than empty text.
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
    // The last argument is present but empty, which must stay apart from a missing one. With no
    // rows there is no highest Index to go on from, and numbering begins at 1.
    ASSERT_EQ(runTool({"add-model", empty, "Cars", "M", ""}).status, 0);
    EXPECT_EQ(testing::readModels(empty), (std::vector<ModelRow>{{1, "M", "", 0}}));
}

// One word for the group that add-model must refuse, with a part of the message expected for it.
// `name` also becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct GroupFault {
    const char* name;
    const char* group;
    const char* messagePart;
};

void PrintTo(const GroupFault& f, std::ostream* os) { *os << f.name; }

class AddModelGroupFaultTest : public AddModelTest,
                               public ::testing::WithParamInterface<GroupFault> {};

TEST_P(AddModelGroupFaultTest, RefusesAndWritesNothing) {
    // Comparing the whole file also catches a write that leaves the rows looking the same.
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool({"add-model", store_, GetParam().group, "New", "/n.cat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(GetParam().messagePart)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Stervan.mdb")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
}

// The fixture's positions end at 2, so "3" is refused although a group has ID 3. Names match by
// exact case, and "-1" is looked up as a name because of its sign.
INSTANTIATE_TEST_SUITE_P(
    AddModel, AddModelGroupFaultTest,
    ::testing::Values(GroupFault{"ambiguous_name", "Cars", "(positions 0, 2)"},
                      GroupFault{"unknown_name", "Boats", "no group is named \"Boats\""},
                      GroupFault{"name_in_other_case", "trucks", "no group is named"},
                      GroupFault{"position_past_the_last", "3", "no group at position 3"},
                      GroupFault{"signed_number_is_a_name", "-1", "no group is named \"-1\""}),
    [](const ::testing::TestParamInfo<GroupFault>& info) { return info.param.name; });

// Groups named with digits: "1" is both the position of Trucks and the name of
// the group at position 3. Refused unless the word says which it is.
struct DigitsCase {
    const char* name;
    QStringList words;  // after STORE
    int status;
    const char* said;  // part of the message (error or output)
    Value district;    // of the new row; Null when none is added
};

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << c.name; }

class AddModelDigitsTest : public ToolTest, public ::testing::WithParamInterface<DigitsCase> {};

TEST_P(AddModelDigitsTest, DigitsThatAreAlsoANameAreNeverTakenSilently) {
    const DigitsCase& c = GetParam();
    // Positions count from 0: "1" is Trucks by position but the fourth group by name, so the new
    // row's District is 1 or 3 depending on the flag.
    const QString store = makeStore({{{1, "Cars"}, {2, "Trucks"}, {3, "2"}, {4, "1"}}, {}});
    const ToolRun run = runTool(QStringList{"add-model", store} + c.words);
    expectAddedOne(run, c.status, c.said, store, c.district);
}

// A flag shuts out the other reading instead of merely preferring one: "0" with --by-name is
// refused although position 0 exists, and "Cars" with --by-position although a group has that
// name.
INSTANTIATE_TEST_SUITE_P(
    AddModel, AddModelDigitsTest,
    ::testing::Values(
        DigitsCase{"ambiguous",
                   {"1", "X"},
                   2,
                   "\"1\" is ambiguous: it is the position of group \"Trucks\" and the name of "
                   "the group at position 3; give --by-position or --by-name to say which",
                   Value()},
        DigitsCase{"by_position", {"1", "X", "--by-position"}, 0, "group 1 \"Trucks\"", Value(1)},
        DigitsCase{"by_name", {"1", "X", "--by-name"}, 0, "group 3 \"1\"", Value(3)},
        DigitsCase{"name_past_the_positions", {"2", "X"}, 2, "\"2\" is ambiguous", Value()},
        DigitsCase{"by_position_needs_digits",
                   {"Cars", "X", "--by-position"},
                   2,
                   "\"Cars\" is not a group position",
                   Value()},
        DigitsCase{"by_name_of_a_position_only",
                   {"0", "X", "--by-name"},
                   2,
                   "no group is named \"0\"",
                   Value()},
        DigitsCase{"both_flags", {"1", "X", "--by-name", "--by-position"}, 2, "not both", Value()}),
    [](const auto& info) { return std::string(info.param.name); });

// Many processes adding at the same moment: each row gets an Index of its own,
// numbered on from the highest.
TEST_F(AddModelTest, ConcurrentProcessesNeverShareAnIndex) {
    constexpr int kProcesses = 30;
    std::vector<std::unique_ptr<QProcess>> processes;
    // All processes are started before the first is waited for, so that their runs can overlap and
    // compete for the store.
    for (int i = 0; i < kProcesses; ++i) {
        auto process = std::make_unique<QProcess>();
        ASSERT_TRUE(
            testing::startProcess(*process, QStringLiteral(STERVAN_STORE_EXECUTABLE),
                                  {"add-model", store_, "Trucks", QStringLiteral("m%1").arg(i)}))
            << process->errorString().toStdString();
        processes.push_back(std::move(process));
    }
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // A set drops duplicates, so an Index given twice, like a lost row, leaves fewer than 30
    // entries and fails the comparison.
    std::set<qint64> indexes;
    for (const ModelRow& row : testing::readModels(store_)) {
        // Only the added rows begin with a small m; Old and NoIndex are left out, and so is
        // NoIndex's NULL.
        if (row.name.toText().startsWith(u'm')) indexes.insert(row.index.toInteger());
    }
    std::set<qint64> expected;
    // With 30 processes this expects 5 to 34 without a gap, whichever process got which number.
    for (int i = 0; i < kProcesses; ++i) expected.insert(5 + i);  // on from Old's 4
    EXPECT_EQ(indexes, expected);
}

}  // namespace
}  // namespace stervan

/*
 * Drives the tool's first-run command against small stores built for each test and reads them back
 * afterwards. The parameterized cases give the flag rows before the run, the state asked for and
 * the rows expected after it, with -1 for on and 0 for off. A separate test runs the command twice
 * on one store, before and after a default copy is in place, and compares the messages.
 */
#include <QDir>
#include <QFile>

#include "ToolFixture.h"

namespace stervan {
namespace {

struct FlagCase {
    const char* name;
    std::vector<Value> before;
    const char* state;
    std::vector<Value> after;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class FirstRunFlagTest : public ToolTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FirstRunFlagTest, WritesTheFirstRowOfTrace) {
    const FlagCase& c = GetParam();
    // The third part is the flag rows: an empty list in `before` leaves that table without rows,
    // while Value() gives a row holding Null.
    const QString store = makeStore({{{1, "Cars"}}, {{1, "m", "/p", 0}}, c.before});
    const ToolRun run = runTool({"first-run", store, c.state});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readFlags(store), c.after);
    EXPECT_EQ(testing::readModels(store).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    FirstRun, FirstRunFlagTest,
    ::testing::Values(FlagCase{"on_from_off", {Value(0)}, "on", {Value(-1)}},
                      FlagCase{"off_from_on", {Value(-1)}, "off", {Value(0)}},
                      FlagCase{"on_from_null", {Value()}, "on", {Value(-1)}},
                      FlagCase{"on_again", {Value(-1)}, "on", {Value(-1)}},
                      FlagCase{"empty_trace_gets_a_row", {}, "on", {Value(-1)}},
                      FlagCase{
                          "only_the_first_row", {Value(0), Value(0)}, "on", {Value(-1), Value(0)}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

class FirstRunNoteTest : public ToolTest {};

TEST_F(FirstRunNoteTest, SaysWhenThereIsNoDefaultCopyToImport) {
    const QString store = makeStore({{{1, "Cars"}}, {}}, "app/Stervan.mdb");
    // A warning, so on standard error, away from the results.
    ToolRun run = runTool({"first-run", store, "on"});
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.contains("warning: there is no")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Default.mdb")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("Default.mdb")) << run.out.toStdString();

    // Made after the first run, which has to find no copy. With the copy there, the same command
    // must leave the error stream empty.
    ASSERT_TRUE(QDir().mkpath(path("app/Default")));
    testing::buildStore(path("app/Default/Default.mdb"), {{{1, "Cars"}}, {}});
    run = runTool({"first-run", store, "on"});
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

}  // namespace
}  // namespace stervan

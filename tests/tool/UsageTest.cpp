/*
 * Runs the tool in-process with wrong command lines and with requests for help, and compares exit
 * status, both text streams and, for the wrong ones, the bytes of the store. A Misuse row becomes
 * one test: the fixture builds a store, its path takes the place of the word STORE, and the run
 * must fail with status 2. The help test needs no store, because help has to be answered before
 * the other words are judged or a file is opened.
 */
#include "ToolFixture.h"

namespace stervan {
namespace {

struct Misuse {
    // Becomes the last part of the test's name, so it must be unique in the table and hold
    // letters, digits and underscores.
    const char* name;
    QStringList arguments;  // "STORE" stands for the test's store
    const char* messagePart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Misuse;
// without it a failing row is printed as raw bytes.
void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class UsageTest : public ToolTest, public ::testing::WithParamInterface<Misuse> {};

// Bad usage: exit status 2, the fault on the error stream, nothing on the
// output, and the store untouched.
TEST_P(UsageTest, IsRefusedWithStatusTwo) {
    // One group and one model, so that "0" in the rows below is a real group position and the
    // refusal comes from the wrong words alone.
    const QString store = makeStore({{{1, "Cars"}}, {{1, "m", "/p", 0}}});
    const QByteArray before = testing::fileBytes(store);
    QStringList arguments = GetParam().arguments;
    // Replaces the text inside the words, not just whole words, so a row cannot pass a literal
    // "STORE" to the tool.
    arguments.replaceInStrings("STORE", store);

    const ToolRun run = runTool(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(GetParam().messagePart)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--help")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // Comparing bytes is stricter than comparing rows: a run that rewrote the file with the same
    // content would fail here too.
    EXPECT_EQ(testing::fileBytes(store), before);
}

INSTANTIATE_TEST_SUITE_P(
    Usage, UsageTest,
    ::testing::Values(
        Misuse{"no_command", {}, "no command given"},
        Misuse{"unknown_command", {"frobnicate", "STORE"}, "unknown command \"frobnicate\""},
        Misuse{"help_for_unknown_command", {"help", "frobnicate"}, "unknown command"},
        Misuse{"misspelt_command",
               {"relnik", "STORE"},
               "unknown command \"relnik\" (did you mean \"relink\"?)"},
        Misuse{"help_for_misspelt_command", {"help", "add-modle"}, "(did you mean \"add-model\"?)"},
        Misuse{"list_without_store", {"list"}, "STORE is missing"},
        Misuse{"list_csv_and_json", {"list", "STORE", "--csv", "--json"}, "not both"},
        Misuse{"list_unknown_option", {"list", "STORE", "--xml"}, "unknown option --xml"},
        Misuse{"list_flag_with_value", {"list", "STORE", "--csv=yes"}, "takes no value"},
        Misuse{"check_base_without_value", {"check", "STORE", "--base"}, "--base needs a value"},
        Misuse{"check_base_twice", {"check", "STORE", "--base", "/", "--base=/"}, "twice"},
        Misuse{"add_model_without_name", {"add-model", "STORE", "0"}, "NAME is missing"},
        Misuse{"add_model_empty_name", {"add-model", "STORE", "0", ""}, "NAME is empty"},
        Misuse{"add_model_too_many",
               {"add-model", "STORE", "0", "n", "p", "x"},
               "too many arguments (from \"x\" on)"},
        Misuse{"import_without_file", {"import-csv", "STORE"}, "FILE is missing"},
        Misuse{"first_run_without_state", {"first-run", "STORE"}, "on or off is missing"},
        Misuse{"first_run_other_state", {"first-run", "STORE", "yes"}, "not \"yes\""},
        Misuse{"init_too_many", {"init", "STORE", "more"}, "too many arguments"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.name; });

TEST(Help, EveryCommandExplainsItselfOnTheOutput) {
    const QStringList commands{"init",      "list",         "add-model",    "import-csv",
                               "check",     "first-run",    "migrate",      "import-jet",
                               "relink",    "set-path",     "rename-model", "remove-model",
                               "add-group", "rename-group", "diff",         "revert"};
    // The text the other spellings of the request must match exactly.
    const ToolRun global = runTool({"--help"});
    EXPECT_EQ(global.status, 0);
    // "/?" asks for it too, as of any Windows program.
    for (const char* word : {"-h", "help", "/?"}) {
        const ToolRun asked = runTool({word});
        EXPECT_EQ(asked.status, 0) << word;
        EXPECT_EQ(asked.out, global.out) << word;
        EXPECT_TRUE(asked.err.isEmpty()) << word;
    }
    for (const QString& command : commands) {
        // The blanks around the name keep it from matching inside a longer word.
        EXPECT_TRUE(global.out.contains("  " + command + " ")) << command.toStdString();
        // --help wins over any other word, even a wrong one.
        for (const QStringList& arguments :
             {QStringList{command, "--help"}, QStringList{command, "--bogus", "-h"},
              QStringList{"help", command}, QStringList{command, "STORE", "/?"},
              QStringList{command, "/?"}}) {
            // STORE is not replaced here and names no file made by this test, so a command that
            // opened its store before looking for help would fail.
            const ToolRun run = runTool(arguments);
            EXPECT_EQ(run.status, 0) << arguments.join(' ').toStdString();
            EXPECT_TRUE(run.out.startsWith("Usage: stervan-store " + command + " "))
                << run.out.toStdString();
            EXPECT_TRUE(run.err.isEmpty());
        }
    }
}

}  // namespace
}  // namespace stervan

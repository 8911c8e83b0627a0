// The file-dialog component over a scripted platform: what it asks the dialog
// for, and what it makes of each answer.

#include <gtest/gtest.h>

#include <QDir>
#include <vector>

#include "platform/CommonDialog.h"
#include "platform/Platform.h"

namespace stervan {
namespace {

// Answers the file-open dialog from a script and keeps every request.
class ScriptedDialogPlatform : public Platform {
public:
    QString AppPath() const override { return {}; }
    QString Dir(const QString&, int) const override { return {}; }
    int MsgBox(const QString&, int, const QString&) override { return vbOK; }
    void RunTimeError(const QString&) override {}
    void End(int) override {}
    void Shell(const QString&, const QString&) override {}
    OpenDialogResult ShowOpenDialog(const OpenDialogRequest& request) override {
        // Keeps a copy made when the dialog is asked for, so a later change to the component's
        // settings leaves earlier requests as they were.
        requests.push_back(request);
        return answer;
    }

    // Returned for every showing until a test replaces it, so a test that cares about the outcome
    // sets it before calling ShowOpen.
    OpenDialogResult answer;
    std::vector<OpenDialogRequest> requests;
};

const char* const kCatalogFilter = "VORLAK Catlog Files (*.cat)|*.cat|";

class CommonDialogTest : public ::testing::Test {
protected:
    // The settings the Browse button makes before each showing.
    void setUpAsBrowse() {
        // With this set, giving up raises DialogError; a test of the quiet way out has to clear it
        // again after this call.
        dialog_.CancelError = true;
        dialog_.InitDir = "/opt/suite";
        dialog_.Flags = 8;
        dialog_.Filter = kCatalogFilter;
        dialog_.FileName = "";
    }

    // Must stay declared before dialog_, which is constructed with it: members are initialized in
    // the order of declaration.
    ScriptedDialogPlatform platform_;
    CommonDialog dialog_{platform_};
};

TEST_F(CommonDialogTest, AsksForTheFolderTheOneFileTypeAndAnEmptyName) {
    setUpAsBrowse();
    // Native separators on both sides let the comparison of the chosen path hold on Windows as
    // well as elsewhere.
    const QString chosen = QDir::toNativeSeparators("/opt/suite/cats/a.cat");
    platform_.answer = {true, chosen};
    dialog_.ShowOpen();

    ASSERT_EQ(platform_.requests.size(), 1u);
    const OpenDialogRequest& request = platform_.requests.front();
    EXPECT_EQ(request.initialFolder, "/opt/suite");
    EXPECT_EQ(request.nameFilters, QStringList{"VORLAK Catlog Files (*.cat)"});
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(dialog_.FileName, chosen);
}

TEST_F(CommonDialogTest, GivingUpWithCancelErrorFailsAndEmptiesTheName) {
    setUpAsBrowse();
    // An old name is put in after the setup has cleared it; otherwise the check for an empty name
    // at the end would pass even if ShowOpen left the field alone.
    dialog_.FileName = "/opt/suite/old.cat";
    platform_.answer = {false, {}};
    try {
        dialog_.ShowOpen();
        FAIL() << "giving up did not fail";
    } catch (const DialogError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cancel was selected."));
    }
    EXPECT_EQ(dialog_.FileName, "");
}

TEST_F(CommonDialogTest, GivingUpWithoutCancelErrorReturnsAnEmptyName) {
    setUpAsBrowse();
    dialog_.CancelError = false;
    dialog_.FileName = "/opt/suite/old.cat";
    // The refused answer carries a path on purpose: the flag alone decides, and the path must not
    // reach FileName.
    platform_.answer = {false, "/ignored.cat"};
    EXPECT_NO_THROW(dialog_.ShowOpen());
    EXPECT_EQ(dialog_.FileName, "");
}

TEST_F(CommonDialogTest, PathsUpToTheBufferSizeFitAndLongerOnesFail) {
    setUpAsBrowse();
    const QString folder = QDir::toNativeSeparators("/opt/");
    // The folder takes 5 characters, so 255 letters x fill the path up to 260, the longest that is
    // accepted.
    const QString fits = folder + QString(CommonDialog::MaxFileNameLength - folder.size(), u'x');
    ASSERT_EQ(fits.size(), 260);
    platform_.answer = {true, fits};
    dialog_.ShowOpen();
    EXPECT_EQ(dialog_.FileName, fits);

    // One character more, 261 in all. FileName still holds the path that fitted, so the last check
    // also shows that a failure clears the earlier result.
    platform_.answer = {true, fits + "y"};
    EXPECT_THROW(dialog_.ShowOpen(), DialogError);
    EXPECT_EQ(dialog_.FileName, "");
}

TEST_F(CommonDialogTest, EachShowingSendsTheCurrentSettings) {
    setUpAsBrowse();
    platform_.answer = {true, "/opt/suite/a.cat"};
    dialog_.ShowOpen();
    dialog_.InitDir = "/elsewhere";
    // The first showing left the chosen path here, and it would go out as the proposed name of the
    // second.
    dialog_.FileName = "";
    dialog_.ShowOpen();
    ASSERT_EQ(platform_.requests.size(), 2u);
    EXPECT_EQ(platform_.requests[1].initialFolder, "/elsewhere");
    EXPECT_EQ(platform_.requests[1].fileName, "");
}

struct FilterCase {
    const char* name;
    const char* filter;
    // Also empty for the case without a filter, which succeeds with no name filters; only `fails`
    // tells the two apart.
    QStringList expected;  // empty with `fails`
    bool fails = false;
};
// GoogleTest finds this by argument-dependent lookup and shows the filter text in place of the
// struct's raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.filter; }

class CommonDialogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CommonDialogFilter, BecomesQtNameFilters) {
    const FilterCase& c = GetParam();
    ScriptedDialogPlatform platform;
    CommonDialog dialog(platform);
    dialog.Filter = c.filter;
    if (c.fails) {
        // The filter has to be refused before the platform is asked, hence the check that no
        // request was recorded.
        EXPECT_THROW(dialog.ShowOpen(), DialogError);
        EXPECT_TRUE(platform.requests.empty()) << "the dialog was shown all the same";
        return;
    }
    dialog.ShowOpen();
    ASSERT_EQ(platform.requests.size(), 1u);
    EXPECT_EQ(platform.requests.front().nameFilters, c.expected);
}

// A filter is a row of description and pattern pairs split by bars, the last bar optional. The
// pattern is added in parentheses unless the description already ends with it: "Catalogs|*.cat|"
// gives "Catalogs (*.cat)", while "Catalogs (*.cat)|*.txt|" gets a second pair. Semicolons between
// patterns become spaces. Three parts, as in the last case, leave a description without its
// pattern and fail.
const FilterCase kFilterCases[] = {
    {"DescriptionShowsPattern", kCatalogFilter, {"VORLAK Catlog Files (*.cat)"}},
    {"NoTrailingBar", "VORLAK Catlog Files (*.cat)|*.cat", {"VORLAK Catlog Files (*.cat)"}},
    {"PatternAdded", "Catalogs|*.cat|", {"Catalogs (*.cat)"}},
    {"OtherPatternInParentheses", "Catalogs (*.cat)|*.txt|", {"Catalogs (*.cat) (*.txt)"}},
    {"TwoTypes", "Catalogs|*.cat|All files (*.*)|*.*|", {"Catalogs (*.cat)", "All files (*.*)"}},
    {"SeveralPatterns", "Stores|*.mdb;*.db|", {"Stores (*.mdb *.db)"}},
    {"SeveralPatternsShown", "Stores (*.mdb;*.db)|*.mdb;*.db|", {"Stores (*.mdb *.db)"}},
    {"EmptyDescription", "|*.cat|", {"*.cat"}},
    {"NoFilter", "", {}},
    {"DescriptionWithoutPattern", "Catalogs|*.cat|Lonely", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Filters, CommonDialogFilter, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan

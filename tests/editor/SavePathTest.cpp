// Saving a path: how the text is read, which texts pass the file lookup, what
// the user is told, and what the store file holds afterwards.

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

const QString kSaved = QStringLiteral("New model path successfully saved.");
const QString kBad = QStringLiteral("Bad file name or path.");
const QString kChooseModel = QStringLiteral("Choose a model before saving.");
const QString kListOutdated =
    QStringLiteral("The model list no longer matches the store. Choose the group again.");

// "<base>" in a case stands for the base folder (the suite).
QString withBase(const char* text, const QString& base) {
    return QString::fromUtf8(text).replace(QStringLiteral("<base>"), base);
}

struct SaveCase {
    const char* name;
    const char* text;    // put into the path box
    const char* stored;  // the path the model then has; nullptr: refused
    bool suiteHasFiles = true;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// The suite's files: b.cat and " lead.cat"-style names at its top, cat/a.cat
// and the folder cat below it.
const SaveCase kSaveCases[] = {
    {"FileBelowBase", "b.cat", "<base>/b.cat"},
    {"RelativePath", "cat/a.cat", "<base>/cat/a.cat"},
    {"AbsolutePathTakenWhole", "<base>/cat/a.cat", "<base>/cat/a.cat"},
    {"DoubleSlashTakenWhole", "/<base>/b.cat", "/<base>/b.cat"},
    {"SpacesTrimmed", "   b.cat  ", "<base>/b.cat"},
    {"TabKept", "\tb.cat", nullptr},
    {"TabKeptAfterSpaces", "  \ttab.cat\t ", "<base>/\ttab.cat\t"},
    {"ColonMeansNothingHere", "c:b.cat", "<base>/c:b.cat"},
    {"Folder", "cat", nullptr},
    // A folder's entries are no file, whatever the lookup would match.
    {"FolderWithTrailingSlashNamesNoFile", "cat/", nullptr},
    {"NoSuchFile", "cat/none.cat", nullptr},
    {"StarStoredAsTyped", "cat/*.cat", "<base>/cat/*.cat"},
    {"QuestionMarkStoredAsTyped", "?.cat", "<base>/?.cat"},
    {"WildcardMatchingNothing", "*.none", nullptr},
    {"QuoteAndSqlStoredUnchanged", "it's \"x\"; drop table Stervan.cat",
     "<base>/it's \"x\"; drop table Stervan.cat"},
    {"EmptyBoxNamesNoFile", "", nullptr},
    {"AllSpacesNamesNoFile", "    ", nullptr},
    {"RootFolderNamesNoFile", "/", nullptr},
    {"EmptyBoxWithoutFilesInBase", "", nullptr, false},
};

class SavePathTest : public EditorTest, public ::testing::WithParamInterface<SaveCase> {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("cat/a.cat"));
        if (GetParam().suiteHasFiles) {
            makeSuiteFile(QStringLiteral("b.cat"));
            makeSuiteFile(QStringLiteral("\ttab.cat\t"));
            makeSuiteFile(QStringLiteral("c:b.cat"));
            makeSuiteFile(QStringLiteral("it's \"x\"; drop table Stervan.cat"));
        }
        startShown();
    }
};

TEST_P(SavePathTest, StoresTheResolvedPathOnlyWhenAFileMatches) {
    const SaveCase& c = GetParam();
    chooseGroup(0);
    clickModel(1);
    const QString text = withBase(c.text, suite);
    // Set from code, which runs the change like typing does (a tab cannot be typed).
    form->pathTxt->setText(text);
    ASSERT_TRUE(form->SaveCmd->isEnabled());
    std::vector<ModelRow> expected = storedModels();

    click(form->SaveCmd);

    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].style, vbOKOnly);
    EXPECT_EQ(fake.messages[0].title, QString());
    EXPECT_EQ(form->pathTxt->text(), text) << "a save leaves the box as typed";
    EXPECT_TRUE(form->BrowseCmd->isEnabled());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    if (c.stored) {
        const QString stored = withBase(c.stored, suite);
        EXPECT_EQ(fake.messages[0].prompt, kSaved);
        EXPECT_FALSE(form->SaveCmd->isEnabled());
        EXPECT_FALSE(form->pathChangedValue());
        EXPECT_EQ(form->newPathValue(), stored);
        // Only the Path of b-axle changed (sampleStore's first row).
        expected[0].path = Value(stored);
    } else {
        EXPECT_EQ(fake.messages[0].prompt, kBad);
        EXPECT_TRUE(form->SaveCmd->isEnabled());
        EXPECT_TRUE(form->pathChangedValue());
        EXPECT_FALSE(form->newPathValue().isEmpty());
    }
    EXPECT_EQ(storedModels(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavePathTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SaveSelectionTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("b.cat"));
        startShown();
        before = storedModels();
    }

    void expectRefused(const QString& message) {
        ASSERT_EQ(fake.messages.size(), 1u);
        EXPECT_EQ(fake.messages[0], (ShownMessage{message, vbOKOnly, QString()}));
        EXPECT_TRUE(form->SaveCmd->isEnabled());
        EXPECT_TRUE(form->pathChangedValue());
        EXPECT_EQ(form->newPathValue(), suite + QStringLiteral("/b.cat"));
        EXPECT_TRUE(fake.runTimeErrors.empty());
    }

    std::vector<ModelRow> before;
};

TEST_F(SaveSelectionTest, BeforeAnyGroupAsksForAModel) {
    typePath(QStringLiteral("b.cat"));
    click(form->SaveCmd);
    expectRefused(kChooseModel);
    EXPECT_EQ(storedModels(), before);
}

TEST_F(SaveSelectionTest, AfterAGroupWithoutAModelAsksForAModel) {
    chooseGroup(0);
    typePath(QStringLiteral("b.cat"));
    click(form->SaveCmd);
    expectRefused(kChooseModel);
    EXPECT_EQ(storedModels(), before);
}

TEST_F(SaveSelectionTest, PastTheGroupsStoredModelsSaysTheListIsOutdated) {
    chooseGroup(0);
    clickModel(2);
    typePath(QStringLiteral("b.cat"));
    execSql(storeFile, QStringLiteral("DELETE FROM Stervan WHERE Name = 'a-axle'"));
    const std::vector<ModelRow> stored = storedModels();
    click(form->SaveCmd);
    expectRefused(kListOutdated);
    EXPECT_EQ(storedModels(), stored);
}

TEST_F(SaveSelectionTest, WritesAtThePositionsSelectedWhenSaveIsPressed) {
    chooseGroup(2);
    clickModel(1);  // gear
    typePath(QStringLiteral("b.cat"));
    click(form->SaveCmd);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].prompt, kSaved);

    std::vector<ModelRow> expected = before;
    expected[1].path = Value(suite + QStringLiteral("/b.cat"));
    EXPECT_EQ(storedModels(), expected);

    // The next click on the model shows the stored, resolved path.
    clickModel(0);
    clickModel(1);
    EXPECT_EQ(form->pathTxt->text(), suite + QStringLiteral("/b.cat"));
}

TEST_F(SaveSelectionTest, SavingTheSamePathAgainRewritesIt) {
    chooseGroup(0);
    clickModel(0);
    typePath(QStringLiteral("b.cat"));
    click(form->SaveCmd);
    typePath(QStringLiteral(" b.cat"));
    click(form->SaveCmd);
    ASSERT_EQ(fake.messages.size(), 2u);
    EXPECT_EQ(fake.messages[1].prompt, kSaved);
    EXPECT_EQ(storedPath(0, QStringLiteral("a-axle")), Value(suite + QStringLiteral("/b.cat")));
}

TEST_F(SaveSelectionTest, AFailingWriteIsARunTimeErrorWithoutSuccess) {
    chooseGroup(0);
    clickModel(0);
    typePath(QStringLiteral("b.cat"));
    execSql(storeFile, QStringLiteral("DROP TABLE Stervan"));
    click(form->SaveCmd);
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{
                  QStringLiteral(R"(Could not run "select * from Stervan where district=0 order )"
                                 R"(by name" (file "%1"): there is no table "Stervan".)")
                      .arg(storeFile)});
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(form->SaveCmd->isEnabled());
    EXPECT_TRUE(form->pathChangedValue());
}

}  // namespace
}  // namespace stervan::testing

// Saving a path: how the text is read, which texts pass the file lookup, what
// the user is told, and what the store file holds afterwards.

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"
#include "platform/WindowsApi.h"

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
    const char* resolved = nullptr;  // for a refused text: the path the save looked for
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

#ifndef Q_OS_WIN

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

#else

// Windows: names hold no tab, colon or double quote; the backslash separates,
// the slash too; a text holding a colon or starting with two backslashes is
// taken whole; letter case is not compared; the hidden and the system
// attribute hide a file, a leading dot does not; a read-only file is a file.
// "<drive>" stands for the base folder's drive ("C:"), whose current folder the
// test makes the base folder. The suite's files: b.cat, .dot.cat, hidden.cat
// (hidden), system.cat (system), readonly.cat (read-only) at its top, cat/a.cat
// and the folder cat below it.
const SaveCase kSaveCases[] = {
    {"FileBelowBase", "b.cat", "<base>\\b.cat"},
    {"RelativePath", "cat\\a.cat", "<base>\\cat\\a.cat"},
    {"SlashSeparatesToo", "cat/a.cat", "<base>\\cat/a.cat"},
    {"AbsolutePathTakenWhole", "<base>\\cat\\a.cat", "<base>\\cat\\a.cat"},
    {"DriveRelativeTakenWhole", "<drive>b.cat", "<drive>b.cat"},
    {"NetworkPathTakenWhole", "\\\\nohost\\share\\b.cat", nullptr, true,
     "\\\\nohost\\share\\b.cat"},
    {"LetterCaseIgnored", "B.CAT", "<base>\\B.CAT"},
    {"SpacesTrimmed", "   b.cat  ", "<base>\\b.cat"},
    {"TabKept", "\tb.cat", nullptr},
    {"HiddenAttributeRefused", "hidden.cat", nullptr},
    {"SystemAttributeRefused", "system.cat", nullptr},
    {"SystemAttributeSkippedByAWildcard", "s*.cat", nullptr},
    {"DotNameIsAFile", ".dot.cat", "<base>\\.dot.cat"},
    {"ReadOnlyFileTaken", "readonly.cat", "<base>\\readonly.cat"},
    {"Folder", "cat", nullptr},
    {"FolderWithTrailingSeparatorNamesNoFile", "cat\\", nullptr},
    {"FolderWithTrailingSlashNamesNoFile", "cat/", nullptr},
    {"NoSuchFile", "cat\\none.cat", nullptr},
    {"StarStoredAsTyped", "cat\\*.cat", "<base>\\cat\\*.cat"},
    {"QuestionMarkStoredAsTyped", "?.cat", "<base>\\?.cat"},
    {"WildcardMatchingNothing", "*.none", nullptr},
    {"QuoteAndSqlStoredUnchanged", "it's x; drop table Stervan.cat",
     "<base>\\it's x; drop table Stervan.cat"},
    {"EmptyBoxNamesNoFile", "", nullptr},
    {"AllSpacesNamesNoFile", "    ", nullptr},
    {"EmptyBoxWithoutFilesInBase", "", nullptr, false},
};

#endif

class SavePathTest : public EditorTest, public ::testing::WithParamInterface<SaveCase> {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("cat/a.cat"));
        if (GetParam().suiteHasFiles) makeSuiteFiles();
        // A drive-relative name is read against its drive's current folder.
        previousFolder_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(suite));
        startShown();
    }
    void TearDown() override {
        QDir::setCurrent(previousFolder_);
#ifdef Q_OS_WIN
        SetFileAttributesW(inSuite(QStringLiteral("readonly.cat")).toStdWString().c_str(),
                           FILE_ATTRIBUTE_NORMAL);
#endif
    }

    void makeSuiteFiles() {
#ifndef Q_OS_WIN
        makeSuiteFile(QStringLiteral("b.cat"));
        makeSuiteFile(QStringLiteral("\ttab.cat\t"));
        makeSuiteFile(QStringLiteral("c:b.cat"));
        makeSuiteFile(QStringLiteral("it's \"x\"; drop table Stervan.cat"));
#else
        for (const char* name : {"b.cat", ".dot.cat", "hidden.cat", "system.cat", "readonly.cat",
                                 "it's x; drop table Stervan.cat"}) {
            makeSuiteFile(QString::fromUtf8(name));
        }
        ASSERT_TRUE(SetFileAttributesW(inSuite(QStringLiteral("hidden.cat")).toStdWString().c_str(),
                                       FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesW(inSuite(QStringLiteral("system.cat")).toStdWString().c_str(),
                                       FILE_ATTRIBUTE_SYSTEM));
        ASSERT_TRUE(
            SetFileAttributesW(inSuite(QStringLiteral("readonly.cat")).toStdWString().c_str(),
                               FILE_ATTRIBUTE_READONLY));
#endif
    }

    // The case's text with the base folder and its drive put in.
    QString expand(const char* text) const {
        return withBase(text, suite).replace(QStringLiteral("<drive>"), suite.left(2));
    }

    QString previousFolder_;
};

TEST_P(SavePathTest, StoresTheResolvedPathOnlyWhenAFileMatches) {
    const SaveCase& c = GetParam();
    chooseGroup(0);
    clickModel(1);
    const QString text = expand(c.text);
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
        const QString stored = expand(c.stored);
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
        if (c.resolved) {
            EXPECT_EQ(form->newPathValue(), expand(c.resolved));
        }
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
        EXPECT_EQ(form->newPathValue(), inSuite(QStringLiteral("b.cat")));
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
    expected[1].path = Value(inSuite(QStringLiteral("b.cat")));
    EXPECT_EQ(storedModels(), expected);

    // The next click on the model shows the stored, resolved path.
    clickModel(0);
    clickModel(1);
    EXPECT_EQ(form->pathTxt->text(), inSuite(QStringLiteral("b.cat")));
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
    EXPECT_EQ(storedPath(0, QStringLiteral("a-axle")), Value(inSuite(QStringLiteral("b.cat"))));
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

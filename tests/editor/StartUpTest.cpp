// The start sequence: the group list, a missing store, a store that does not
// open, baseFolder and FindLast.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

QStringList comboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

using StartUpTest = EditorTest;

TEST_F(StartUpTest, ListsGroupsInIdOrderWithEqualNamesAndNullAsEmpty) {
    StoreSpec contents;
    contents.groups = {{Value(9), Value("Axles")},
                       {Value(7), Value("Zeta")},
                       {Value(3), Value("Axles")},
                       {Value(5), Value()}};
    makeSuite(contents);
    ASSERT_TRUE(start());

    EXPECT_EQ(comboItems(form->DistrictCB), QStringList({"Axles", "", "Zeta", "Axles"}));
    EXPECT_EQ(form->DistrictCB->currentIndex(), -1);
    EXPECT_EQ(form->DistrictCB->currentText(), QString());
    EXPECT_EQ(form->ModelList->count(), 0);
    EXPECT_FALSE(form->SaveCmd->isEnabled());
    EXPECT_FALSE(form->BrowseCmd->isEnabled());
    EXPECT_FALSE(form->pathChangedValue());
    EXPECT_EQ(form->baseFolderValue(), suite);
    EXPECT_TRUE(form->isStoreOpen());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_TRUE(fake.ends.empty());
}

TEST_F(StartUpTest, EmptyCategoryOpensWithEmptyLists) {
    makeSuite(StoreSpec{});
    ASSERT_TRUE(start());
    EXPECT_EQ(form->DistrictCB->count(), 0);
    EXPECT_EQ(form->ModelList->count(), 0);
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

struct MissingStoreCase {
    const char* name;
    bool storeIsFolder;  // a folder named Stervan.mdb counts as missing
};

void PrintTo(const MissingStoreCase& c, std::ostream* os) { *os << c.name; }

class MissingStoreTest : public EditorTest,
                         public ::testing::WithParamInterface<MissingStoreCase> {};

TEST_P(MissingStoreTest, OnlyTellsTheUserAndEndsWithoutOpeningAnything) {
    ASSERT_TRUE(QDir().mkpath(defaultFolder));
    buildStore(defaultCopy, sampleStore());
    if (GetParam().storeIsFolder) {
        ASSERT_TRUE(QDir().mkpath(storeFile));
    }
    const QByteArray defaultBefore = fileBytes(defaultCopy);
    const QStringList treeBefore = treeListing(tmp.path());

    EXPECT_FALSE(start());

    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0],
              (ShownMessage{QStringLiteral("Stervan.mdb is not found!"), vbOKOnly, QString()}));
    ASSERT_EQ(fake.ends.size(), 1u);
    EXPECT_NE(fake.ends[0], 0);
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_FALSE(form->isStoreOpen());
    EXPECT_EQ(form->DistrictCB->count(), 0);
    // baseFolder is computed before the lookup is tested.
    EXPECT_EQ(form->baseFolderValue(), suite);

    // No unload follows: the window never showed.
    form.reset();
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_EQ(treeListing(tmp.path()), treeBefore);
    EXPECT_EQ(fileBytes(defaultCopy), defaultBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingStoreTest,
                         ::testing::Values(MissingStoreCase{"NoFile", false},
                                           MissingStoreCase{"FolderOfThatName", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailingStartCase {
    const char* name;
    void (*prepare)(const QString& storeFile);
};

void PrintTo(const FailingStartCase& c, std::ostream* os) { *os << c.name; }

class FailingStartTest : public EditorTest,
                         public ::testing::WithParamInterface<FailingStartCase> {};

TEST_P(FailingStartTest, ReportsTheRunTimeErrorAndDoesNotShow) {
    ASSERT_TRUE(QDir().mkpath(app));
    GetParam().prepare(storeFile);

    EXPECT_FALSE(start());

    ASSERT_EQ(fake.runTimeErrors.size(), 1u);
    EXPECT_FALSE(fake.runTimeErrors[0].isEmpty());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.ends.empty());
    EXPECT_EQ(form->DistrictCB->count(), 0);
    form.reset();
    EXPECT_TRUE(fake.shells.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStartTest,
    ::testing::Values(FailingStartCase{"NotADatabase",
                                       [](const QString& file) {
                                           QFile f(file);
                                           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                           f.write(QByteArray(4096, 'x'));
                                       }},
                      FailingStartCase{"NoFirstRunFlag",
                                       [](const QString& file) {
                                           StoreSpec contents = sampleStore();
                                           contents.flags.clear();
                                           buildStore(file, contents);
                                       }},
                      FailingStartCase{"NoGroupTable",
                                       [](const QString& file) {
                                           buildStore(file, sampleStore());
                                           execSql(file, QStringLiteral("DROP TABLE Category"));
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, OverflowInTheApplicationFolderIsARunTimeError) {
    // The last separator at position 32769: FindLast overflows.
    const QString longFolder =
        QStringLiteral("/x") + QString(32766, u'a') + QStringLiteral("/Editor");
    FakePlatform longFake(longFolder);
    Form1 window(longFake);
    EXPECT_FALSE(window.Form_Load());
    EXPECT_EQ(longFake.runTimeErrors, std::vector<QString>{QStringLiteral("Overflow")});
    EXPECT_TRUE(longFake.messages.empty());
    EXPECT_TRUE(longFake.ends.empty());
}

struct FindLastCase {
    const char* name;
    QString searched;
    QString sought;
    int expected;
};

void PrintTo(const FindLastCase& c, std::ostream* os) { *os << c.name; }

class FindLastTest : public ::testing::TestWithParam<FindLastCase> {};

TEST_P(FindLastTest, GivesTheStartOfTheLastOccurrence) {
    EXPECT_EQ(Form1::FindLast(GetParam().searched, GetParam().sought), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindLastTest,
    ::testing::Values(
        FindLastCase{"EmptySought", "abc", "", 0}, FindLastCase{"EmptyBoth", "", "", 0},
        FindLastCase{"EmptySearched", "", "\\", 0}, FindLastCase{"NotFound", "abc", "\\", 0},
        FindLastCase{"OnlyAtFirst", "\\abc", "\\", 1},
        FindLastCase{"LastOfSeveral", "D:\\Suite\\Editor", "\\", 9},
        FindLastCase{"AtTheEnd", "C:\\", "\\", 3}, FindLastCase{"Overlapping", "aaa", "aa", 2},
        FindLastCase{"IgnoresCase", "xAbyaB", "ab", 5},
        FindLastCase{"SoughtLonger", "ab", "abc", 0},
        FindLastCase{"LastBelowTheLimit", QString(32765, u'x') + "/", "/", 32766}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindLastOverflowTest, AnOccurrenceAtPosition32767Overflows) {
    const QString searched = QString(32766, u'x') + QStringLiteral("/");
    EXPECT_THROW(Form1::FindLast(searched, QStringLiteral("/")), std::overflow_error);
    const QString later = QStringLiteral("/") + QString(40000, u'x') + QStringLiteral("/");
    EXPECT_THROW(Form1::FindLast(later, QStringLiteral("/")), std::overflow_error);
}

struct ParentFolderCase {
    const char* name;
    PathStyle style;
    QString appFolder;
    QString baseFolder;
};

void PrintTo(const ParentFolderCase& c, std::ostream* os) { *os << c.name; }

class ParentFolderTest : public ::testing::TestWithParam<ParentFolderCase> {};

TEST_P(ParentFolderTest, DropsTheLastSeparatorAndTheNameAfterIt) {
    EXPECT_EQ(Form1::parentFolder(GetParam().appFolder, GetParam().style), GetParam().baseFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentFolderTest,
    ::testing::Values(
        ParentFolderCase{"WindowsFolder", PathStyle::Windows, "D:\\Suite\\Editor", "D:\\Suite"},
        ParentFolderCase{"WindowsDriveRoot", PathStyle::Windows, "C:\\", "C:"},
        ParentFolderCase{"WindowsShare", PathStyle::Windows, "\\\\server\\share\\app",
                         "\\\\server\\share"},
        ParentFolderCase{"WindowsForwardSlashIsNoSeparator", PathStyle::Windows, "D:\\Suite/Editor",
                         "D:"},
        ParentFolderCase{"PosixFolder", PathStyle::Posix, "/opt/suite/app", "/opt/suite"},
        ParentFolderCase{"PosixRoot", PathStyle::Posix, "/", ""},
        ParentFolderCase{"PosixTopFolder", PathStyle::Posix, "/app", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParentFolderErrorTest, AFolderWithoutSeparatorIsAnInvalidCall) {
    EXPECT_THROW(Form1::parentFolder(QStringLiteral("Editor"), PathStyle::Posix),
                 std::invalid_argument);
}

}  // namespace
}  // namespace stervan::testing

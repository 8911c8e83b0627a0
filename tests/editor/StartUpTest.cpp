// The start sequence: the group list, a missing store, a store that does not
// open, and baseFolder.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

// Returns the items in the box's own order, repeats and empty texts included, so one comparison
// checks count, order and text together.
QStringList comboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

using StartUpTest = EditorTest;

// The groups go in with IDs 9, 7, 3, 5 and must come out as 3, 5, 7, 9: "Axles", the Null name as
// "", "Zeta", "Axles". Neither insertion order nor name order gives that list, and the two groups
// named "Axles" must both stay.
TEST_F(StartUpTest, ListsGroupsInIdOrderWithEqualNamesAndNullAsEmpty) {
    StoreSpec contents;
    // Only the groups are set here. The first-run flag has to come with the default contents,
    // because a start without one ends in a run-time error (see NoFirstRunFlag below).
    contents.groups = {{Value(9), Value("Axles")},
                       {Value(7), Value("Zeta")},
                       {Value(3), Value("Axles")},
                       {Value(5), Value()}};
    makeSuite(contents);
    ASSERT_TRUE(start());

    EXPECT_EQ(comboItems(form->DistrictCB), QStringList({"Axles", "", "Zeta", "Axles"}));
    // Qt makes the first item current when an empty combo box is filled, so -1 is a state the
    // start has to bring about. Otherwise the box would name a group whose models were never
    // listed.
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

// A store with no groups is a valid one: the start succeeds and shows no message, unlike a store
// that lacks the Category table.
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

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const MissingStoreCase& c, std::ostream* os) { *os << c.name; }

class MissingStoreTest : public EditorTest,
                         public ::testing::WithParamInterface<MissingStoreCase> {};

// A valid store is placed at the default copy's path, so a start that fell back on it, or copied
// it into place, would show up as an open store or a changed tree.
TEST_P(MissingStoreTest, OnlyTellsTheUserAndEndsWithoutOpeningAnything) {
    ASSERT_TRUE(QDir().mkpath(defaultFolder));
    buildStore(defaultCopy, sampleStore());
    if (GetParam().storeIsFolder) {
        ASSERT_TRUE(QDir().mkpath(storeFile));
    }
    // Both snapshots are taken after the setup and before the start, so any difference found later
    // was made by the program.
    const QByteArray defaultBefore = fileBytes(defaultCopy);
    const QStringList treeBefore = treeListing(tmp.path());

    EXPECT_FALSE(start());

    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0],
              (ShownMessage{QStringLiteral("Stervan.mdb is not found!"), vbOKOnly, QString()}));
    ASSERT_EQ(fake.ends.size(), 1u);
    // The program ends with a nonzero code, which lets a caller tell this from a normal end.
    EXPECT_NE(fake.ends[0], 0);
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_FALSE(form->isStoreOpen());
    EXPECT_EQ(form->DistrictCB->count(), 0);
    // baseFolder is computed before the lookup is tested.
    EXPECT_EQ(form->baseFolderValue(), suite);

    // No unload follows: the window never showed.
    form.reset();
    // Checked only after the form is destroyed, so that a shell command issued during destruction
    // would be caught too.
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
    // A plain function pointer, so the lambdas below cannot capture. They get the store's path as
    // an argument because the cases are built before any fixture, and its folder, exists.
    void (*prepare)(const QString& storeFile);
    // The report, "%1" standing for the store's file name.
    const char* report;
};

void PrintTo(const FailingStartCase& c, std::ostream* os) { *os << c.name; }

class FailingStartTest : public EditorTest,
                         public ::testing::WithParamInterface<FailingStartCase> {};

// The store file exists in each case but the start cannot use it. Unlike a missing store, this
// gives one run-time error and neither a message box nor an end of the program.
TEST_P(FailingStartTest, ReportsTheRunTimeErrorAndDoesNotShow) {
    ASSERT_TRUE(QDir().mkpath(app));
    GetParam().prepare(storeFile);

    EXPECT_FALSE(start());

    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{QString::fromUtf8(GetParam().report).arg(storeFile)});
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
                                           // The file is closed when the lambda returns, so the
                                           // bytes are written out before the start reads them.
                                           // They lack the header SQLite expects.
                                           QFile f(file);
                                           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                           f.write(QByteArray(4096, 'x'));
                                       },
                                       R"(Could not open the database (file "%1"): the file is )"
                                       R"(not a database. SQLite says: file is not a database.)"},
                      FailingStartCase{"NoFirstRunFlag",
                                       [](const QString& file) {
                                           StoreSpec contents = sampleStore();
                                           // Removes the rows but leaves the table trace, so the
                                           // report is about an empty table and not an absent one.
                                           contents.flags.clear();
                                           buildStore(file, contents);
                                       },
                                       "The store %1 holds no first-run flag: its table trace "
                                       "is empty."},
                      FailingStartCase{"NoGroupTable",
                                       [](const QString& file) {
                                           buildStore(file, sampleStore());
                                           // Dropped from an otherwise complete store, so that the
                                           // group list's query is what fails.
                                           execSql(file, QStringLiteral("DROP TABLE Category"));
                                       },
                                       R"(Could not run "select name from Category order by ID" )"
                                       R"((file "%1"): there is no table "Category".)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, AJetStoreNamesTheCommandThatConvertsTheSuite) {
    ASSERT_TRUE(QDir().mkpath(app));
    {
        // The inner block closes the file before the start opens it; buffered bytes could
        // otherwise still be unwritten.
        QFile f(storeFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jetDatabaseStart());
    }
    EXPECT_FALSE(start());
    ASSERT_EQ(fake.runTimeErrors.size(), 1u);
    EXPECT_EQ(fake.runTimeErrors[0],
              QDir::toNativeSeparators(storeFile) +
                  " is a Jet database file, a kind this program does not read. Convert it with: "
                  "stervan-store migrate " +
                  QDir::toNativeSeparators(QFileInfo(app).absoluteFilePath()));
    // The start only recognises the Jet file and names the command; it must not convert or alter
    // the file itself.
    EXPECT_EQ(fileBytes(storeFile), jetDatabaseStart());
}

TEST_F(StartUpTest, AnApplicationFolderPastPosition32767HasItsParentAsBaseFolder) {
    // The last separator at position 32769 (once an "Overflow").
    const QString parent = QDir::toNativeSeparators(QStringLiteral("/x") + QString(32766, u'a'));
    // A platform of its own, since the path is only text and no such folder is made. The parent
    // has 2 + 32766 = 32768 characters, so the separator after it lies beyond what a signed 16-bit
    // position can hold. The window is declared after the platform and so is destroyed before it.
    FakePlatform longFake(parent + separator() + QStringLiteral("Editor"));
    Form1 window(longFake);
    EXPECT_FALSE(window.Form_Load());  // no store there
    EXPECT_TRUE(longFake.runTimeErrors.empty());
    EXPECT_EQ(window.baseFolderValue(), parent);
    ASSERT_EQ(longFake.messages.size(), 1u);
    EXPECT_EQ(longFake.messages[0].prompt, QStringLiteral("Stervan.mdb is not found!"));
}

// Without a separator there is no parent to take as the base folder, so the start stops with a
// run-time error and not with the "not found" message. Only the beginning of the report is
// compared, up to the folder's name.
TEST_F(StartUpTest, AnApplicationFolderWithoutSeparatorIsARunTimeErrorNamingIt) {
    FakePlatform bare(QStringLiteral("Editor"));
    Form1 window(bare);
    EXPECT_FALSE(window.Form_Load());
    ASSERT_EQ(bare.runTimeErrors.size(), 1u);
    EXPECT_TRUE(bare.runTimeErrors[0].startsWith(
        QStringLiteral("Invalid procedure call or argument: the folder \"Editor\"")))
        << bare.runTimeErrors[0].toStdString();
}

}  // namespace
}  // namespace stervan::testing

// Another program changes the store under the model list: each change runs on
// a connection of its own, between the group click and the model click, or
// between the model click and the save. The window reads and writes only the
// row the list shows at that place; when the store holds another row there
// (or the same row under another name), it says so and reads or writes
// nothing.

#include <QLineEdit>
#include <QPushButton>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

const QString kListOutdated =
    QStringLiteral("The model list no longer matches the store. Choose the group again.");
const QString kSaved = QStringLiteral("New model path successfully saved.");

// Axles lists a-axle (rowid 5), b-axle (rowid 1), C-axle (rowid 3); the user
// chooses b-axle, at position 1.
struct StoreChange {
    const char* name;
    const char* sql;
    bool listStillMatches;  // b-axle is still the row at position 1, as listed
};

void PrintTo(const StoreChange& c, std::ostream* os) { *os << c.name; }

const StoreChange kChanges[] = {
    {"InsertBefore", "INSERT INTO Stervan VALUES (8, 'ab-axle', '/cat/ab.cat', 0)", false},
    {"InsertAfter", "INSERT INTO Stervan VALUES (8, 'bz-axle', '/cat/bz.cat', 0)", true},
    {"DeleteTheChosen", "DELETE FROM Stervan WHERE Name = 'b-axle'", false},
    {"DeleteOneBefore", "DELETE FROM Stervan WHERE Name = 'a-axle'", false},
    {"DeleteOneAfter", "DELETE FROM Stervan WHERE Name = 'C-axle'", true},
    {"RenameInPlace", "UPDATE Stervan SET Name = 'b2-axle' WHERE Name = 'b-axle'", false},
    {"MoveToAnotherGroup", "UPDATE Stervan SET District = 2 WHERE Name = 'b-axle'", false},
    {"AnotherModelTakesItsRowid",
     "DELETE FROM Stervan WHERE Name = 'b-axle';"
     "INSERT INTO Stervan (rowid, \"Index\", Name, Path, District) "
     "VALUES (1, 9, 'b-other', '/cat/other.cat', 0)",
     false},
    {"PathChangedElsewhere", "UPDATE Stervan SET Path = '/cat/moved.cat' WHERE Name = 'b-axle'",
     true},
};

class StoreChangedTest : public EditorTest, public ::testing::WithParamInterface<StoreChange> {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("b.cat"));
        startShown();
    }

    // The other program's change, through a connection of its own.
    void changeTheStore() { execSql(storeFile, QString::fromLatin1(GetParam().sql)); }
};

TEST_P(StoreChangedTest, BetweenTheGroupClickAndTheModelClick) {
    chooseGroup(0);
    changeTheStore();
    const std::vector<ModelRow> changed = storedModels();

    clickModel(1);
    if (GetParam().listStillMatches) {
        EXPECT_TRUE(fake.messages.empty());
        EXPECT_EQ(Value(form->pathTxt->text()), storedPath(0, QStringLiteral("b-axle")));
        EXPECT_TRUE(form->BrowseCmd->isEnabled());
    } else {
        ASSERT_EQ(fake.messages.size(), 1u);
        EXPECT_EQ(fake.messages[0], (ShownMessage{kListOutdated, vbOKOnly, QString()}));
        // Nothing was read: the window is as the group click left it.
        EXPECT_EQ(form->pathTxt->text(), QString());
        EXPECT_FALSE(form->BrowseCmd->isEnabled());
    }
    EXPECT_FALSE(form->SaveCmd->isEnabled());
    EXPECT_EQ(storedModels(), changed);
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

TEST_P(StoreChangedTest, BetweenTheModelClickAndTheSave) {
    chooseGroup(0);
    clickModel(1);
    typePath(QStringLiteral("b.cat"));
    changeTheStore();
    std::vector<ModelRow> expected = storedModels();

    click(form->SaveCmd);
    ASSERT_EQ(fake.messages.size(), 1u);
    if (GetParam().listStillMatches) {
        EXPECT_EQ(fake.messages[0].prompt, kSaved);
        for (ModelRow& row : expected) {
            if (row.name == Value("b-axle")) row.path = Value(inSuite(QStringLiteral("b.cat")));
        }
        EXPECT_FALSE(form->pathChangedValue());
    } else {
        EXPECT_EQ(fake.messages[0], (ShownMessage{kListOutdated, vbOKOnly, QString()}));
        // Nothing was written, and the edit stays to be saved.
        EXPECT_TRUE(form->SaveCmd->isEnabled());
        EXPECT_TRUE(form->pathChangedValue());
        EXPECT_EQ(form->pathTxt->text(), QStringLiteral("b.cat"));
    }
    EXPECT_EQ(storedModels(), expected);
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, StoreChangedTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

// Choosing groups and models, and the editing state they leave: through real
// mouse and key events on the shown window, judged by the widgets and by the
// store file.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

QStringList listItems(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

const QString kListOutdated =
    QStringLiteral("The model list no longer matches the store. Choose the group again.");

class SelectionTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        startShown();
        before = storedModels();
    }

    // The editing state of the state table: Save, Browse, pathChanged.
    void expectState(bool save, bool browse, bool changed, const QString& text) {
        EXPECT_EQ(form->SaveCmd->isEnabled(), save) << "Save";
        EXPECT_EQ(form->BrowseCmd->isEnabled(), browse) << "Browse";
        EXPECT_EQ(form->pathChangedValue(), changed) << "pathChanged";
        EXPECT_EQ(form->pathTxt->text(), text);
    }

    std::vector<ModelRow> before;
};

TEST_F(SelectionTest, StateTableAcrossARunOfClicksAndEdits) {
    {
        SCOPED_TRACE("after start");
        expectState(false, false, false, "");
    }
    {
        SCOPED_TRACE("typing before any group");
        typePath(QStringLiteral("x"));
        expectState(true, false, true, "x");
    }
    {
        SCOPED_TRACE("a group chosen after an edit");
        chooseGroup(0);
        expectState(false, false, false, "");
        EXPECT_EQ(listItems(form->ModelList), QStringList({"a-axle", "b-axle", "C-axle"}));
        EXPECT_EQ(form->modelListIndex(), -1);
    }
    {
        SCOPED_TRACE("a model chosen");
        clickModel(1);
        expectState(false, true, false, kAxlePaths[1]);
        EXPECT_EQ(form->modelListIndex(), 1);
    }
    {
        SCOPED_TRACE("the path typed over");
        typePath(QStringLiteral("new.cat"));
        expectState(true, true, true, "new.cat");
    }
    {
        SCOPED_TRACE("the chosen model clicked again");
        clickModel(1);
        expectState(false, true, false, kAxlePaths[1]);
    }
    {
        SCOPED_TRACE("the next model by the arrow key");
        form->ModelList->setFocus();
        QTest::keyClick(form->ModelList, Qt::Key_Down);
        expectState(false, true, false, kAxlePaths[2]);
        EXPECT_EQ(form->modelListIndex(), 2);
    }
    {
        SCOPED_TRACE("the same group chosen again drops the selection");
        typePath(QStringLiteral("dropped"));
        chooseGroup(0);
        expectState(false, false, false, "");
        EXPECT_EQ(form->ModelList->count(), 3);
        EXPECT_EQ(form->modelListIndex(), -1);
    }
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(storedModels(), before) << "nothing is written without a save";
}

TEST_F(SelectionTest, ArrowKeysInTheClosedGroupBoxChooseAndTypingDoesNot) {
    QComboBox* combo = form->DistrictCB;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(listItems(form->ModelList), QStringList({"a-axle", "b-axle", "C-axle"}));
    clickModel(0);
    ASSERT_EQ(form->pathTxt->text(), kAxlePaths[0]);

    // Typing another group's name, then Enter: no choice, and the box shows
    // the chosen group again.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, QStringLiteral("Gearboxes"));
    ASSERT_EQ(combo->currentText(), QStringLiteral("Gearboxes"));
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Axles"));
    // Typing it again, then leaving the box: the same.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, QStringLiteral("Gearboxes"));
    QTest::keyClick(combo, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), combo);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Axles"));
    EXPECT_EQ(listItems(form->ModelList), QStringList({"a-axle", "b-axle", "C-axle"}));
    expectState(false, true, false, kAxlePaths[0]);

    // The arrow key still chooses: the next group, which has no models.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(form->ModelList->count(), 0);
    expectState(false, false, false, "");
}

TEST_F(SelectionTest, TextTypedBeforeAnyChoiceGoesOnEnterAndOnLeavingTheBox) {
    QComboBox* combo = form->DistrictCB;
    combo->setFocus();
    QTest::keyClicks(combo, QStringLiteral("Axles"));
    QTest::keyClick(combo, Qt::Key_Enter);  // the keypad's Enter
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QString());
    QTest::keyClicks(combo, QStringLiteral("Brakes"));
    form->pathTxt->setFocus();
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QString());
    EXPECT_EQ(form->ModelList->count(), 0);
    EXPECT_TRUE(fake.messages.empty());
}

TEST_F(SelectionTest, ModelClickRunsOncePerChoiceAndNeverOnClearOrFocus) {
    chooseGroup(0);
    // The store loses every model of the group behind the list's back, so that
    // each run of the model click shows one message.
    execSql(storeFile, QStringLiteral("DELETE FROM Stervan WHERE District = 0"));

    clickModel(2);  // a new row: selection moves on the press, click on release
    EXPECT_EQ(fake.messages.size(), 1u);
    clickModel(2);  // the chosen row again
    EXPECT_EQ(fake.messages.size(), 2u);
    QTest::keyClick(form->ModelList, Qt::Key_Up);
    EXPECT_EQ(fake.messages.size(), 3u);
    QTest::keyClick(form->ModelList, Qt::Key_Up);
    EXPECT_EQ(fake.messages.size(), 4u);
    QTest::keyClick(form->ModelList, Qt::Key_Up);  // at the top: no move, no choice
    EXPECT_EQ(fake.messages.size(), 4u);
    for (const ShownMessage& m : fake.messages) {
        EXPECT_EQ(m, (ShownMessage{kListOutdated, vbOKOnly, QString()}));
    }

    // Clearing and refilling the list, and tabbing into it, choose nothing.
    fake.messages.clear();
    chooseGroup(2);
    ASSERT_EQ(form->ModelList->count(), 3);
    form->pathTxt->setFocus();
    QTest::keyClick(form->pathTxt, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), form->ModelList);
    EXPECT_EQ(form->modelListIndex(), -1);
    expectState(false, false, false, "");
    EXPECT_TRUE(fake.messages.empty());

    // Space on the list's current row chooses it.
    QTest::keyClick(form->ModelList, Qt::Key_Space);
    EXPECT_EQ(form->modelListIndex(), form->ModelList->currentRow());
    EXPECT_TRUE(form->BrowseCmd->isEnabled());
}

TEST_F(SelectionTest, ListsKeepTheQueryOrderAndReadFirstAndLastModels) {
    // By ID, not by name or insertion.
    ASSERT_EQ(form->DistrictCB->count(), 3);
    EXPECT_EQ(form->DistrictCB->itemText(0), QStringLiteral("Axles"));
    EXPECT_EQ(form->DistrictCB->itemText(2), QStringLiteral("Gearboxes"));

    chooseGroup(0);
    // The store's name order ignores case; a sorting list would put "C-axle" first.
    EXPECT_EQ(listItems(form->ModelList), QStringList({"a-axle", "b-axle", "C-axle"}));
    clickModel(0);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[0]);
    clickModel(2);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[2]);
    EXPECT_TRUE(fake.messages.empty());
}

TEST_F(SelectionTest, NullNameAndNullPathShowAsEmptyText) {
    chooseGroup(2);
    EXPECT_EQ(listItems(form->ModelList), QStringList({"", "gear", "nopath"}));
    clickModel(0);
    EXPECT_EQ(form->pathTxt->text(), QStringLiteral("/cat/unnamed.cat"));
    clickModel(2);
    expectState(false, true, false, "");
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(storedModels(), before) << "a Null shown is not written back";
}

TEST_F(SelectionTest, GroupWithoutModelsEmptiesEverything) {
    chooseGroup(0);
    clickModel(1);
    typePath(QStringLiteral("edited"));
    chooseGroup(1);
    EXPECT_EQ(form->ModelList->count(), 0);
    expectState(false, false, false, "");
}

TEST_F(SelectionTest, ClicksWithNothingSelectedChangeNothing) {
    chooseGroup(0);
    clickModel(1);
    typePath(QStringLiteral("edited"));

    // The group box's list index -1: the group click changes nothing.
    form->DistrictCB->setCurrentIndex(-1);
    form->DistrictCB_Click();
    EXPECT_EQ(form->ModelList->count(), 3);
    expectState(true, true, true, "edited");

    // No model selected: the model click changes nothing.
    form->ModelList->clearSelection();
    form->ModelList_Click();
    expectState(true, true, true, "edited");
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

TEST_F(SelectionTest, ModelClickPastTheStoredModelsOnlyTellsTheUser) {
    chooseGroup(0);
    clickModel(0);
    typePath(QStringLiteral("edited"));
    // Two of the group's three models are gone from the store.
    execSql(storeFile, QStringLiteral("DELETE FROM Stervan WHERE Name IN ('a-axle', 'b-axle')"));
    const std::vector<ModelRow> stored = storedModels();

    clickModel(2);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0], (ShownMessage{kListOutdated, vbOKOnly, QString()}));
    expectState(true, true, true, "edited");
    EXPECT_EQ(storedModels(), stored);
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

TEST_F(SelectionTest, ModelClickWithoutAChosenGroupOnlyTellsTheUser) {
    chooseGroup(0);
    form->DistrictCB->setCurrentIndex(-1);
    clickModel(1);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].prompt, kListOutdated);
    expectState(false, false, false, "");
}

TEST_F(SelectionTest, ModelClickWithAnotherGroupInTheBoxOnlyTellsTheUser) {
    chooseGroup(0);
    // The box names Gearboxes now, the list still holds the Axles models: the
    // Gearboxes model at that position is not the one the list shows.
    form->DistrictCB->setCurrentIndex(2);
    clickModel(1);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].prompt, kListOutdated);
    expectState(false, false, false, "");
}

TEST_F(SelectionTest, AFailingQueryIsARunTimeErrorThatStopsTheHandler) {
    chooseGroup(0);
    clickModel(0);
    typePath(QStringLiteral("edited"));
    execSql(storeFile, QStringLiteral("DROP TABLE Stervan"));

    chooseGroup(2);
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{
                  QStringLiteral(R"(Could not run "select * from Stervan where district=2 order )"
                                 R"(by name" (file "%1"): there is no table "Stervan".)")
                      .arg(storeFile)});
    // The failure came at the query, before any step of the handler.
    EXPECT_EQ(form->ModelList->count(), 3);
    expectState(true, true, true, "edited");
}

}  // namespace
}  // namespace stervan::testing

// The model list by keyboard and with Ctrl held: through real key and mouse
// events on the shown, active window, judged by the widgets and by what a save
// then writes to the store file.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

// Checks which model counts as chosen after keys, Ctrl gestures and clicks on empty space. Each
// test starts from a shown window over the sample store, sets up a choice by key or click, makes
// the gesture, and compares modelListIndex() and the path box. The Ctrl and empty-space tests then
// save a new path, so the row that changed in the store shows which model the window really held.
// Steps build on the focus and choice left by the ones before, so their order within a test
// matters.
const QString kSaved = QStringLiteral("New model path successfully saved.");

class KeyboardTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("cat/new.cat"));
        startShown();
        form->activateWindow();
        // Activation is asynchronous, and QApplication::focusWidget() is null while no window of
        // the program is active. Without this wait tabIntoAxles() could fail at its first check.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The Axles group chosen by the arrow key, then Tab into the model list.
    void tabIntoAxles() {
        ASSERT_EQ(QApplication::focusWidget(), form->DistrictCB);
        // The box starts at index -1, so one Down lands on row 0.
        QTest::keyClick(form->DistrictCB, Qt::Key_Down);
        ASSERT_EQ(form->DistrictCB->currentIndex(), 0);
        QTest::keyClick(form->DistrictCB, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form->ModelList);
    }

    // Types a path of an existing file and saves it: the store then says
    // which model the window had chosen.
    void saveNewPath() {
        typePath(QStringLiteral("cat/new.cat"));
        click(form->SaveCmd);
        ASSERT_FALSE(fake.messages.empty());
        EXPECT_EQ(fake.messages.back().prompt, kSaved);
    }

    // The typed text joined to the base folder as it was typed.
    QString newPath() const { return suite + separator() + QStringLiteral("cat/new.cat"); }
};

struct FirstKeyCase {
    const char* name;
    Qt::Key key;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const FirstKeyCase& c, std::ostream* os) { *os << c.name; }

class FirstKeyTest : public KeyboardTest, public ::testing::WithParamInterface<FirstKeyCase> {};

TEST_P(FirstKeyTest, TabbingInChoosesNothingAndTheFirstKeyChoosesTheFirstModel) {
    tabIntoAxles();
    // Qt's item views by default make a row current when they gain the focus with none. If that
    // happened here, the first Down would step on to row 1 and skip row 0.
    EXPECT_EQ(form->ModelList->currentRow(), -1) << "a row became current on the focus";
    EXPECT_EQ(form->modelListIndex(), -1);
    EXPECT_FALSE(form->BrowseCmd->isEnabled());
    EXPECT_EQ(form->pathTxt->text(), QString());

    QTest::keyClick(form->ModelList, GetParam().key);
    EXPECT_EQ(form->modelListIndex(), 0);
    EXPECT_EQ(form->ModelList->currentRow(), 0);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[0]);
    EXPECT_TRUE(form->BrowseCmd->isEnabled());
    // Showing a stored path is not an edit, so Save stays disabled.
    EXPECT_FALSE(form->SaveCmd->isEnabled());

    // The next Down goes on to the second model.
    QTest::keyClick(form->ModelList, Qt::Key_Down);
    EXPECT_EQ(form->modelListIndex(), 1);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[1]);
    EXPECT_TRUE(fake.messages.empty());
}

// The case name ends the test name, as in "/Down"; GoogleTest wants these names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, FirstKeyTest,
                         ::testing::Values(FirstKeyCase{"Down", Qt::Key_Down},
                                           FirstKeyCase{"Space", Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EndWithNoModelChosenChoosesTheLastModelAndHomeTheFirst) {
    tabIntoAxles();
    const int last = form->ModelList->count() - 1;
    // With one row Home and End would land on the same model and prove nothing.
    ASSERT_GT(last, 0);
    QTest::keyClick(form->ModelList, Qt::Key_End);
    EXPECT_EQ(form->modelListIndex(), last);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[last]);
    QTest::keyClick(form->ModelList, Qt::Key_Home);
    EXPECT_EQ(form->modelListIndex(), 0);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[0]);
    // End once more, this time from a chosen model instead of from no current row.
    QTest::keyClick(form->ModelList, Qt::Key_End);
    EXPECT_EQ(form->modelListIndex(), last);
}

TEST_F(KeyboardTest, LeavingAndReenteringTheListKeepsTheChosenModelCurrent) {
    tabIntoAxles();
    QTest::keyClick(form->ModelList, Qt::Key_Down);
    QTest::keyClick(form->ModelList, Qt::Key_Down);
    ASSERT_EQ(form->modelListIndex(), 1);
    QTest::keyClick(form->ModelList, Qt::Key_Tab);
    // The Backtab goes to whichever widget Tab reached, so the test does not depend on what
    // follows the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), form->ModelList);
    EXPECT_EQ(form->ModelList->currentRow(), 1);
    EXPECT_EQ(form->modelListIndex(), 1);
    // Going on to row 2 shows that the list took up at row 1 and did not start over at the top.
    QTest::keyClick(form->ModelList, Qt::Key_Down);
    EXPECT_EQ(form->modelListIndex(), 2);
}

// A gesture with Ctrl held, made while the model at row 1 is chosen.
struct CtrlCase {
    const char* name;
    int clickedRow;  // -1: Ctrl+Space on the current row
    // The row expected in modelListIndex(), used also as the index into kAxlePaths and the model
    // names.
    int chosenAfter;
};

void PrintTo(const CtrlCase& c, std::ostream* os) { *os << c.name; }

class CtrlTest : public KeyboardTest, public ::testing::WithParamInterface<CtrlCase> {};

// In a single-selection list Qt lets Ctrl with a click or Space deselect the selected row. The
// choice must survive that, or Save would have no model to write to.
TEST_P(CtrlTest, ChosenModelStaysChosenUntilTheNextGroupClick) {
    const CtrlCase& c = GetParam();
    chooseGroup(0);
    clickModel(1);
    ASSERT_EQ(form->modelListIndex(), 1);
    QListWidget* list = form->ModelList;
    if (c.clickedRow < 0) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    } else {
        const QPoint at = list->visualItemRect(list->item(c.clickedRow)).center();
        // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not
        // to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    }
    EXPECT_EQ(form->modelListIndex(), c.chosenAfter);
    EXPECT_EQ(form->pathTxt->text(), kAxlePaths[c.chosenAfter]);
    EXPECT_TRUE(form->BrowseCmd->isEnabled());

    saveNewPath();
    const char* const names[] = {"a-axle", "b-axle", "C-axle"};
    // All three rows are read, so a write to the wrong model shows as well. For clickedRow 2,
    // C-axle must hold the new path while a-axle and b-axle keep theirs.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(names[row]);
        EXPECT_EQ(storedPath(0, QLatin1String(names[row])),
                  row == c.chosenAfter ? Value(newPath()) : Value(kAxlePaths[row]));
    }

    // The next group click drops the choice.
    chooseGroup(0);
    EXPECT_EQ(form->modelListIndex(), -1);
    EXPECT_FALSE(form->BrowseCmd->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Gestures, CtrlTest,
                         ::testing::Values(CtrlCase{"CtrlClickOnTheChosenModel", 1, 1},
                                           CtrlCase{"CtrlSpaceOnTheChosenModel", -1, 1},
                                           CtrlCase{"CtrlClickOnAnotherModelChoosesIt", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, ClickBelowTheLastModelKeepsTheChoice) {
    chooseGroup(0);
    clickModel(2);
    QListWidget* list = form->ModelList;
    const QRect last = list->visualItemRect(list->item(2));
    const QPoint below(last.center().x(), last.bottom() + 3 * last.height());
    // The point lies three row heights under the last row: with rows 17 high and a last bottom of
    // 50 it is at y 101. It must still be inside the viewport to hit the list's empty part.
    ASSERT_LT(below.y(), list->viewport()->height());
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, below);
        EXPECT_EQ(form->modelListIndex(), 2);
    }
    saveNewPath();
    EXPECT_EQ(storedPath(0, QStringLiteral("C-axle")), Value(newPath()));
}

}  // namespace
}  // namespace stervan::testing

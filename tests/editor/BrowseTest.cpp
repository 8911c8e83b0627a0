// Browsing for a catalog file with the scripted file dialog behind the
// window's CommonDialog1.

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

// Starts each test with model 1 of group 0 chosen and nothing edited, a state in which browsing is
// enabled.
class BrowseTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        startShown();
        chooseGroup(0);
        clickModel(1);
        ASSERT_TRUE(form->BrowseCmd->isEnabled());
        // Taken after the clicks, so a later difference comes from what the test itself does.
        before = storedModels();
    }

    // Checks that a browse without a result left the path box, the Save button, the changed mark
    // and the store alone. The caller gives `save` and `changed`, since an edit made before the
    // browse must outlast it.
    void expectUnchanged(const QString& text, bool save, bool changed) {
        EXPECT_EQ(form->pathTxt->text(), text);
        EXPECT_EQ(form->SaveCmd->isEnabled(), save);
        EXPECT_EQ(form->pathChangedValue(), changed);
        EXPECT_TRUE(fake.messages.empty());
        EXPECT_TRUE(fake.runTimeErrors.empty());
        EXPECT_EQ(storedModels(), before);
    }

    std::vector<ModelRow> before;
};

TEST_F(BrowseTest, AChosenFileGoesIntoThePathBoxAsAnEdit) {
    const QString chosen = inSuite(QStringLiteral("cat/new.cat"));
    fake.dialogAnswers = {DialogAnswer::choose(chosen)};
    click(form->BrowseCmd);

    ASSERT_EQ(fake.dialogRequests.size(), 1u);
    const OpenDialogRequest& request = fake.dialogRequests[0];
    EXPECT_EQ(request.initialFolder, suite);
    EXPECT_EQ(request.nameFilters, QStringList{QStringLiteral("VORLAK Catlog Files (*.cat)")});
    EXPECT_EQ(request.fileName, QString());
    EXPECT_TRUE(form->CommonDialog1.CancelError);
    EXPECT_EQ(form->CommonDialog1.Flags, 8);
    EXPECT_EQ(form->CommonDialog1.InitDir, suite);
    // The filter joins a description and its pattern with bars; the request checked above carries
    // the description alone.
    EXPECT_EQ(form->CommonDialog1.Filter, QStringLiteral("VORLAK Catlog Files (*.cat)|*.cat|"));

    EXPECT_EQ(form->pathTxt->text(), chosen);
    EXPECT_TRUE(form->SaveCmd->isEnabled());
    EXPECT_TRUE(form->pathChangedValue());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_EQ(storedModels(), before) << "browsing writes nothing";
}

TEST_F(BrowseTest, AnEmptyNameShowsTheDialogAgainWithAnEmptyField) {
    // The box is expected to show the platform's own separators, so the path is converted before
    // it is compared.
    const QString chosen = QDir::toNativeSeparators(QStringLiteral("/elsewhere/x.cat"));
    fake.dialogAnswers = {DialogAnswer::choose(QString()), DialogAnswer::choose(chosen)};
    click(form->BrowseCmd);
    ASSERT_EQ(fake.dialogRequests.size(), 2u);
    // The second dialog must not be filled in with anything from the first.
    for (const OpenDialogRequest& r : fake.dialogRequests) EXPECT_EQ(r.fileName, QString());
    EXPECT_EQ(form->pathTxt->text(), chosen);
    EXPECT_TRUE(form->SaveCmd->isEnabled());
}

struct QuietEndCase {
    const char* name;
    DialogAnswer answer;
};

// GoogleTest picks this overload to print a case by its name instead of its raw bytes.
void PrintTo(const QuietEndCase& c, std::ostream* os) { *os << c.name; }

class BrowseQuietTest : public BrowseTest, public ::testing::WithParamInterface<QuietEndCase> {};

TEST_P(BrowseQuietTest, EndsQuietlyWithNothingChanged) {
    // Once right after the model click, once after an edit.
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "after an edit" : "after the model click");
        if (edited) typePath(QStringLiteral("typed"));
        const QString text = form->pathTxt->text();
        fake.dialogAnswers = {GetParam().answer};
        click(form->BrowseCmd);
        EXPECT_FALSE(fake.dialogRequests.empty());
        // In the first round both flags are false; in the second the typed text has set both, and
        // the browse must not clear them.
        expectUnchanged(text, edited, edited);
        // Without this, the requests of the first round would satisfy the check for a dialog in
        // the second.
        fake.dialogRequests.clear();
    }
    // The window goes on: the next browse works.
    const QString next = QDir::toNativeSeparators(QStringLiteral("/x/y.cat"));
    fake.dialogAnswers = {DialogAnswer::choose(next)};
    click(form->BrowseCmd);
    EXPECT_EQ(form->pathTxt->text(), next);
}

// The last case's name has 1 + 300 + 4 = 305 characters and must end as quietly as a cancel, with
// no message and no run-time error.
INSTANTIATE_TEST_SUITE_P(Cases, BrowseQuietTest,
                         ::testing::Values(QuietEndCase{"Cancel", DialogAnswer::cancel()},
                                           QuietEndCase{"DialogFails", DialogAnswer::fail()},
                                           QuietEndCase{
                                               "NameLongerThanTheBuffer",
                                               DialogAnswer::choose(QStringLiteral("/") +
                                                                    QString(300, u'n') + ".cat")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

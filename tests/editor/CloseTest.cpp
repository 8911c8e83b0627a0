// Closing: the Close button's question, the unload on every way of closing,
// the back-up copy and the start of the companion.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"
#include "store/StoreFiles.h"

namespace stervan::testing {
namespace {

const ShownMessage kQuestion{
    QStringLiteral("The current path has been modified, would you like to save it?"), vbYesNo,
    QStringLiteral("Confirmation")};
const ShownMessage kSaved{QStringLiteral("New model path successfully saved."), vbOKOnly, {}};
const ShownMessage kBad{QStringLiteral("Bad file name or path."), vbOKOnly, {}};

class CloseTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        buildStore(defaultCopy, StoreSpec{});  // an old default copy, to be replaced
        makeSuiteFile(QStringLiteral("b.cat"));
        // What the default copy holds at the moment the companion starts.
        fake.onShell = [this] { copyAtShell = fileBytes(defaultCopy); };
        startShown();
        before = storedModels();
    }

    void editModel() {
        chooseGroup(0);
        clickModel(0);
        typePath(QStringLiteral("b.cat"));
    }

    // Closed and unloaded once: store closed, default copy equal to the store
    // before the companion started, companion started once from the
    // application folder.
    void expectUnloaded() {
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->isStoreOpen());
        EXPECT_TRUE(fake.runTimeErrors.empty());
        ASSERT_EQ(fake.shells.size(), 1u);
        EXPECT_EQ(fake.shells[0],
                  (ShellCall{app + separator() + executableName(QStringLiteral("grevask")), app}));
        const QByteArray store = fileBytes(storeFile);
        EXPECT_FALSE(store.isEmpty());
        EXPECT_EQ(copyAtShell, store);
        EXPECT_EQ(fileBytes(defaultCopy), store);
    }

    std::vector<ModelRow> before;
    QByteArray copyAtShell;
};

TEST_F(CloseTest, WithoutAnEditAsksNothingAndUnloads) {
    click(form->CloseCmd);
    EXPECT_TRUE(fake.messages.empty());
    expectUnloaded();
    EXPECT_EQ(storedModels(), before);
    EXPECT_EQ(readModels(defaultCopy), before);
}

TEST_F(CloseTest, AnEditAnsweredNoIsLost) {
    editModel();
    fake.answers = {vbNo};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, std::vector<ShownMessage>{kQuestion});
    expectUnloaded();
    EXPECT_EQ(storedModels(), before);
}

TEST_F(CloseTest, AnEditAnsweredYesIsSavedThenTheWindowCloses) {
    editModel();
    fake.answers = {vbYes};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, (std::vector<ShownMessage>{kQuestion, kSaved}));
    expectUnloaded();
    const Value saved(inSuite(QStringLiteral("b.cat")));
    EXPECT_EQ(storedPath(0, QStringLiteral("a-axle")), saved);
    EXPECT_EQ(readModels(defaultCopy), storedModels());
}

// Yes keeps the edit: when the save refuses it, the window stays with the
// edit, and the next Close asks again.
enum class Refusal { BadPath, NoModelChosen, ListOutdated };

struct RefusedAtClose {
    const char* name;
    Refusal refusal;
    const char* told;
};

void PrintTo(const RefusedAtClose& c, std::ostream* os) { *os << c.name; }

const RefusedAtClose kRefusedAtClose[] = {
    {"BadPath", Refusal::BadPath, "Bad file name or path."},
    {"NoModelChosen", Refusal::NoModelChosen, "Choose a model before saving."},
    {"ListOutdated", Refusal::ListOutdated,
     "The model list no longer matches the store. Choose the group again."},
};

class RefusedAtCloseTest : public CloseTest,
                           public ::testing::WithParamInterface<RefusedAtClose> {};

TEST_P(RefusedAtCloseTest, AnEditAnsweredYesAndRefusedKeepsTheWindow) {
    switch (GetParam().refusal) {
        case Refusal::BadPath:
            editModel();
            typePath(QStringLiteral("none.cat"));
            break;
        case Refusal::NoModelChosen:
            chooseGroup(0);
            typePath(QStringLiteral("b.cat"));
            break;
        case Refusal::ListOutdated:
            editModel();
            // Another program removes the chosen model.
            execSql(storeFile, QStringLiteral("DELETE FROM Stervan WHERE Name = 'a-axle'"));
            break;
    }
    const std::vector<ModelRow> stored = storedModels();
    const QString typed = form->pathTxt->text();
    const ShownMessage refused{QString::fromUtf8(GetParam().told), vbOKOnly, {}};
    fake.answers = {vbYes};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, (std::vector<ShownMessage>{kQuestion, refused}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isStoreOpen());
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_EQ(form->pathTxt->text(), typed);
    EXPECT_TRUE(form->pathChangedValue());
    EXPECT_TRUE(form->SaveCmd->isEnabled());
    EXPECT_EQ(storedModels(), stored);

    // The next Close asks again; No closes without the edit.
    fake.messages.clear();
    fake.answers = {vbNo};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, std::vector<ShownMessage>{kQuestion});
    expectUnloaded();
    EXPECT_EQ(storedModels(), stored);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedAtCloseTest, ::testing::ValuesIn(kRefusedAtClose),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloseTest, TheCloseBoxAfterAnEditAsksNothing) {
    editModel();
    form->close();  // what the close box and the system menu ask for
    EXPECT_TRUE(fake.messages.empty());
    expectUnloaded();
    EXPECT_EQ(storedModels(), before);

    // A second close request unloads nothing again.
    QCloseEvent again;
    QCoreApplication::sendEvent(form.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(fake.shells.size(), 1u);
}

TEST_F(CloseTest, AfterASavedEditNothingIsAsked) {
    editModel();
    click(form->SaveCmd);
    ASSERT_FALSE(form->pathChangedValue());
    fake.messages.clear();
    click(form->CloseCmd);
    EXPECT_TRUE(fake.messages.empty());
    expectUnloaded();
}

TEST_F(CloseTest, AFailingCompanionStartIsARunTimeErrorAfterTheCopy) {
    fake.shellFails = true;
    click(form->CloseCmd);
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{QStringLiteral("The companion program cannot be started.")});
    EXPECT_EQ(fake.shells.size(), 1u);
    EXPECT_EQ(fileBytes(defaultCopy), fileBytes(storeFile));
    EXPECT_FALSE(form->isStoreOpen());
}

TEST_F(CloseTest, AMissingDefaultFolderIsARunTimeErrorBeforeTheCompanion) {
    const QByteArray storeBefore = fileBytes(storeFile);
    ASSERT_TRUE(QDir(defaultFolder).removeRecursively());
    click(form->CloseCmd);
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{
                  QStringLiteral("The folder %1 does not exist: the store %2 cannot be copied to "
                                 "%3.")
                      .arg(defaultFolder, store::storeCopySource(app), defaultCopy)});
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_FALSE(form->isStoreOpen());
    EXPECT_EQ(fileBytes(storeFile), storeBefore);
    EXPECT_FALSE(QFileInfo::exists(defaultFolder));
    EXPECT_EQ(QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Stervan.mdb")});
}

TEST_F(CloseTest, ARunTimeErrorInTheSaveStopsTheClose) {
    editModel();
    execSql(storeFile, QStringLiteral("DROP TABLE Stervan"));
    const QByteArray defaultBefore = fileBytes(defaultCopy);
    fake.answers = {vbYes};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, std::vector<ShownMessage>{kQuestion});
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{
                  QStringLiteral(R"(Could not run "select * from Stervan where district=0 order )"
                                 R"(by name" (file "%1"): there is no table "Stervan".)")
                      .arg(storeFile)});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_EQ(fileBytes(defaultCopy), defaultBefore);
}

}  // namespace
}  // namespace stervan::testing

// Closing: the Close button's question, the unload on every way of closing,
// the back-up copy and the start of the companion.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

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

// A default copy that cannot be refreshed for a cause the user can mend: a
// box names the cause and asks whether to close without refreshing it. No
// keeps the window, the store open again and every handler working; the next
// close tries the copy again. Yes closes as the close would, companion
// started, the default copy as it was.
enum class Unrefreshed { NoDefaultFolder, DefaultIsAFile, WriteProtectedDefaultCopy };

struct UnrefreshedCase {
    const char* name;
    Unrefreshed cause;
    const char* told;  // the start of the cause's text, the default folder or copy following
};

void PrintTo(const UnrefreshedCase& c, std::ostream* os) { *os << c.name; }

const UnrefreshedCase kUnrefreshed[] = {
    {"NoDefaultFolder", Unrefreshed::NoDefaultFolder, "The folder "},
    {"DefaultIsAFile", Unrefreshed::DefaultIsAFile, ""},
    {"WriteProtectedDefaultCopy", Unrefreshed::WriteProtectedDefaultCopy, "The default copy "},
};

class UnrefreshedTest : public CloseTest, public ::testing::WithParamInterface<UnrefreshedCase> {
protected:
    void TearDown() override {
        QFile::setPermissions(defaultCopy, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Lays the cause out; what the user does to mend it.
    std::function<void()> layOut() {
        switch (GetParam().cause) {
            case Unrefreshed::NoDefaultFolder:
                EXPECT_TRUE(QDir(defaultFolder).removeRecursively());
                return [this] { EXPECT_TRUE(QDir().mkpath(defaultFolder)); };
            case Unrefreshed::DefaultIsAFile:
                EXPECT_TRUE(QDir(defaultFolder).removeRecursively());
                EXPECT_TRUE(writeFileBytes(defaultFolder, "a file"));
                return [this] {
                    EXPECT_TRUE(QFile::remove(defaultFolder));
                    EXPECT_TRUE(QDir().mkpath(defaultFolder));
                };
            case Unrefreshed::WriteProtectedDefaultCopy:
                EXPECT_TRUE(QFile::setPermissions(defaultCopy, QFile::ReadOwner));
                return [this] {
                    EXPECT_TRUE(
                        QFile::setPermissions(defaultCopy, QFile::ReadOwner | QFile::WriteOwner));
                };
        }
        return {};
    }

    static bool writeFileBytes(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // The one box of a refused copy, asked with Yes and No.
    void expectAsked() {
        ASSERT_EQ(fake.messages.size(), 1u);
        const ShownMessage& box = fake.messages[0];
        EXPECT_EQ(box.style, vbYesNo);
        EXPECT_EQ(box.title, QString()) << "the box is titled Stervan";
        const QString cause =
            QString::fromUtf8(GetParam().told) +
            (GetParam().cause == Unrefreshed::WriteProtectedDefaultCopy ? defaultCopy
                                                                        : defaultFolder);
        EXPECT_TRUE(box.prompt.startsWith(cause)) << box.prompt.toStdString();
        EXPECT_TRUE(box.prompt.endsWith(
            "\n\nThe default copy was not refreshed. Close without refreshing it?"))
            << box.prompt.toStdString();
        EXPECT_TRUE(fake.runTimeErrors.empty());
    }
};

TEST_P(UnrefreshedTest, NoKeepsTheWindowWorkingAndTheNextCloseCopies) {
    chooseGroup(0);
    clickModel(0);
    const std::function<void()> mend = layOut();
    const QStringList before = treeListing(app);
    click(form->CloseCmd);
    expectAsked();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_EQ(treeListing(app), before) << "a refused copy changed a file";
    EXPECT_EQ(form->ModelList->count(), 3);
    EXPECT_EQ(form->modelListIndex(), 0);

    // Every handler works on the store opened again.
    fake.messages.clear();
    clickModel(1);
    EXPECT_EQ(form->pathTxt->text(), QLatin1String(kAxlePaths[1]));
    typePath(QStringLiteral("b.cat"));
    click(form->SaveCmd);
    EXPECT_EQ(fake.messages, std::vector<ShownMessage>{kSaved});
    EXPECT_EQ(storedPath(0, QStringLiteral("b-axle")), Value(inSuite(QStringLiteral("b.cat"))));

    // Mended, the next close copies and starts the companion.
    fake.messages.clear();
    mend();
    click(form->CloseCmd);
    EXPECT_TRUE(fake.messages.empty());
    expectUnloaded();
}

TEST_P(UnrefreshedTest, YesClosesWithoutTheCopyAndStartsTheCompanion) {
    layOut();
    const QStringList before = treeListing(app);
    fake.answers = {vbYes};
    click(form->CloseCmd);
    expectAsked();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->isStoreOpen());
    EXPECT_EQ(fake.shells.size(), 1u);
    EXPECT_EQ(treeListing(app), before);
}

INSTANTIATE_TEST_SUITE_P(Causes, UnrefreshedTest, ::testing::ValuesIn(kUnrefreshed),
                         [](const auto& info) { return std::string(info.param.name); });

// A Default folder whose bits forbid writing, with a default copy that may be
// written: the copy could only be written in place, which is never done
// unasked. No keeps the window and the default copy as it was; Yes at the
// next close writes it in place (the same file) and closes.
TEST_F(CloseTest, AnInPlaceCopyIsAskedFirst) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a Windows folder takes new files whatever its read-only attribute";
#else
    const QFile::Permissions folderBits = QFile::permissions(defaultFolder);
    ASSERT_TRUE(QFile::setPermissions(defaultFolder, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray defaultBefore = fileBytes(defaultCopy);
    const QString question =
        QStringLiteral(
            "The Default folder %1 is write-protected, so the default copy %2 can only "
            "be overwritten in place; a crash during that would leave it damaged. "
            "Overwrite it anyway?")
            .arg(defaultFolder, defaultCopy);

    fake.answers = {vbNo};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, (std::vector<ShownMessage>{{question, vbYesNo, QString()}}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(fake.shells.empty());
    EXPECT_EQ(fileBytes(defaultCopy), defaultBefore);
    // The window still works on the store.
    chooseGroup(0);
    clickModel(1);
    EXPECT_EQ(form->pathTxt->text(), QLatin1String(kAxlePaths[1]));

    fake.messages.clear();
    fake.answers = {vbYes};
    click(form->CloseCmd);
    EXPECT_EQ(fake.messages, (std::vector<ShownMessage>{{question, vbYesNo, QString()}}));
    EXPECT_EQ(QDir(defaultFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Default.mdb")});
    QFile::setPermissions(defaultFolder, folderBits);
    expectUnloaded();
#endif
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

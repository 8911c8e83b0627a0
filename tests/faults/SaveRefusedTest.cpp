// A save that fails for a reason the user can mend (the store locked by
// another program, write-protected, on a full disk) writes nothing, says why
// in a box, and leaves the window as it was: the text, Save enabled, the edit
// pending, Close still asking. Once the cause is gone, Save goes through. The
// busy cursor shows while a lock is waited for, and each action waits once.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include "FaultFixture.h"
#include "FaultVfs.h"
#include "FaultWindow.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::testing {
namespace {

const QString kSaved = QStringLiteral("New model path successfully saved.");
const QString kQuestion =
    QStringLiteral("The current path has been modified, would you like to save it?");

StoreSpec twoModels() {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}};
    spec.models = {{Value(1), Value("a"), Value("/old/a.cat"), Value(0)},
                   {Value(2), Value("b"), Value("/old/b.cat"), Value(0)}};
    return spec;
}

// The suite, its layer, a lock holder, and the window with a model chosen.
class SaveRefusedTest : public ::testing::Test {
protected:
    void SetUp() override {
        FaultVfs::install();
        ASSERT_TRUE(suite.isValid());
        buildStore(store, twoModels());
        catalog = QDir(suite.root()).filePath(QStringLiteral("catalogs/new.cat"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(catalog).path()));
        ASSERT_TRUE(writeFile(catalog, "catalog"));
    }
    void TearDown() override {
        window.form.reset();
        lock.release();
        QFile::setPermissions(store, kReadOnlyFile | QFile::WriteOwner);
    }

    void startWithModelChosen() {
        ASSERT_TRUE(window.start());
        ASSERT_TRUE(window.chooseGroup(0));
        ASSERT_TRUE(window.chooseModel(1));
        watch.watch(window.fake);
    }

    // The refused save's box, and the window as it was.
    void expectRefused(const char* reason) {
        EXPECT_EQ(window.runTimeError(), QString());
        ASSERT_EQ(window.fake.messages.size(), 1u);
        const ShownMessage& box = window.fake.messages[0];
        EXPECT_EQ(box.style, vbOKOnly);
        EXPECT_EQ(box.title, QString()) << "the box carries the title Stervan";
        EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("The path was not saved: ")))
            << box.prompt.toStdString();
        EXPECT_TRUE(box.prompt.contains(QLatin1String(reason))) << box.prompt.toStdString();
        EXPECT_EQ(unreadableBecause(box.prompt, store), QString()) << box.prompt.toStdString();
        EXPECT_EQ(window.form->pathTxt->text(), catalog);
        EXPECT_TRUE(window.form->SaveCmd->isEnabled());
        EXPECT_TRUE(window.form->pathChangedValue());
        EXPECT_TRUE(window.form->isStoreOpen());
        EXPECT_EQ(readModels(store), twoModels().models) << "a refused save wrote";
        EXPECT_EQ(watch.boxesWithBusyCursor, 0) << "the box showed under the busy cursor";
        EXPECT_EQ(watch.sleepsWithoutBusyCursor, 0) << "a wait showed no busy cursor";
        EXPECT_LE(watch.slept, oneWait()) << "the save waited more than once";
    }

    // Close, answered Yes: the save is refused again and the window stays.
    void expectCloseKeepsTheWindow() {
        window.fake.messages.clear();
        window.fake.answers = {vbYes};
        window.form->CloseCmd_Click();
        ASSERT_EQ(window.fake.messages.size(), 2u);
        EXPECT_EQ(window.fake.messages[0].prompt, kQuestion);
        EXPECT_TRUE(
            window.fake.messages[1].prompt.startsWith(QStringLiteral("The path was not saved: ")));
        EXPECT_TRUE(window.form->isStoreOpen());
        EXPECT_TRUE(window.fake.shells.empty());
        EXPECT_TRUE(window.form->pathChangedValue());
        EXPECT_EQ(window.runTimeError(), QString());
    }

    // Once the cause is gone: Save goes through, Close asks nothing.
    void expectSavedAndClosed() {
        window.fake.messages.clear();
        window.form->SaveCmd_Click();
        ASSERT_EQ(window.fake.messages.size(), 1u);
        EXPECT_EQ(window.fake.messages[0].prompt, kSaved);
        std::vector<ModelRow> expected = twoModels().models;
        expected[1].path = Value(catalog);
        EXPECT_EQ(readModels(store), expected);
        window.fake.messages.clear();
        window.form->CloseCmd_Click();
        EXPECT_TRUE(window.fake.messages.empty());
        EXPECT_EQ(window.fake.shells.size(), 1u);
        EXPECT_EQ(readModels(suite.defaultCopyFile()), expected);
    }

    // A lock is held until the case has seen its refusal: sat out in a short wait.
    ShortLockWait shortWait;
    TempSuite suite;
    const QString store = suite.storeFile();
    QString catalog;
    LockHolder lock;
    FaultWindow window{suite.appFolder()};
    CursorWatch watch;
};

TEST_F(SaveRefusedTest, StoreLockedByAnotherProgram) {
    startWithModelChosen();
    ASSERT_EQ(lock.take(store, QStringLiteral("reserved")), QString());
    EXPECT_FALSE(window.save(catalog));
    expectRefused("locked by another program");
    EXPECT_GT(watch.sleeps, 0) << "the lock was not waited for";
    expectCloseKeepsTheWindow();
    ASSERT_TRUE(lock.release());
    expectSavedAndClosed();
}

TEST_F(SaveRefusedTest, FullDisk) {
    startWithModelChosen();
    {
        ArmedFault full(FaultVfs::Op::Write, 1, SQLITE_FULL, true);
        EXPECT_FALSE(window.save(catalog));
        expectRefused("disk that holds it is full");
        expectCloseKeepsTheWindow();
    }
    expectSavedAndClosed();
}

TEST_F(SaveRefusedTest, WriteProtectedStore) {
    // Opened for reading only at the start: it stays so until the next start.
    ASSERT_TRUE(QFile::setPermissions(store, kReadOnlyFile));
    startWithModelChosen();
    EXPECT_FALSE(window.save(catalog));
    expectRefused("write-protected");
    expectCloseKeepsTheWindow();
    // No, and the window closes without the edit.
    window.fake.messages.clear();
    window.fake.answers = {vbNo};
    window.form->CloseCmd_Click();
    EXPECT_EQ(window.fake.shells.size(), 1u);
    EXPECT_EQ(readModels(store), twoModels().models);
}

// A close while another program holds the store locked against reading
// waits once, then asks whether to close without refreshing the default
// copy. No keeps the window; once the lock is gone the next close copies.
TEST_F(SaveRefusedTest, ACloseAgainstAStoreLockedAgainstReadingWaitsOnceThenAsks) {
    startWithModelChosen();
    buildStore(suite.defaultCopyFile(), StoreSpec{});
    const QByteArray defaultCopy = fileBytes(suite.defaultCopyFile());
    ASSERT_EQ(lock.take(store, QStringLiteral("exclusive")), QString());
    window.form->CloseCmd_Click();
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 1u);
    const ShownMessage& box = window.fake.messages[0];
    EXPECT_EQ(box.style, vbYesNo);
    EXPECT_TRUE(box.prompt.contains(QLatin1String("locked by another program")))
        << box.prompt.toStdString();
    EXPECT_TRUE(box.prompt.endsWith(
        QLatin1String("The default copy was not refreshed. Close without refreshing it?")));
    EXPECT_EQ(unreadableBecause(box.prompt, store), QString()) << box.prompt.toStdString();
    EXPECT_TRUE(window.fake.shells.empty());
    EXPECT_GT(watch.sleeps, 0);
    EXPECT_LE(watch.slept, oneWait()) << "the close waited more than once";
    EXPECT_EQ(watch.sleepsWithoutBusyCursor, 0);
    EXPECT_EQ(watch.boxesWithBusyCursor, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(fileBytes(suite.defaultCopyFile()), defaultCopy);

    // The store is opened again when the window next needs it: the save
    // goes through once the lock is gone, and the next close copies.
    ASSERT_TRUE(lock.release());
    window.fake.messages.clear();
    EXPECT_TRUE(window.save(catalog));
    window.fake.messages.clear();
    window.form->CloseCmd_Click();
    EXPECT_TRUE(window.fake.messages.empty());
    EXPECT_EQ(window.fake.shells.size(), 1u);
    EXPECT_EQ(fileBytes(suite.defaultCopyFile()), fileBytes(store));
}

}  // namespace
}  // namespace stervan::testing

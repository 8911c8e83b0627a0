// Faults the user can mend keep the window, each on a real second process or a
// real change of the files: the store locked by another program at a group or
// a model click, the store replaced or removed under the window, and a close
// whose back-up copy another program stands in the way of (a lock on the
// default copy, a read of a store in WAL mode). Each waits once under the busy
// cursor, says so in a box titled "Stervan", and leaves the window control by
// control as it was before the action; once the cause is gone the same action
// goes through.

#include <gtest/gtest.h>
#include <stdio.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <ostream>

#include "FaultFixture.h"
#include "FaultVfs.h"
#include "FaultWindow.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::testing {
namespace {

const QString kSaved = QStringLiteral("New model path successfully saved.");
const QString kQuestion =
    QStringLiteral("The default copy was not refreshed. Close without refreshing it?");

// Two groups of two models.
StoreSpec twoGroups() {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    spec.models = {{Value(1), Value("a"), Value("/old/a.cat"), Value(0)},
                   {Value(2), Value("b"), Value("/old/b.cat"), Value(0)},
                   {Value(3), Value("c"), Value("/old/c.cat"), Value(1)},
                   {Value(4), Value("d"), Value("/old/d.cat"), Value(1)}};
    return spec;
}

// Every control the user sees, and the pending edit.
struct WindowState {
    int group = -1;
    QString groupText;
    QStringList models;
    QList<int> selectedModels;
    int currentModel = -1;
    QString path;
    bool saveEnabled = false;
    bool browseEnabled = false;
    bool pathChanged = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

void PrintTo(const WindowState& w, std::ostream* os) {
    QStringList selected;
    for (int row : w.selectedModels) selected << QString::number(row);
    *os << "group " << w.group << " [" << w.groupText.toStdString() << "], models ["
        << w.models.join(u',').toStdString() << "] selected [" << selected.join(u',').toStdString()
        << "] current " << w.currentModel << ", path [" << w.path.toStdString() << "], Save "
        << w.saveEnabled << ", Browse " << w.browseEnabled << ", changed " << w.pathChanged;
}

WindowState stateOf(const Form1& form) {
    WindowState w;
    w.group = form.DistrictCB->currentIndex();
    w.groupText = form.DistrictCB->currentText();
    for (int i = 0; i < form.ModelList->count(); ++i) w.models << form.ModelList->item(i)->text();
    for (const QModelIndex& index : form.ModelList->selectionModel()->selectedIndexes()) {
        w.selectedModels << index.row();
    }
    w.currentModel = form.ModelList->currentRow();
    w.path = form.pathTxt->text();
    w.saveEnabled = form.SaveCmd->isEnabled();
    w.browseEnabled = form.BrowseCmd->isEnabled();
    w.pathChanged = form.pathChangedValue();
    return w;
}

// The user's actions, through real input events on the shown window.
enum class Action { GroupByKey, ModelByMouse, ModelByKey };

void act(Form1& form, Action action) {
    switch (action) {
        case Action::GroupByKey:
            // Down on the closed box chooses the next group.
            form.DistrictCB->setFocus();
            QTest::keyClick(form.DistrictCB, Qt::Key_Down);
            break;
        case Action::ModelByMouse: {
            QListWidget* list = form.ModelList;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(1)).center());
            break;
        }
        case Action::ModelByKey:
            form.ModelList->setFocus();
            QTest::keyClick(form.ModelList, Qt::Key_Down);
            break;
    }
    // What the window left to run once the event was handled.
    QCoreApplication::processEvents();
}

// What goes wrong under the action.
enum class Cause { Locked, Replaced, Removed };

struct KeptCase {
    const char* name;
    Action action;
    Cause cause;
    bool pendingEdit;  // a typed path not saved yet when the action comes
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

const KeptCase kCases[] = {
    {"GroupClickLocked", Action::GroupByKey, Cause::Locked, false},
    {"GroupClickLockedWithAnEdit", Action::GroupByKey, Cause::Locked, true},
    {"ModelClickLocked", Action::ModelByMouse, Cause::Locked, false},
    {"ModelClickLockedWithAnEdit", Action::ModelByMouse, Cause::Locked, true},
    {"ModelKeyLockedWithAnEdit", Action::ModelByKey, Cause::Locked, true},
    {"GroupClickOnAReplacedStore", Action::GroupByKey, Cause::Replaced, false},
    {"ModelClickOnAReplacedStoreWithAnEdit", Action::ModelByMouse, Cause::Replaced, true},
    {"ModelClickOnARemovedStore", Action::ModelByMouse, Cause::Removed, false},
};

// The suite (the store of two groups, an empty default copy, a catalog file),
// the fault layer, a lock holder and the window.
class SuiteWithWindow {
protected:
    void setUpSuite() {
        FaultVfs::install();
        ASSERT_TRUE(suite.isValid());
        buildStore(store, twoGroups());
        buildStore(suite.defaultCopyFile(), StoreSpec{});
        catalog = QDir(suite.root()).filePath(QStringLiteral("catalogs/new.cat"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(catalog).path()));
        ASSERT_TRUE(writeFile(catalog, "catalog"));
    }
    void tearDownSuite() {
        window.form.reset();
        lock.release();
    }

    // Each case only sits out a lock that stays (or meets none).
    ShortLockWait shortWait;

    // A close with an unsaved edit (not saved, answered No) over a store that
    // another program replaced: nothing is copied over the default copy, the
    // box says so, and the companion starts.
    void expectClosedWithoutCopy(const QByteArray& defaultCopyBefore) {
        window.fake.messages.clear();
        window.fake.answers = {vbNo};  // the question about the unsaved edit
        window.form->CloseCmd_Click();
        EXPECT_EQ(window.runTimeError(), QString());
        ASSERT_EQ(window.fake.messages.size(), 2u);
        const QString told = window.fake.messages[1].prompt;
        EXPECT_TRUE(told.startsWith(store + QStringLiteral(" was replaced or removed")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("the default copy ") + suite.defaultCopyFile() +
                                  QStringLiteral(" was not refreshed")))
            << told.toStdString();
        EXPECT_EQ(fileBytes(suite.defaultCopyFile()), defaultCopyBefore);
        EXPECT_EQ(window.fake.shells.size(), 1u);
        EXPECT_FALSE(window.form->isStoreOpen());
    }

    TempSuite suite;
    const QString store = suite.storeFile();
    QString catalog;
    LockHolder lock;
    FaultWindow window{suite.appFolder()};
    CursorWatch watch;
};

class KeptWindowTest : public SuiteWithWindow, public ::testing::TestWithParam<KeptCase> {
protected:
    void SetUp() override {
        setUpSuite();
        if (HasFatalFailure()) return;
        // Another program's database, to put in the store's place.
        stranger = QDir(suite.root()).filePath(QStringLiteral("stranger.mdb"));
        StoreSpec other = twoGroups();
        other.models.resize(1);
        buildStore(stranger, other);
    }
    void TearDown() override { tearDownSuite(); }

    // The window shown, group 0 and its model 0 chosen; with `edit`, a typed
    // path pending.
    void startWithModelChosen(bool edit) {
        ASSERT_TRUE(window.start());
        window.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
        ASSERT_TRUE(window.chooseGroup(0));
        ASSERT_TRUE(window.chooseModel(0));
        if (edit) window.form->pathTxt->setText(catalog);
        window.fake.messages.clear();
    }

    void bringAbout(Cause cause) {
        switch (cause) {
            case Cause::Locked:
                ASSERT_EQ(lock.take(store, QStringLiteral("exclusive")), QString());
                break;
            case Cause::Replaced:
                ASSERT_EQ(::rename(QFile::encodeName(stranger).constData(),
                                   QFile::encodeName(store).constData()),
                          0);
                break;
            case Cause::Removed:
                ASSERT_TRUE(QFile::remove(store));
                break;
        }
    }

    QString stranger;
};

TEST_P(KeptWindowTest, TheBoxSaysWhyAndTheWindowIsAsBefore) {
    const KeptCase& c = GetParam();
    startWithModelChosen(c.pendingEdit);
    const WindowState before = stateOf(*window.form);
    const std::vector<ModelRow> storedBefore = readModels(store);
    const QByteArray defaultCopyBefore = fileBytes(suite.defaultCopyFile());
    bringAbout(c.cause);
    if (HasFatalFailure()) return;
    watch.watch(window.fake);

    act(*window.form, c.action);
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 1u);
    const ShownMessage& box = window.fake.messages[0];
    EXPECT_EQ(box.style, vbOKOnly);
    EXPECT_EQ(box.title, QString()) << "the box is titled Stervan";
    if (c.cause == Cause::Locked) {
        EXPECT_TRUE(box.prompt.startsWith(c.action == Action::GroupByKey
                                              ? QStringLiteral("The group's models were not read: ")
                                              : QStringLiteral("The model's path was not read: ")))
            << box.prompt.toStdString();
        EXPECT_TRUE(box.prompt.contains(QLatin1String("locked by another program")))
            << box.prompt.toStdString();
        EXPECT_GT(watch.sleeps, 0) << "the lock was not waited for";
    } else {
        EXPECT_TRUE(box.prompt.startsWith(
            store + QStringLiteral(" was replaced or removed by another program")))
            << box.prompt.toStdString();
        EXPECT_TRUE(
            box.prompt.endsWith(QLatin1String("Close the window and start the program again.")))
            << box.prompt.toStdString();
    }
    EXPECT_EQ(unreadableBecause(box.prompt, store), QString()) << box.prompt.toStdString();
    EXPECT_LE(watch.slept, oneWait()) << "the click waited more than once";
    EXPECT_EQ(watch.sleepsWithoutBusyCursor, 0) << "a wait showed no busy cursor";
    EXPECT_EQ(watch.boxesWithBusyCursor, 0) << "the box showed under the busy cursor";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(stateOf(*window.form), before);

    if (c.cause == Cause::Locked) {
        // Once the lock is gone: a pending edit saves to the model it was
        // typed for, and the action goes through.
        ASSERT_TRUE(lock.release());
        window.fake.messages.clear();
        if (c.pendingEdit) {
            window.form->SaveCmd_Click();
            ASSERT_EQ(window.fake.messages.size(), 1u);
            EXPECT_EQ(window.fake.messages[0].prompt, kSaved);
            std::vector<ModelRow> expected = storedBefore;
            expected[0].path = Value(catalog);
            EXPECT_EQ(readModels(store), expected);
            window.fake.messages.clear();
        }
        act(*window.form, c.action);
        EXPECT_TRUE(window.fake.messages.empty());
        if (c.action == Action::GroupByKey) {
            EXPECT_EQ(window.form->DistrictCB->currentIndex(), 1);
            EXPECT_EQ(window.form->ModelList->count(), 2);
        } else {
            EXPECT_EQ(window.form->modelListIndex(), 1);
            EXPECT_EQ(window.form->pathTxt->text(), QStringLiteral("/old/b.cat"));
        }
        return;
    }

    // The other program's file: a save writes nothing to it and says why, and
    // the close copies nothing over the default copy, says so and starts the
    // companion.
    const QByteArray inPlace = fileBytes(store);
    window.fake.messages.clear();
    window.form->pathTxt->setText(catalog);
    window.form->SaveCmd_Click();
    ASSERT_EQ(window.fake.messages.size(), 1u);
    EXPECT_TRUE(window.fake.messages[0].prompt.startsWith(
        QStringLiteral("The path was not saved: ") + store +
        QStringLiteral(" was replaced or removed by another program")))
        << window.fake.messages[0].prompt.toStdString();
    EXPECT_EQ(fileBytes(store), inPlace);
    EXPECT_TRUE(window.form->pathChangedValue());

    expectClosedWithoutCopy(defaultCopyBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptWindowTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The close, when another program stands in the way of the copy. ----

struct BlockedCloseCase {
    const char* name;
    bool walStore;     // the store in WAL mode, another program reading it
    const char* told;  // how the box's text starts
};

void PrintTo(const BlockedCloseCase& c, std::ostream* os) { *os << c.name; }

const BlockedCloseCase kBlockedCloses[] = {
    // A program in the middle of a change to the default copy: its lock, no
    // journal yet.
    {"DefaultCopyLockedByAWriter", false, "The default copy "},
    {"StoreInWalModeBeingRead", true, "Another program is reading the store "},
};

class BlockedCloseTest : public SuiteWithWindow, public ::testing::TestWithParam<BlockedCloseCase> {
protected:
    void SetUp() override {
        setUpSuite();
        if (GetParam().walStore) execSql(store, QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    void TearDown() override { tearDownSuite(); }
};

TEST_P(BlockedCloseTest, WaitsOnceAsksAndClosesLaterWhenAnsweredNo) {
    const BlockedCloseCase& c = GetParam();
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(0));
    // A save: in WAL mode its change stays in the log until a checkpoint.
    ASSERT_TRUE(window.save(catalog));
    const QByteArray defaultCopyBefore = fileBytes(suite.defaultCopyFile());
    ASSERT_EQ(lock.take(c.walStore ? store : suite.defaultCopyFile(),
                        c.walStore ? QStringLiteral("read") : QStringLiteral("reserved")),
              QString());
    window.fake.messages.clear();
    watch.watch(window.fake);

    window.form->CloseCmd_Click();
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 1u);
    const ShownMessage& box = window.fake.messages[0];
    EXPECT_EQ(box.style, vbYesNo);
    EXPECT_EQ(box.title, QString());
    EXPECT_TRUE(box.prompt.startsWith(QLatin1String(c.told))) << box.prompt.toStdString();
    EXPECT_FALSE(box.prompt.contains(QLatin1String("cannot be read as a database")))
        << box.prompt.toStdString();
    EXPECT_TRUE(box.prompt.endsWith(QStringLiteral("\n\n") + kQuestion))
        << box.prompt.toStdString();
    EXPECT_GT(watch.sleeps, 0);
    EXPECT_LE(watch.slept, oneWait()) << "the close waited more than once";
    EXPECT_EQ(watch.sleepsWithoutBusyCursor, 0);
    EXPECT_EQ(watch.boxesWithBusyCursor, 0);
    EXPECT_TRUE(window.fake.shells.empty());
    EXPECT_EQ(fileBytes(suite.defaultCopyFile()), defaultCopyBefore);
    EXPECT_EQ(strayFiles(suite.defaultFolder(), QStringLiteral("Default.mdb")), QStringList());

    // The program lets go; the window still works, and the next close copies.
    ASSERT_TRUE(lock.release());
    window.fake.messages.clear();
    ASSERT_TRUE(window.chooseModel(1));
    EXPECT_EQ(window.form->pathTxt->text(), QStringLiteral("/old/b.cat"));
    window.form->CloseCmd_Click();
    EXPECT_TRUE(window.fake.messages.empty());
    EXPECT_EQ(window.fake.shells.size(), 1u);
    std::vector<ModelRow> expected = twoGroups().models;
    expected[0].path = Value(catalog);
    EXPECT_EQ(readModels(suite.defaultCopyFile()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockedCloseTest, ::testing::ValuesIn(kBlockedCloses),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The store changed by another program, with or without a close that
// kept the window first. ----

// What another program does to the store.
enum class Change { RenamedOver, CopiedOverInPlace, Removed };

struct ChangedStoreCase {
    const char* name;
    bool keptByAClose;  // a close that could not refresh the default copy, answered No, first
    Change change;
};

void PrintTo(const ChangedStoreCase& c, std::ostream* os) { *os << c.name; }

const ChangedStoreCase kChangedStores[] = {
    {"RenamedOverAfterAKeptClose", true, Change::RenamedOver},
    {"RemovedAfterAKeptClose", true, Change::Removed},
    {"CopiedOverInPlace", false, Change::CopiedOverInPlace},
    {"CopiedOverInPlaceAfterAKeptClose", true, Change::CopiedOverInPlace},
};

class ChangedStoreTest : public SuiteWithWindow, public ::testing::TestWithParam<ChangedStoreCase> {
protected:
    void SetUp() override {
        setUpSuite();
        // Another program's database of the same tables, made fresh.
        stranger = QDir(suite.root()).filePath(QStringLiteral("stranger.mdb"));
        StoreSpec other = twoGroups();
        other.models.resize(1);
        other.models[0].path = Value("/stranger/a.cat");
        buildStore(stranger, other);
        second = QDir(suite.root()).filePath(QStringLiteral("catalogs/second.cat"));
        ASSERT_TRUE(writeFile(second, "catalog"));
    }
    void TearDown() override { tearDownSuite(); }

    void change(Change how) {
        const QByteArray to = QFile::encodeName(store);
        switch (how) {
            case Change::RenamedOver:
                ASSERT_EQ(::rename(QFile::encodeName(stranger).constData(), to.constData()), 0);
                break;
            case Change::CopiedOverInPlace: {
                // Written into the store's own file, as cp does: the same inode.
                QFile file(store);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(fileBytes(stranger)), fileBytes(stranger).size());
                break;
            }
            case Change::Removed:
                ASSERT_TRUE(QFile::remove(store));
                break;
        }
    }

    QString stranger;
    QString second;  // another catalog file, typed after the first was saved
};

TEST_P(ChangedStoreTest, NothingIsWrittenOrCopiedAndTheCompanionStarts) {
    const ChangedStoreCase& c = GetParam();
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(1));
    ASSERT_TRUE(window.save(catalog));
    if (c.keptByAClose) {
        // The default copy write-protected: the close asks, the user keeps
        // the window, and mends the cause.
        ASSERT_TRUE(QFile::setPermissions(suite.defaultCopyFile(), kReadOnlyFile));
        window.fake.messages.clear();
        window.fake.answers = {vbNo};
        window.form->CloseCmd_Click();
        ASSERT_EQ(window.fake.messages.size(), 1u);
        EXPECT_TRUE(window.fake.messages[0].prompt.endsWith(kQuestion))
            << window.fake.messages[0].prompt.toStdString();
        ASSERT_TRUE(window.fake.shells.empty());
        ASSERT_TRUE(
            QFile::setPermissions(suite.defaultCopyFile(), kReadOnlyFile | QFile::WriteOwner));
    }
    const QByteArray defaultCopyBefore = fileBytes(suite.defaultCopyFile());
    change(c.change);
    if (HasFatalFailure()) return;
    const QByteArray storeBefore = QFile::exists(store) ? fileBytes(store) : QByteArray();

    // A save writes nothing, says why and keeps the edit.
    window.fake.messages.clear();
    window.form->pathTxt->setText(second);
    window.form->SaveCmd_Click();
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 1u);
    const QString notSaved = window.fake.messages[0].prompt;
    if (c.change != Change::CopiedOverInPlace || c.keptByAClose) {
        EXPECT_TRUE(notSaved.startsWith(QStringLiteral("The path was not saved: ") + store +
                                        QStringLiteral(" was replaced or removed")))
            << notSaved.toStdString();
    } else {
        // The window's own connection reads the other file's rows as a change.
        EXPECT_NE(notSaved, kSaved) << notSaved.toStdString();
    }
    EXPECT_TRUE(window.form->pathChangedValue());
    EXPECT_EQ(window.form->pathTxt->text(), second);
    EXPECT_EQ(QFile::exists(store) ? fileBytes(store) : QByteArray(), storeBefore);

    expectClosedWithoutCopy(defaultCopyBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedStoreTest, ::testing::ValuesIn(kChangedStores),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The start, and the store's causes told as they are. ----

class StartAndCauseTest : public SuiteWithWindow, public ::testing::Test {
protected:
    void SetUp() override { setUpSuite(); }
    void TearDown() override {
        QFile::setPermissions(store, kReadOnlyFile | QFile::WriteOwner);
        tearDownSuite();
    }
};

// A store locked by another program at the start is asked about: No ends as
// any failure of the start; Yes, once the program has let go, starts. The
// wait told is the one waited (the fixture's short one).
TEST_F(StartAndCauseTest, AStoreLockedAtTheStartIsAskedAbout) {
    const QString question =
        QStringLiteral(
            "The store %1 is locked by another program (waited %2 s), so it cannot be "
            "read. Close that program or let it finish. Try again?")
            .arg(store)
            .arg(ShortLockWait::kMs / 1000.0);
    ASSERT_EQ(lock.take(store, QStringLiteral("exclusive")), QString());
    window.fake.answers = {vbNo};
    EXPECT_FALSE(window.start());
    EXPECT_EQ(window.fake.messages, (std::vector<ShownMessage>{{question, vbYesNo, QString()}}));
    EXPECT_TRUE(window.runTimeError().contains(QLatin1String("locked by another program")))
        << window.runTimeError().toStdString();

    FaultWindow again(suite.appFolder());
    again.fake.answers = {vbYes};
    int asked = 0;
    // The other program lets go while the question is open.
    again.fake.onMessage = [&](const ShownMessage&) {
        ++asked;
        EXPECT_TRUE(lock.release());
    };
    EXPECT_TRUE(again.start());
    EXPECT_EQ(again.runTimeError(), QString());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(again.chooseGroup(0));
    EXPECT_EQ(again.form->ModelList->count(), 2);
}

// A store cut to nothing under the window is told as an empty file, not as
// a database without tables; a file that is no database written over it in
// place keeps the typed edit at a save.
TEST_F(StartAndCauseTest, AStoreCutOrWrittenOverWithJunkIsToldAndTheEditKept) {
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(0));
    window.fake.messages.clear();
    ASSERT_TRUE(writeFile(store, QByteArray(8192, 'j')));
    window.form->pathTxt->setText(catalog);
    window.form->SaveCmd_Click();
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 1u);
    EXPECT_TRUE(window.fake.messages[0].prompt.contains(QLatin1String("not a database")))
        << window.fake.messages[0].prompt.toStdString();
    EXPECT_TRUE(window.fake.messages[0].prompt.endsWith(QLatin1String("Save tries again.")))
        << window.fake.messages[0].prompt.toStdString();
    EXPECT_TRUE(window.form->pathChangedValue());
    EXPECT_EQ(window.form->pathTxt->text(), catalog);

    ASSERT_TRUE(writeFile(store, QByteArray()));
    window.form->SaveCmd_Click();
    EXPECT_EQ(window.runTimeError(), QString());
    ASSERT_EQ(window.fake.messages.size(), 2u);
    EXPECT_TRUE(window.fake.messages[1].prompt.contains(QLatin1String("the file is empty")))
        << window.fake.messages[1].prompt.toStdString();
    EXPECT_TRUE(window.form->pathChangedValue());
}

// A store write-protected at the start is opened for reading only; once the
// protection is gone, the next save opens it for writing and goes through.
TEST_F(StartAndCauseTest, AStoreUnprotectedAfterTheStartTakesTheNextSave) {
    ASSERT_TRUE(QFile::setPermissions(store, kReadOnlyFile));
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(0));
    EXPECT_FALSE(window.save(catalog));
    ASSERT_EQ(window.fake.messages.size(), 1u);
    EXPECT_TRUE(window.fake.messages[0].prompt.contains(QLatin1String("write-protected")))
        << window.fake.messages[0].prompt.toStdString();

    ASSERT_TRUE(QFile::setPermissions(store, kReadOnlyFile | QFile::WriteOwner));
    window.fake.messages.clear();
    window.form->SaveCmd_Click();
    ASSERT_EQ(window.fake.messages.size(), 1u);
    EXPECT_EQ(window.fake.messages[0].prompt, kSaved);
    std::vector<ModelRow> expected = twoGroups().models;
    expected[0].path = Value(catalog);
    EXPECT_EQ(readModels(store), expected);
    EXPECT_EQ(window.runTimeError(), QString());
}

}  // namespace
}  // namespace stervan::testing

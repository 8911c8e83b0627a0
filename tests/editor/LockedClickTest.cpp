// A click while another connection holds the store locked against reading
// (BEGIN EXCLUSIVE): one wait, a box that says so, and the window as it was
// before the click, the typed path still pending for the model it was typed
// for; once the lock is gone, Save writes it to that model.

#include <sqlite3.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::testing {
namespace {

struct LockedClick {
    const char* name;
    bool groupClick;   // a group chosen in the popup list, else a model clicked
    const char* told;  // how the box starts
};

void PrintTo(const LockedClick& c, std::ostream* os) { *os << c.name; }

const LockedClick kClicks[] = {
    {"GroupClick", true, "The group's models were not read: "},
    {"ModelClick", false, "The model's path was not read: "},
};

class LockedClickTest : public EditorTest, public ::testing::WithParamInterface<LockedClick> {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        makeSuiteFile(QStringLiteral("b.cat"));
        startShown();
    }
    void TearDown() override { unlock(); }

    void lock() {
        ASSERT_EQ(sqlite3_open_v2(storeFile.toUtf8().constData(), &holder_, SQLITE_OPEN_READWRITE,
                                  nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    void unlock() {
        if (holder_ == nullptr) return;
        sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder_);
        holder_ = nullptr;
    }

    sqlite3* holder_ = nullptr;
    // The lock stays until the box is seen: sat out in a short wait.
    ShortLockWait shortWait_;
};

TEST_P(LockedClickTest, TellsTheLockAndKeepsTheWindowAsItWas) {
    chooseGroup(0);
    clickModel(0);
    typePath(QStringLiteral("b.cat"));
    const QString typed = form->pathTxt->text();
    fake.messages.clear();
    lock();
    if (HasFatalFailure()) return;

    if (GetParam().groupClick) {
        chooseGroup(2);
    } else {
        clickModel(1);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].title, QString());
    EXPECT_TRUE(fake.messages[0].prompt.startsWith(QLatin1String(GetParam().told)))
        << fake.messages[0].prompt.toStdString();
    EXPECT_TRUE(fake.messages[0].prompt.contains(QLatin1String("locked by another program")));
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(form->DistrictCB->currentIndex(), 0);
    EXPECT_EQ(form->DistrictCB->currentText(), QStringLiteral("Axles"));
    EXPECT_EQ(form->ModelList->count(), 3);
    EXPECT_EQ(form->modelListIndex(), 0);
    EXPECT_EQ(form->ModelList->currentRow(), 0);
    EXPECT_EQ(form->pathTxt->text(), typed);
    EXPECT_TRUE(form->SaveCmd->isEnabled());
    EXPECT_TRUE(form->BrowseCmd->isEnabled());
    EXPECT_TRUE(form->pathChangedValue());

    unlock();
    fake.messages.clear();
    click(form->SaveCmd);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].prompt, QStringLiteral("New model path successfully saved."));
    EXPECT_EQ(storedPath(0, QStringLiteral("a-axle")), Value(inSuite(QStringLiteral("b.cat"))));
    EXPECT_EQ(storedPath(0, QStringLiteral("b-axle")), Value(kAxlePaths[1]));
}

INSTANTIATE_TEST_SUITE_P(Clicks, LockedClickTest, ::testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

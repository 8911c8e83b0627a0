// Bad default copies for the first-run import, one table of cases: a default
// copy that is missing, is no database, is damaged, lacks what the import
// reads, is locked by another program or is write-protected. The flag is
// cleared every time; a failing import is reported and leaves every row of the
// store as it was; the default copy itself is never written.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdio>

#include "FaultFixture.h"
#include "FaultWindow.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::testing {
namespace {

enum class Outcome {
    Imported,  // the store's models are now the default copy's
    Skipped,   // no default copy to be seen: nothing imported, nothing said
    Failed,    // the run-time error report, the store's rows as they were
};

struct Layout {
    const TempSuite& suite;
    LockHolder& lock;
};

struct BadCopyCase {
    const char* name;
    void (*make)(Layout&);
    Outcome outcome;
    const char* reason;  // words the report must give when the import fails
};

void PrintTo(const BadCopyCase& c, std::ostream* os) { *os << c.name; }

StoreSpec storeContents() {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    spec.models = {{Value(1), Value("a"), Value("a.cat"), Value(0)},
                   {Value(2), Value("b"), Value("b.cat"), Value(1)}};
    spec.flags = {Value(-1)};
    return spec;
}

// Other models than the store's, a Null path and a row of no group among them.
StoreSpec copyContents() {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}};
    spec.models = {{Value(10), Value("x"), Value("x.cat"), Value(0)},
                   {Value(11), Value("y"), Value(), Value(1)},
                   {Value(12), Value("z"), Value("z.cat"), Value(7)}};
    return spec;
}

QString copyFile(const Layout& l) { return l.suite.defaultCopyFile(); }

void goodCopy(Layout& l) { buildStore(copyFile(l), copyContents()); }

void writeCopy(Layout& l, const QByteArray& bytes) { ASSERT_TRUE(writeFile(copyFile(l), bytes)); }

void truncatedCopy(Layout& l, qsizetype bytes) {
    buildTruncated(copyFile(l), copyContents(), bytes);
}

void alteredCopy(Layout& l, const char* sql) {
    buildAltered(copyFile(l), copyContents(), QString::fromLatin1(sql));
}

void lockedCopy(Layout& l, const char* mode) {
    goodCopy(l);
    ASSERT_EQ(l.lock.take(copyFile(l), QString::fromLatin1(mode)), QString());
}

const BadCopyCase kCases[] = {
    {"Missing", [](Layout&) {}, Outcome::Skipped, ""},
    {"Folder", [](Layout& l) { ASSERT_TRUE(QDir().mkpath(copyFile(l))); }, Outcome::Skipped, ""},
    {"ZeroLength", [](Layout& l) { writeCopy(l, {}); }, Outcome::Failed, "empty"},
    {"TextFile",
     [](Layout& l) { writeCopy(l, QByteArray("group,name,path\nOne,x,x.cat\n").repeated(200)); },
     Outcome::Failed, "not a database"},
    {"TruncatedInItsHeader", [](Layout& l) { truncatedCopy(l, 60); }, Outcome::Failed,
     "not a database"},
    {"TruncatedAfterTheFirstPage", [](Layout& l) { truncatedCopy(l, 4096); }, Outcome::Failed,
     "damaged"},
    {"JetDatabase", [](Layout& l) { writeCopy(l, jetDatabaseStart()); }, Outcome::Failed,
     "a Jet database"},
    {"NoStervan", [](Layout& l) { alteredCopy(l, "DROP TABLE Stervan"); }, Outcome::Failed,
     "Stervan"},
    {"NoIndex", [](Layout& l) { alteredCopy(l, "ALTER TABLE Stervan DROP COLUMN \"Index\""); },
     Outcome::Failed, "Index"},
    {"NoName",
     [](Layout& l) {
         alteredCopy(l, "DROP INDEX StervanDistrictName; ALTER TABLE Stervan DROP COLUMN Name");
     },
     Outcome::Failed, "Name"},
    {"NoPath", [](Layout& l) { alteredCopy(l, "ALTER TABLE Stervan DROP COLUMN Path"); },
     Outcome::Failed, "Path"},
    {"NoDistrict",
     [](Layout& l) {
         alteredCopy(l, "DROP INDEX StervanDistrictName; ALTER TABLE Stervan DROP COLUMN District");
     },
     Outcome::Failed, "District"},
    // The import reads table Stervan of the default copy and nothing else.
    {"NoCategory", [](Layout& l) { alteredCopy(l, "DROP TABLE Category"); }, Outcome::Imported, ""},
    {"NoTrace", [](Layout& l) { alteredCopy(l, "DROP TABLE trace"); }, Outcome::Imported, ""},
    {"LockedAgainstReading", [](Layout& l) { lockedCopy(l, "exclusive"); }, Outcome::Failed,
     "the file is locked by another program"},
    {"LockedAgainstWriting", [](Layout& l) { lockedCopy(l, "reserved"); }, Outcome::Imported, ""},
    {"ReadOnlyFile",
     [](Layout& l) {
         goodCopy(l);
         ASSERT_TRUE(QFile::setPermissions(copyFile(l), kReadOnlyFile));
     },
     Outcome::Imported, ""},
    {"ReadOnlyFolder",
     [](Layout& l) {
         goodCopy(l);
         ASSERT_TRUE(QFile::setPermissions(l.suite.defaultFolder(), kReadOnlyFolder));
     },
     Outcome::Imported, ""},
};

class BadDefaultCopyTest : public ::testing::TestWithParam<BadCopyCase> {
protected:
    ~BadDefaultCopyTest() override {
        QFile::setPermissions(suite.defaultFolder(), kReadOnlyFolder | QFile::WriteOwner);
    }

    // A locked default copy stays locked through the case: sat out in a short wait.
    ShortLockWait shortWait;
    TempSuite suite;
    LockHolder lock;
};

TEST_P(BadDefaultCopyTest, ClearsTheFlagAndKeepsTheRowsUnlessImported) {
    const BadCopyCase& c = GetParam();
    ASSERT_TRUE(suite.isValid());
    const StoreSpec store = storeContents();
    buildStore(suite.storeFile(), store);
    Layout layout{suite, lock};
    c.make(layout);
    if (::testing::Test::HasFatalFailure()) return;
    const auto defaultFolderBefore = treeDigests(suite.defaultFolder());
    const auto groupsBefore = readGroups(suite.storeFile());

    FaultWindow window(suite.appFolder());
    const bool started = window.start();
    const QString error = window.runTimeError();
    std::printf("%s: %s\n", c.name, error.isEmpty() ? "(nothing told)" : qPrintable(error));
    window.form.reset();
    EXPECT_TRUE(lock.release());

    EXPECT_EQ(started, c.outcome != Outcome::Failed);
    EXPECT_TRUE(window.fake.messages.empty());
    EXPECT_TRUE(window.fake.ends.empty());
    EXPECT_TRUE(window.fake.shells.empty());
    if (c.outcome == Outcome::Failed) {
        EXPECT_EQ(unreadableBecause(error, suite.defaultCopyFile()), QString())
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << "the reason should say \"" << c.reason << "\": " << error.toStdString();
    } else {
        EXPECT_EQ(error, QString());
    }

    // The flag is cleared whatever the import did, and the groups are the
    // store's own.
    EXPECT_EQ(readFlags(suite.storeFile()), std::vector<Value>{Value(0)});
    EXPECT_EQ(readGroups(suite.storeFile()), groupsBefore);
    const std::vector<ModelRow> expected =
        c.outcome == Outcome::Imported ? copyContents().models : store.models;
    const std::vector<ModelRow> models = readModels(suite.storeFile());
    EXPECT_EQ(models, expected);
    EXPECT_EQ(integrityCheck(suite.storeFile()), "ok");
    // The default copy is only read.
    const QString changes =
        describeChanges(defaultFolderBefore, treeDigests(suite.defaultFolder()));
    EXPECT_EQ(changes, QString());
    tally(QStringLiteral("bad default copy"), 1, models == expected && changes.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDefaultCopyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

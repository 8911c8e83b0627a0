// A migration that fails between its two files: it needs a hand inside the
// process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <stdexcept>

#include "jet/JetReader.h"
#include "platform/Failure.h"
#include "tests/jet/JetTestFiles.h"
#include "tests/support/StoreFixture.h"
#include "tool/JetMigration.h"

namespace stervan::testing {
namespace {

// A suite whose store and default copy are Jet files.
class BetweenFilesTest : public ::testing::Test {
protected:
    // Builds a fresh suite for each test: copies of the two fixtures, laid out as store and
    // default copy under a temporary folder. A failed ASSERT here keeps the test body from running
    // on half a suite.
    void SetUp() override {
        app = dir.filePath("app");
        ASSERT_TRUE(QDir().mkpath(app + "/Default"));
        store = app + "/Stervan.mdb";
        defaultCopy = app + "/Default/Default.mdb";
        ASSERT_TRUE(QFile::copy(jetStoreFixture(), store));
        ASSERT_TRUE(QFile::copy(jetDefaultCopyFixture(), defaultCopy));
        // Read before any migration, so these bytes are the measure both for an original put back
        // and for one kept as ".jet".
        storeBytes = fileBytes(store);
        defaultBytes = fileBytes(defaultCopy);
    }

    // Paths relative to the suite, the store's folder first and then Default, sorted by name
    // within each. Hidden files are listed too, so a comparison with an exact list also catches
    // leftovers.
    QStringList files() const {
        QStringList out;
        for (const QString& sub : {QString(), QStringLiteral("/Default")}) {
            for (const QString& name : QDir(app + sub).entryList(QDir::Files | QDir::Hidden)) {
                out << sub + "/" + name;
            }
        }
        return out;
    }

    // Gives the exit status whether the migration returns it or throws: an exception becomes 2,
    // its message added to `errors`, so a test checks both ways of failing alike.
    int migrate(const tool::MigrationHooks& hooks) {
        QTextStream out(&output);
        QTextStream err(&errors);
        tool::Io io{out, err};
        try {
            return tool::migrateSuite(app, {}, io, hooks);
        } catch (const std::exception& e) {
            errors += messageOf(e);
            return 2;
        }
    }

    QTemporaryDir dir;
    QString app, store, defaultCopy, output, errors;
    QByteArray storeBytes, defaultBytes;
};

// The hook that runs `action` at the step that keeps the default copy: the
// store has its new file by then.
tool::MigrationHooks atSecondKeep(std::function<void()> action) {
    // The action is copied into the hook, but what it captured by reference must live until
    // migrate() returns.
    return {[action](const QString& step) {
        // Both tests are needed: the store's own keep step does not name Default.mdb and passes
        // untouched.
        if (step.startsWith("keep ") && step.contains("Default.mdb")) action();
    }};
}

TEST_F(BetweenFilesTest, AFailureAfterTheFirstFilePutsBothOriginalsBack) {
    EXPECT_EQ(migrate(atSecondKeep([] { throw std::runtime_error("the disk went away"); })), 2);
    EXPECT_TRUE(errors.contains("the disk went away")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("every original is in its place")) << errors.toStdString();
    EXPECT_EQ(fileBytes(store), storeBytes);
    EXPECT_EQ(fileBytes(defaultCopy), defaultBytes);
    // The exact list shows that no ".jet" file, marker or half-made file stays behind.
    EXPECT_EQ(files(), QStringList({"/Stervan.mdb", "/Default/Default.mdb"}));
}

TEST_F(BetweenFilesTest, AKeptNameTakenMeanwhileIsNeverOverwritten) {
    // The name the default copy's original would be kept under, as the test of a full conversion
    // shows.
    const QString intruder = defaultCopy + ".jet";
    EXPECT_EQ(migrate(atSecondKeep([&] {
                  QFile f(intruder);
                  // Inside the lambda a failed ASSERT leaves only the lambda; the migration goes
                  // on.
                  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                  f.write("made by another program");
              })),
              2);
    EXPECT_TRUE(errors.contains("cannot keep")) << errors.toStdString();
    EXPECT_EQ(fileBytes(intruder), QByteArray("made by another program"));
    EXPECT_EQ(fileBytes(store), storeBytes);
    EXPECT_EQ(fileBytes(defaultCopy), defaultBytes);
    // The store's ".jet" is gone again, and the other program's file is the one addition.
    EXPECT_EQ(files(),
              QStringList({"/Stervan.mdb", "/Default/Default.mdb", "/Default/Default.mdb.jet"}));
}

TEST_F(BetweenFilesTest, WithoutAFailureBothAreConverted) {
    // The same hook with an empty action, so the failures above come from their actions and not
    // from hooking the step.
    EXPECT_EQ(migrate(atSecondKeep([] {})), 0) << errors.toStdString();
    EXPECT_EQ(readModels(store).size(), 30u);
    EXPECT_EQ(readModels(defaultCopy).size(), 40u);
    EXPECT_EQ(readFlags(store), std::vector<Value>{Value(-1)});
    EXPECT_EQ(fileBytes(store + ".jet"), storeBytes);
    EXPECT_EQ(fileBytes(defaultCopy + ".jet"), defaultBytes);
}

// Another migrate that makes its marker between this one's look for a marker
// and its own: told as another migrate, nothing changed.
TEST_F(BetweenFilesTest, AMarkerMadeMeanwhileIsAnotherMigrate) {
    const QString marker = app + "/Stervan.mdb.migrating";
    EXPECT_EQ(migrate({[&](const QString& step) {
                  // The hook runs before the step it names, so the other marker is there when this
                  // run comes to write its own.
                  if (!step.startsWith("write the marker")) return;
                  QFile f(marker);
                  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                  f.write("the other run's");
              }}),
              2);
    EXPECT_TRUE(errors.contains("another stervan-store migrate began converting this suite"))
        << errors.toStdString();
    // The refused run must neither overwrite nor remove a marker it did not make.
    EXPECT_EQ(fileBytes(marker), QByteArray("the other run's"));
    EXPECT_EQ(fileBytes(store), storeBytes);
    EXPECT_EQ(fileBytes(defaultCopy), defaultBytes);
}

}  // namespace
}  // namespace stervan::testing

/*
 * Runs the first-start check and the import of the default copy against real database files in a
 * temporary suite. The parameterised test builds a store and a default copy, calls firstRunCheck,
 * and calls importDefaultCopy only when the check reports the flag as set. It then closes the
 * store and reads everything back from disk, so the expectations concern what was saved and not
 * what a connection holds. A second test runs two starts on one store, where the flag left by the
 * first decides what the second does.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <algorithm>

#include "platform/DbError.h"
#include "platform/SqliteFile.h"
#include "store/FirstRun.h"
#include "tests/support/StoreFixture.h"

namespace stervan::store {
namespace {

using testing::ModelRow;
using testing::StoreSpec;

const std::vector<testing::GroupRow> kGroups = {{7, "Seven"}, {3, "Three"}};
// Shares no row with the import sets below, so a row that outlives a successful import shows up in
// both the count and the comparison.
const std::vector<ModelRow> kStoreModels = {
    {10, "old-a", "/old/a.cat", 0}, {11, "old-b", "/old/b.cat", 1}, {12, "old-c", "/old/c.cat", 5}};
const std::vector<ModelRow> kThreeModels = {
    {1, "alpha", "C:\\cat\\alpha.cat", 0}, {2, "beta", "..\\beta.cat", 1}, {3, "gamma", "", 1}};
// Nulls in every field, and Districts that name no group of the store.
const std::vector<ModelRow> kOddModels = {{Value(), "nulls", Value(), 0},
                                          {4, Value(), "p.cat", 2},
                                          {5, "negative", "q.cat", -1},
                                          {6, "no district", "r.cat", Value()},
                                          {7.5, "real index", "s.cat", 32767}};

// What sits at the default copy's name.
enum class Copy { Store, NotADatabase, LacksPath, LacksTable };

enum class Outcome {
    NotSet,       // the check finds the flag cleared: nothing happens
    Imported,     // the store then holds the default copy's rows
    // The flag is still expected to be 0 afterwards, so a failed import is not tried again at the
    // next start.
    ImportFails,  // a DbError; the store keeps its rows
    CheckFails,   // the check itself raises a DbError
};

struct FirstRunCase {
    const char* name;
    // One value for each flag row, in order; an empty vector leaves the store with no flag row at
    // all.
    std::vector<Value> flags;
    Copy copy;
    std::vector<ModelRow> copyModels;
    Outcome outcome;
    // Lists all the flag rows and not just the first, because only the first may change: {-1, -1}
    // must become {0, -1}.
    std::vector<Value> flagsAfter;
    const char* storeSql = nullptr;  // run on the store before the start
};

// A database of its own making at `file`, not one of the store's schema.
void createDatabase(const QString& file, const char* sql) {
    SqliteOpened made = createSqliteFile(file);
    // A fatal assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(made.ok()) << made.reason.toStdString();
    // Borrowed from `made`, which must stay in scope while the pointer is used.
    sqlite3* db = made.db.get();
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// Returns void because ASSERT_TRUE needs that. Only the Store case uses c.copyModels.
void makeDefaultCopy(const QString& file, const FirstRunCase& c) {
    switch (c.copy) {
        case Copy::Store: {
            StoreSpec contents;
            // A group the store lacks, so the later check of the groups would notice if the import
            // brought groups along.
            contents.groups = {{1, "Other"}};
            contents.models = c.copyModels;
            testing::buildStore(file, contents);
            break;
        }
        case Copy::NotADatabase: {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // 33 bytes repeated 200 times give 6600, well beyond SQLite's 100-byte header, so the
            // file is refused for its content and not for being short.
            f.write(QByteArray("Name;Path;District\nalpha;a.cat;0\n").repeated(200));
            break;
        }
        case Copy::LacksPath:
            createDatabase(file,
                           "CREATE TABLE Stervan (\"Index\" INTEGER, Name TEXT, "
                           "District INTEGER); INSERT INTO Stervan VALUES (1, 'alpha', 0);");
            break;
        // Has all four columns, so the table's name is the only thing wrong.
        case Copy::LacksTable:
            createDatabase(file,
                           "CREATE TABLE Models (\"Index\" INTEGER, Name TEXT, Path TEXT, "
                           "District INTEGER); INSERT INTO Models VALUES (1, 'a', 'b', 0);");
            break;
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FirstRunCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FirstRunCase& c, std::ostream* os) { *os << c.name; }

class FirstRun : public ::testing::TestWithParam<FirstRunCase> {};

TEST_P(FirstRun, ChecksTheFlagAndImportsTheDefaultCopy) {
    const FirstRunCase& c = GetParam();
    testing::TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    StoreSpec contents;
    contents.groups = kGroups;
    contents.models = kStoreModels;
    contents.flags = c.flags;
    testing::buildStore(suite.storeFile(), contents);
    // Must come before openStore, so that the import meets the extra index.
    if (c.storeSql) testing::execSql(suite.storeFile(), c.storeSql);
    makeDefaultCopy(suite.defaultCopyFile(), c);
    // Taken before any code under test runs; the last expectation compares against it to show that
    // the import only reads its source.
    const QByteArray copyBefore = testing::fileBytes(suite.defaultCopyFile());

    DatabasePtr pathDb = openStore(suite.storeFile());
    RecordsetPtr pathRs;
    if (c.outcome == Outcome::CheckFails) {
        EXPECT_THROW(firstRunCheck(*pathDb, pathRs), DbError);
    } else {
        const bool set = firstRunCheck(*pathDb, pathRs);
        EXPECT_EQ(set, c.outcome != Outcome::NotSet);
        if (set) {
            // The check must leave its recordset closed when it reports a set flag, before the
            // import starts on the same database.
            EXPECT_FALSE(pathRs->isOpen());
            if (c.outcome == Outcome::ImportFails) {
                // Written out instead of EXPECT_THROW because the message must name both the step
                // and the file.
                try {
                    importDefaultCopy(*pathDb, suite.defaultCopyFile());
                    ADD_FAILURE() << "the import did not fail";
                } catch (const DbError& e) {
                    EXPECT_TRUE(e.message().contains("first-run import"))
                        << e.message().toStdString();
                    EXPECT_TRUE(e.message().contains(suite.defaultCopyFile()))
                        << e.message().toStdString();
                }
            } else {
                importDefaultCopy(*pathDb, suite.defaultCopyFile());
            }
        }
    }
    // The recordset is released before its database is closed, and both go before the file is read
    // back.
    pathRs.reset();
    closeStore(pathDb);

    const auto models = testing::readModels(suite.storeFile());
    if (c.outcome == Outcome::Imported) {
        // The rows come in the source's order, which nothing fixes.
        EXPECT_EQ(models.size(), c.copyModels.size());
        // Given both ends, is_permutation returns false on unequal lengths, and it counts
        // duplicates.
        EXPECT_TRUE(std::is_permutation(models.begin(), models.end(), c.copyModels.begin(),
                                        c.copyModels.end()));
    } else {
        // Reached by NotSet, ImportFails and CheckFails alike: none of them may touch a row.
        EXPECT_EQ(models, kStoreModels);
    }
    EXPECT_EQ(testing::readFlags(suite.storeFile()), c.flagsAfter);
    EXPECT_EQ(testing::readGroups(suite.storeFile()), kGroups);
    EXPECT_EQ(testing::integrityCheck(suite.storeFile()).toStdString(), "ok");
    EXPECT_EQ(testing::fileBytes(suite.defaultCopyFile()), copyBefore);
}

// Both -1 and 1 count as set, 0 and null do not, and with several rows the first decides. In
// StoreRefusesARow the indexed expression is 1 for 'beta' and for 'refused', so they collide,
// while 'alpha' and the store's old rows stay outside the partial index. The case names become
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRun,
    ::testing::Values(
        FirstRunCase{"FlagSetThreeRows", {-1}, Copy::Store, kThreeModels, Outcome::Imported, {0}},
        FirstRunCase{"FlagSetEmptyDefaultCopy", {-1}, Copy::Store, {}, Outcome::Imported, {0}},
        FirstRunCase{"FlagOneCountsAsSet", {1}, Copy::Store, kThreeModels, Outcome::Imported, {0}},
        FirstRunCase{"FlagCleared", {0}, Copy::Store, kThreeModels, Outcome::NotSet, {0}},
        FirstRunCase{"FlagNull", {Value()}, Copy::Store, kThreeModels, Outcome::NotSet, {Value()}},
        FirstRunCase{"TwoTraceRowsFirstSet",
                     {-1, -1},
                     Copy::Store,
                     kThreeModels,
                     Outcome::Imported,
                     {0, -1}},
        FirstRunCase{"TwoTraceRowsFirstCleared",
                     {0, -1},
                     Copy::Store,
                     kThreeModels,
                     Outcome::NotSet,
                     {0, -1}},
        FirstRunCase{"EmptyTrace", {}, Copy::Store, kThreeModels, Outcome::CheckFails, {}},
        FirstRunCase{
            "NullsAndRowsOfNoGroup", {-1}, Copy::Store, kOddModels, Outcome::Imported, {0}},
        FirstRunCase{
            "DefaultCopyNotADatabase", {-1}, Copy::NotADatabase, {}, Outcome::ImportFails, {0}},
        FirstRunCase{"DefaultCopyLacksPath", {-1}, Copy::LacksPath, {}, Outcome::ImportFails, {0}},
        FirstRunCase{
            "DefaultCopyLacksTable", {-1}, Copy::LacksTable, {}, Outcome::ImportFails, {0}},
        // The third row is refused after two were added: all of it is undone.
        FirstRunCase{
            "StoreRefusesARow",
            {-1},
            Copy::Store,
            {{1, "alpha", "a.cat", 0}, {2, "beta", "b.cat", 0}, {3, "refused", "c.cat", 1}},
            Outcome::ImportFails,
            {0},
            // (A trigger would be refused as another program's code: a unique
            // index that only the two names share refuses the second.)
            "CREATE UNIQUE INDEX refuse ON Stervan(Name IS NOT NULL) "
            "WHERE Name IN ('beta', 'refused')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstRunTwice, ImportsAtTheFirstStartOnly) {
    testing::TempSuite suite;
    ASSERT_TRUE(suite.isValid());
    StoreSpec contents;
    contents.groups = kGroups;
    contents.models = kStoreModels;
    contents.flags = {-1};
    testing::buildStore(suite.storeFile(), contents);
    StoreSpec copy;
    copy.models = kThreeModels;
    testing::buildStore(suite.defaultCopyFile(), copy);

    std::vector<bool> imported;
    for (int start = 0; start < 2; ++start) {
        // Opened anew in each round, so the flag can only carry over through the file.
        DatabasePtr pathDb = openStore(suite.storeFile());
        RecordsetPtr pathRs;
        const bool set = firstRunCheck(*pathDb, pathRs);
        if (set) importDefaultCopy(*pathDb, suite.defaultCopyFile());
        imported.push_back(set);
        pathRs.reset();
        closeStore(pathDb);
        // A path saved between the starts must survive the second one.
        if (start == 0) testing::execSql(suite.storeFile(), "UPDATE Stervan SET Path = 'kept'");
    }
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(imported, (std::vector<bool>{true, false}));
    for (const ModelRow& m : testing::readModels(suite.storeFile()))
        EXPECT_EQ(m.path, Value("kept"));
    // Needed beside the loop, which would pass without checking anything if the store were empty.
    EXPECT_EQ(testing::readModels(suite.storeFile()).size(), kThreeModels.size());
}

}  // namespace
}  // namespace stervan::store

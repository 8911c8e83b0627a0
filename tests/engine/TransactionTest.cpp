// The transaction guard, the making of a new database from a schema, and what
// a DbError says of its cause.
#include <QFile>
#include <functional>

#include "EngineFixture.h"
#include "platform/DbError.h"
#include "platform/Transaction.h"

namespace stervan::enginetest {
namespace {

// Exercises the engine on a real store file and checks each outcome by reading the file by its
// path, apart from the connection under test. The guard tests delete the rows of Stervan inside a
// Transaction, end it in different ways, and take the rows left in the file as proof of a commit
// or an undo. The later tests make the engine fail on purpose and check which cause the DbError
// reports, and that the files are left as they should be.
void deleteModels(Database& db) { db.Execute("Delete * from Stervan"); }

struct GuardEnd {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Ends the guarded write; may throw, as a failed step would.
    std::function<void(Transaction&)> end;
    bool kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GuardEnd.
void PrintTo(const GuardEnd& c, std::ostream* os) { *os << c.name; }

class WriteGuard : public EngineTest, public ::testing::WithParamInterface<GuardEnd> {};

TEST_P(WriteGuard, KeepsTheWriteOnlyWhenCommitted) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    const auto db = open();
    // The guard is destroyed at the end of this block, before the handler runs if something is
    // thrown, so the checks below see what its destructor did.
    try {
        Transaction transaction(*db);
        EXPECT_TRUE(db->inTransaction());
        deleteModels(*db);
        GetParam().end(transaction);
    } catch (const Failure&) {
    }
    EXPECT_FALSE(db->inTransaction());
    // The write deletes every row, so an empty table means that the commit reached the file.
    EXPECT_EQ(wholeTable(storeFile()).empty(), GetParam().kept);
    if (!GetParam().kept) {
        EXPECT_EQ(wholeTable(storeFile()), before);
    }
    // The connection goes on as before.
    EXPECT_NO_THROW(Transaction(*db).commit());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WriteGuard,
    ::testing::Values(GuardEnd{"Commit", [](Transaction& t) { t.commit(); }, true},
                      GuardEnd{"GoneWithoutCommit", [](Transaction&) {}, false},
                      GuardEnd{"FailureThrownThrough",
                               [](Transaction&) { throw DbError(QStringLiteral("a step failed")); },
                               false},
                      GuardEnd{"RolledBack", [](Transaction& t) { t.rollback(); }, false},
                      GuardEnd{"CommitAfterRollbackFails",
                               [](Transaction& t) {
                                   // The rollback comes first, so the commit finds no transaction
                                   // to end and must not bring the deletion back.
                                   t.rollback();
                                   t.commit();
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// A commit that another program's reader holds off fails as a lock held
// elsewhere, and the guard then undoes the write.
TEST_F(EngineTest, CommitHeldOffByAReaderFailsAsLockedAndIsRolledBack) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    const auto db = open();
    // The reader's lock is held by this same thread and cannot go away during the commit, so a
    // longer wait would only slow the test.
    db->setBusyTimeout(100);
    RawDb reader(storeFile());
    {
        Transaction transaction(*db);
        deleteModels(*db);
        // In SQLite a plain BEGIN takes no lock; it makes the lock of the SELECT below last until
        // COMMIT instead of ending with that statement.
        reader.exec("BEGIN");
        reader.scalar("SELECT count(*) FROM Stervan");  // takes the shared lock
        try {
            transaction.commit();
            ADD_FAILURE() << "committed past another program's reader";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.lockedElsewhere()) << e.message().toStdString();
            EXPECT_FALSE(e.writeProtected());
            EXPECT_FALSE(e.diskFull());
            // A commit refused for a lock leaves the transaction open, so the guard still has
            // something to undo when it goes.
            EXPECT_TRUE(db->inTransaction());
        }
    }
    // The reader still holds its lock here, so the undo must not depend on the reader leaving.
    EXPECT_FALSE(db->inTransaction());
    reader.exec("COMMIT");
    EXPECT_EQ(wholeTable(storeFile()), before);
}

TEST_F(EngineTest, ReadGuardSeesOneStateOnAReadOnlyDatabase) {
    makeStore(QString::fromUtf8(kModels));
    // WAL mode is kept in the file, so it holds for later connections. It lets the insert below
    // commit while the read transaction is open; with a rollback journal the reader's lock would
    // hold it off.
    RawDb(storeFile()).exec("PRAGMA journal_mode = WAL");
    const auto db = open(true);
    const auto count = [&db] {
        return readAll(*db->OpenRecordset("Select * from Stervan")).size();
    };
    size_t before = 0;
    {
        Transaction transaction(*db, Transaction::Kind::Read);
        // Counted before the insert, so that the second count can show the guard still reading the
        // old state.
        before = count();
        RawDb(storeFile()).exec("INSERT INTO Stervan (Name, District) VALUES ('late', 0)");
        EXPECT_EQ(count(), before);
        // A write inside it is refused as write-protected, and ends nothing.
        try {
            deleteModels(*db);
            ADD_FAILURE() << "wrote through a read-only database";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.writeProtected()) << e.message().toStdString();
            EXPECT_FALSE(e.lockedElsewhere());
        }
    }
    EXPECT_FALSE(db->inTransaction());
    // The one row more shows that the insert was really committed during the guard and was only
    // hidden from it.
    EXPECT_EQ(count(), before + 1);
}

TEST_F(EngineTest, FileThatIsNoDatabaseFailsAsSuch) {
    QFile file(storeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // SQLite takes an empty file for a blank database, so the file needs bytes, and ones that do
    // not begin with SQLite's header.
    file.write(QByteArray(4096, 'x'));
    file.close();
    try {
        open();
        ADD_FAILURE() << "opened a file that is no database";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.notADatabase()) << e.message().toStdString();
        EXPECT_FALSE(e.lockedElsewhere());
    }
}

TEST_F(EngineTest, CreateDatabaseMakesTheSchemaInOneGo) {
    const auto db = DBEngine::instance().CreateDatabase(storeFile(), store::kSchemaSql);
    ASSERT_TRUE(db->isOpen());
    EXPECT_FALSE(db->inTransaction());
    const auto rs = db->OpenRecordset("Select * from Stervan");
    rs->AddNew();
    rs->Fields("Name") = Value("first");
    rs->Update();
    rs->Close();
    db->Close();
    RawDb raw(storeFile());
    EXPECT_EQ(raw.rows("SELECT Name FROM Stervan"), (Rows{{"first"}}));
    // The test adds no row to trace, so this one comes from the schema script.
    EXPECT_EQ(raw.rows("SELECT firstflag FROM trace"), (Rows{{0}}));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index'"), Value(1));
}

TEST_F(EngineTest, CreateDatabaseNeverWritesIntoAnExistingFile) {
    QFile file(storeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept as it is");
    file.close();
    try {
        DBEngine::instance().CreateDatabase(storeFile(), store::kSchemaSql);
        ADD_FAILURE() << "made a database over an existing file";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(storeFile())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("exists already")) << e.message().toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept as it is");
}

TEST_F(EngineTest, CreateDatabaseWithABadSchemaLeavesNoFile) {
    try {
        // The first statement succeeds and the second fails on the same table name, so the failure
        // comes with the schema half made.
        DBEngine::instance().CreateDatabase(
            storeFile(), "CREATE TABLE Category (ID INTEGER); CREATE TABLE Category (x);");
        ADD_FAILURE() << "made a database from a schema that fails";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(storeFile())) << e.message().toStdString();
        // This is SQLite's wording for the table; the refusal of an existing file says "exists
        // already", so the two causes cannot be confused.
        EXPECT_TRUE(e.message().contains("already exists")) << e.message().toStdString();
    }
    EXPECT_EQ(folderListing(dir_.path()), QStringList());
}

}  // namespace
}  // namespace stervan::enginetest

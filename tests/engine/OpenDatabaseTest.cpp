// Opening a file as a database, locks held by other connections, transactions.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <thread>

#include "EngineFixture.h"
#include "platform/DbError.h"
#include "tests/faults/FaultVfs.h"

namespace stervan::enginetest {
namespace {

// Checks how the engine opens a store, answers a lock held elsewhere, and begins, commits or rolls
// back a transaction. A test builds a file in the fixture's folder, acts on it through the
// engine's connection, and then judges the result through a separate connection or from the raw
// bytes, so what is compared is what reached the disk. Snapshots for comparison are therefore
// taken before the engine acts. Order matters throughout: helper connections must close, or give
// up their locks, at the point where the next step depends on it.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that is not a database, made in the test folder; the open must fail
// with a message naming the file and leave the folder and the file unchanged.
struct BadFileCase {
    const char* name;
    // Runs before the test takes its listing and bytes, so whatever it creates counts as the state
    // that must not change. It gets the test object so that it can make further paths in the same
    // folder.
    std::function<void(EngineTest&, const QString& file)> make;
    const char* says;  // part of the message
};

// GoogleTest finds this by argument type and prints the case's name in reports instead of the
// struct's raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class NotADatabase : public EngineTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(NotADatabase, FailsAtOpenAndChangesNothing) {
    const QString file = path("target.mdb");
    GetParam().make(*this, file);
    // Both snapshots come after the file is made and before the first open. For the Missing case
    // the listing is the one that matters: it would show a file created by the attempt to open it.
    const QStringList listing = folderListing(dir_.path());
    const QByteArray bytes = bytesOf(file);
    // The second pass works on whatever the first one left, and both are held to the same
    // snapshots.
    for (const bool readOnly : {false, true}) {
        try {
            DBEngine::instance().OpenDatabase(file, false, readOnly, QString());
            ADD_FAILURE() << "opened, readOnly " << readOnly;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(file)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().says)))
                << e.message().toStdString();
        }
        EXPECT_EQ(folderListing(dir_.path()), listing);
        EXPECT_EQ(bytesOf(file), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotADatabase,
    ::testing::Values(
        BadFileCase{"Missing", [](EngineTest&, const QString&) {}, "does not exist"},
        BadFileCase{"Folder",
                    [](EngineTest&, const QString& file) { ASSERT_TRUE(QDir().mkdir(file)); },
                    "folder"},
        BadFileCase{"ZeroLength", [](EngineTest&, const QString& file) { writeBytes(file, {}); },
                    "empty"},
        BadFileCase{"TextFile",
                    [](EngineTest&, const QString& file) {
                        // Not empty, so it passes the check for length, but it lacks the signature
                        // that a SQLite file begins with.
                        writeBytes(file, "C:\\cat\\b.cat\nThis is a list of paths, not a store.\n");
                    },
                    "not a database"},
        BadFileCase{"TruncatedHeader",
                    [](EngineTest& t, const QString& file) {
                        const QString whole = t.path("whole.mdb");
                        // The connection is a temporary and closes at the end of this statement,
                        // so the file is complete when its bytes are read next.
                        RawDb(whole, true).exec(QString::fromUtf8(store::kSchemaSql));
                        // A SQLite header is 100 bytes long and opens with a 16-byte signature.
                        // Cutting at 50 keeps the signature whole, so a check of the signature
                        // alone would take this file for a database.
                        writeBytes(file, bytesOf(whole).left(50));
                        QFile::remove(whole);
                    },
                    "not a database"},
        BadFileCase{"HeaderOnly",
                    [](EngineTest&, const QString& file) {
                        // 16 + 84 makes exactly the 100 bytes of a header. The explicit length 16
                        // keeps the zero byte that ends the signature. The other header fields are
                        // zero, so not even the page size is valid.
                        writeBytes(file,
                                   QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0'));
                    },
                    "not a database"}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte of a folder's name that is not UTF-8 is told as its Windows-1252
// character, as the editor shows such text.
TEST_F(EngineTest, MessageShowsANameThatIsNotUtf8Readably) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "file names are Unicode here";
#else
    // 0xDCE9 is 0xDC00 + 0xE9: a lone low surrogate that stands for the byte 0xE9, which is "é" in
    // Windows-1252. The folder is not created, so the open fails and the message has to show the
    // name.
    const QString name = path("caf") + QChar(0xDCE9) + QStringLiteral("/Stervan.mdb");
    try {
        DBEngine::instance().OpenDatabase(name);
        ADD_FAILURE() << "opened a file that does not exist";
    } catch (const DbError& e) {
        EXPECT_TRUE(
            e.message().contains(QString::fromUtf16(u"caf\u00e9/Stervan.mdb\": the file "
                                                    u"does not exist")))
            << e.message().toStdString();
    }
#endif
}

TEST_F(EngineTest, NameThatLooksLikeAUriIsAFileName) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a file name cannot hold \":\" here";
#else
    // Read as a URI, the name would be "store.mdb" with a mode parameter.
    const QString name = QStringLiteral("file:store.mdb?mode=ro");
    // The full path does not start with "file:", so SQLite takes it as a plain name here and
    // creates a file that is literally called that.
    RawDb(path(name), true).exec(QString::fromUtf8(store::kSchemaSql));
    const QString before = QDir::currentPath();
    // Only a name that itself begins with "file:" could be read as a URI, so the engine must be
    // given the relative name, and that resolves against the working directory.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    try {
        const auto db = DBEngine::instance().OpenDatabase(name);
        const auto rs = db->OpenRecordset("Select * from Stervan");
        rs->AddNew();
        rs->Fields("Name") = Value("written");
        rs->Update();
    } catch (const DbError& e) {
        ADD_FAILURE() << e.message().toStdString();
    }
    // The working directory belongs to the whole process, so it is put back before the checks.
    // Catching DbError above is what lets a failed open still get here.
    QDir::setCurrent(before);
    EXPECT_EQ(RawDb(path(name)).scalar("SELECT Name FROM Stervan"), Value("written"));
    // The exact listing shows that no "store.mdb" was made beside the file. The recordset and
    // database went out of scope with the try block, so a journal left behind would show as well.
    EXPECT_EQ(folderListing(dir_.path()), QStringList{name});
#endif
}

#ifdef Q_OS_LINUX
// How many of this process's open files are `file`.
int openHandlesOn(const QString& file) {
    // The links under /proc hold resolved paths, so the name is resolved too before comparing. The
    // file must exist, as canonicalFilePath gives an empty string otherwise.
    const QString target = QFileInfo(file).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Without QDir::System the listing would skip descriptors whose links lead to no regular file,
    // such as sockets and pipes.
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        count += QFileInfo(fds.filePath(fd)).symLinkTarget() == target ? 1 : 0;
    }
    return count;
}

TEST_F(EngineTest, CloseReleasesTheFileAfterWrites) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset("select path from Stervan where district=0 order by name");
    rs->Edit();
    rs->Fields(0) = Value("x");
    rs->Update();
    rs->AddNew();
    rs->Update();
    // One handle for the whole engine: the recordset shares the database's connection, and the one
    // that made the store has already closed.
    EXPECT_EQ(openHandlesOn(storeFile()), 1);
    db->Close();  // the recordset is still there, not closed
    // A prepared statement still held by the living recordset would keep SQLite's connection, and
    // with it the file, open past the close.
    EXPECT_EQ(openHandlesOn(storeFile()), 0);
}
#endif

TEST_F(EngineTest, OptionsAndConnectionInformationAreRefused) {
    makeStore(QString::fromUtf8(kModels));
    // The store itself is good, so each refusal can only come from the one argument that differs
    // from an ordinary open: first the second parameter, then the connection text.
    EXPECT_THROW(DBEngine::instance().OpenDatabase(storeFile(), true, false, QString()), DbError);
    EXPECT_THROW(DBEngine::instance().OpenDatabase(storeFile(), false, false, "ODBC;DSN=x"),
                 DbError);
}

TEST_F(EngineTest, ReadOnlyDatabaseRefusesWrites) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    const auto db = open(true);
    const auto rs = db->OpenRecordset("select path from Stervan where district=0 order by name");
    EXPECT_EQ(rs->Fields(0).value(), Value("z1.cat"));
    // Edit and the assignment only prepare the change and are accepted even here; the refusal
    // comes from Update, where the file would be written.
    rs->Edit();
    rs->Fields(0) = Value("x");
    EXPECT_THROW(rs->Update(), DbError);
    EXPECT_THROW(db->Execute("Delete * from Stervan"), DbError);
    EXPECT_EQ(wholeTable(storeFile()), before);
}

// A journal left by a program that died while writing, beside a store that
// may be written: a connection that only reads cannot undo the change, and
// says so (not that the file is write-protected); one that writes undoes it.
TEST_F(EngineTest, HotJournalIsToldAsAnUnfinishedWriteAndUndoneByAWriter) {
    makeStore(QString::fromUtf8(kModels));
    const Rows committed = wholeTable(storeFile());
    const QString scratch = path(QStringLiteral("scratch.mdb"));
    // The unfinished transaction runs on a copy, so the real store can be given its half-written
    // state without any connection having it open.
    ASSERT_TRUE(QFile::copy(storeFile(), scratch));
    {
        RawDb writer(scratch);
        // A cache of one page forces SQLite to write changed pages to the file before the commit.
        // Each path that is not null grows by 4000 characters (2000 zero bytes as hex), which is
        // far more than the cache holds, so the file really contains uncommitted data.
        writer.exec(
            "PRAGMA cache_size = 1; BEGIN;"
            "UPDATE Stervan SET Path = Path || hex(zeroblob(2000));");
        // The file and its journal as they are mid-transaction, as a program
        // that died now would leave them.
        writeBytes(storeFile(), bytesOf(scratch));
        // SQLite looks for a journal under the database's own name plus "-journal", so the copy
        // must be renamed to match. Both copies are taken before the ROLLBACK, which removes the
        // scratch journal.
        writeBytes(storeFile() + "-journal", bytesOf(scratch + "-journal"));
        writer.exec("ROLLBACK");
    }
    const QByteArray journal = bytesOf(storeFile() + "-journal");
    // SQLite ignores an empty journal, and the rest of the test would then prove nothing.
    ASSERT_FALSE(journal.isEmpty());
    try {
        open(true);
        ADD_FAILURE() << "a reader read past a journal it cannot undo";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("ended while it was writing"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(storeFile() + "-journal")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("write-protected")) << e.message().toStdString();
    }
    // The journal is the only record of the old pages, so a reader that fails must leave it byte
    // for byte as it was.
    EXPECT_EQ(bytesOf(storeFile() + "-journal"), journal);
    // Opening for writing plays the journal back and deletes it. That the file is gone is checked
    // before the rows are read, so the undoing is the engine's and not a later connection's.
    open()->Close();
    EXPECT_FALSE(QFile::exists(storeFile() + "-journal"));
    EXPECT_EQ(wholeTable(storeFile()), committed);
}

// Rows are found by their rowid: a table made without one is refused by name.
TEST_F(EngineTest, TableWithoutRowidIsRefusedAsUnsupported) {
    // SQLite demands a primary key on such a table, hence the one on Name. Opening the file still
    // succeeds; the refusal comes when a recordset asks for the table.
    RawDb(storeFile(), true)
        .exec(
            "CREATE TABLE Stervan (\"Index\" INTEGER, Name TEXT PRIMARY KEY, Path TEXT, "
            "District INTEGER) WITHOUT ROWID;"
            "INSERT INTO Stervan VALUES (1, 'a', 'a.cat', 0);");
    const auto db = open();
    try {
        db->OpenRecordset("select * from Stervan where district=0 order by name");
        ADD_FAILURE() << "a table without rowid was opened";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("WITHOUT ROWID")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("does not support")) << e.message().toStdString();
        // This is how SQLite's own error for a missing rowid would begin, and it would mislead the
        // user about the cause.
        EXPECT_FALSE(e.message().contains("no such column")) << e.message().toStdString();
    }
}

TEST_F(EngineTest, OpenKeepsTheJournalModeOfTheFile) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    db->Execute("Delete * from Stervan");
    db->Close();
    // Write-ahead logging is recorded in the file itself, so a fresh connection would report "wal"
    // if the engine had switched to it.
    EXPECT_EQ(RawDb(storeFile()).scalar("PRAGMA journal_mode"), Value("delete"));
    EXPECT_FALSE(QFile::exists(storeFile() + "-wal"));
    EXPECT_FALSE(QFile::exists(storeFile() + "-journal"));
}

// Another connection holds the write lock: each write waits for it, then
// fails with a message about the lock, and the file stays as it was.
struct LockedCase {
    const char* name;
    // Called while the other connection holds the lock. It must let the DbError out, because the
    // test catches it to check its code and text.
    std::function<void(Database&)> write;
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

class WriteLockedElsewhere : public EngineTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(WriteLockedElsewhere, WaitsThenFailsClearly) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    const auto db = open();
    db->setBusyTimeout(300);
    RawDb other(storeFile());
    // IMMEDIATE takes the write lock at once but lets readers in, so the cases can still open a
    // recordset and meet the lock only when they write.
    other.exec("BEGIN IMMEDIATE");

    QElapsedTimer waited;
    waited.start();
    try {
        GetParam().write(*db);
        ADD_FAILURE() << "wrote past another connection's lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
        EXPECT_TRUE(e.message().contains("locked by another program")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(storeFile())) << e.message().toStdString();
    }
    // The wait was set to 300 ms; the bound of 250 leaves room for coarse timers and still tells a
    // real wait from an immediate failure.
    EXPECT_GE(waited.elapsed(), 250);
    // Neither a refused BeginTrans nor a failed single write may leave a transaction behind.
    EXPECT_FALSE(db->inTransaction());
    other.exec("ROLLBACK");
    EXPECT_EQ(wholeTable(storeFile()), before);
}

// BeginTrans belongs here because it takes the write lock itself. A deferred BEGIN would succeed
// and put the failure off until the first write.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteLockedElsewhere,
    ::testing::Values(LockedCase{"Update",
                                 [](Database& db) {
                                     const auto rs = db.OpenRecordset("Select * from Stervan");
                                     rs->Edit();
                                     rs->Fields("Path") = Value("x");
                                     rs->Update();
                                 }},
                      LockedCase{"AddNew",
                                 [](Database& db) {
                                     const auto rs = db.OpenRecordset("Select * from Stervan");
                                     rs->AddNew();
                                     rs->Update();
                                 }},
                      LockedCase{"Execute",
                                 [](Database& db) { db.Execute("Delete * from Stervan"); }},
                      LockedCase{"BeginTrans", [](Database& db) { db.BeginTrans(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FailedUpdateStaysPendingAndWritesOnceTheLockIsGone) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    db->setBusyTimeout(100);
    // Only one row has district -1: the one with rowid 5, which the check at the end reads.
    const auto rs = db->OpenRecordset("select path from Stervan where district=-1");
    rs->Edit();
    rs->Fields(0) = Value("after the lock");
    {
        // The block ends this connection, which rolls back its transaction and so frees the lock
        // before the second Update.
        RawDb other(storeFile());
        other.exec("BEGIN IMMEDIATE");
        EXPECT_THROW(rs->Update(), DbError);
    }
    // No new Edit or assignment comes first: the pending value must have survived the failure.
    rs->Update();
    EXPECT_EQ(RawDb(storeFile()).scalar("SELECT Path FROM Stervan WHERE rowid = 5"),
              Value("after the lock"));
}

TEST_F(EngineTest, WriteWaitsForALockThatIsReleased) {
    // Every connection from here on goes through the layer that tells of
    // SQLite's sleeps: a sleep of the writer's is its wait for the lock.
    testing::FaultVfs::install();
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();  // the default wait of a few seconds
    const auto rs = db->OpenRecordset("select path from Stervan where district=-1");
    rs->Edit();
    rs->Fields(0) = Value("waited");

    RawDb other(storeFile());
    // The holder makes a real change as well, so the end of the test can show that both writes
    // were kept.
    other.exec("BEGIN IMMEDIATE; UPDATE trace SET firstflag = 0;");
    // The write runs beside the lock; the holder lets go once the write has
    // met the lock and waits for it (or has ended, which it must not).
    std::atomic<std::thread::id> writerId{};
    std::atomic<int> writerSleeps = 0;
    std::atomic<bool> ended = false, told = false;
    std::promise<void> waitingOrEnded;
    const auto tell = [&] {
        // Setting a promise twice throws. The exchange returns false only to the first caller, so
        // the first sleep or the end of the write sets it and later calls do nothing.
        if (!told.exchange(true)) waitingOrEnded.set_value();
    };
    testing::FaultVfs::onSleep([&](int) {
        // Sleeps of other threads do not count. Until the writer stores its id, the variable holds
        // the id of no thread and matches none.
        if (std::this_thread::get_id() != writerId.load()) return;
        ++writerSleeps;
        tell();
    });
    std::exception_ptr failure;
    std::thread writer([&] {
        writerId = std::this_thread::get_id();
        try {
            rs->Update();
        } catch (...) {
            // An exception that leaves a thread's function terminates the program, so it is
            // carried over and looked at after the join.
            failure = std::current_exception();
        }
        // Set before tell(), so that a main thread woken by the end of the write already sees the
        // flag.
        ended = true;
        tell();
    });
    // EXPECT and not ASSERT: returning here would destroy a thread that can still be joined, which
    // ends the program. The 60 seconds only bound a hang.
    EXPECT_EQ(waitingOrEnded.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
    // Both values are taken before the COMMIT, as the writer may finish at any moment after it.
    const bool endedWhileLocked = ended;
    const Value whileLocked = RawDb(storeFile()).scalar("SELECT Path FROM Stervan WHERE rowid = 5");
    other.exec("COMMIT");
    writer.join();
    // The handler refers to local variables, so it must be removed before they go, and after the
    // join, when the writer can no longer be running it.
    testing::FaultVfs::onSleep({});

    EXPECT_GT(writerSleeps, 0) << "the write did not wait for the lock";
    EXPECT_FALSE(endedWhileLocked) << "the write ended while the lock was held";
    EXPECT_EQ(whileLocked, Value("n.cat")) << "the write went past the lock";
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const DbError& e) {
            ADD_FAILURE() << "the write failed: " << e.message().toStdString();
        }
    }
    RawDb raw(storeFile());
    EXPECT_EQ(raw.scalar("SELECT Path FROM Stervan WHERE rowid = 5"), Value("waited"));
    EXPECT_EQ(raw.scalar("SELECT firstflag FROM trace"), Value(0));
}

TEST_F(EngineTest, RollbackRestoresTheRows) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    const auto db = open();
    db->BeginTrans();
    EXPECT_TRUE(db->inTransaction());
    db->Execute("Delete * from Stervan");
    // Opened on the same connection, so it sees the deletion that is not yet committed. The row
    // added next must vanish along with it.
    const auto rs = db->OpenRecordset("Select * from Stervan");
    EXPECT_TRUE(rs->Eof());
    rs->AddNew();
    rs->Fields("Name") = Value("only");
    rs->Update();
    db->Rollback();
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(wholeTable(storeFile()), before);
}

TEST_F(EngineTest, CommitWritesTheTransaction) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    db->BeginTrans();
    // The refusal must leave the first transaction running, since the statements below still
    // belong to it.
    EXPECT_THROW(db->BeginTrans(), DbError);  // no transaction inside a transaction
    db->Execute("Delete * from Stervan");
    const auto rs = db->OpenRecordset("Select * from Stervan");
    rs->AddNew();
    rs->Fields("Name") = Value("only");
    rs->Update();
    // Another connection still counts the 8 committed rows, although the engine's own sees just
    // one.
    EXPECT_EQ(RawDb(storeFile()).scalar("SELECT count(*) FROM Stervan"), Value(8));  // not yet
    db->CommitTrans();
    EXPECT_EQ(RawDb(storeFile()).rows("SELECT Name FROM Stervan"), (Rows{{"only"}}));
    EXPECT_THROW(db->CommitTrans(), DbError);
    EXPECT_THROW(db->Rollback(), DbError);
}

// A read transaction on a store opened for reading only: every read sees the
// state it began with, though another connection commits meanwhile (in log
// mode, where a writer need not wait for readers).
TEST_F(EngineTest, ReadTransactionSeesOneStateOfTheFile) {
    makeStore(QString::fromUtf8(kModels));
    // The mode is stored in the file, so the engine's connection opened next uses it too.
    RawDb(storeFile()).exec("PRAGMA journal_mode = WAL");
    const auto db = open(true);
    db->BeginRead();
    EXPECT_TRUE(db->inTransaction());
    // Opens a new recordset on each call, so the count comes from a fresh read and not from rows
    // already fetched.
    const auto count = [&db] {
        return readAll(*db->OpenRecordset("Select * from Stervan")).size();
    };
    // Reading before the insert makes sure that the transaction's view is fixed by then. The count
    // stays 8 after the insert and becomes 9 once CommitTrans ends the transaction.
    const size_t before = count();
    RawDb(storeFile()).exec("INSERT INTO Stervan (Name, District) VALUES ('late', 0)");
    EXPECT_EQ(count(), before);
    db->CommitTrans();
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(count(), before + 1);
}

TEST_F(EngineTest, CloseInsideATransactionRollsItBack) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    auto db = open();
    db->BeginTrans();
    db->Execute("Delete * from Stervan");
    db->Close();
    // Both questions must still be answerable on a closed database.
    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(wholeTable(storeFile()), before);
}

}  // namespace
}  // namespace stervan::enginetest

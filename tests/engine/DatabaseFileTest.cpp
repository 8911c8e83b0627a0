// A database file as a file: the names beside it, the check of a copy of its
// bytes, and the holds a copy takes on the store and on the file it replaces.

#include <sqlite3.h>

#include <QFile>

#include "EngineFixture.h"
#include "platform/DatabaseFile.h"
#include "platform/DbError.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::enginetest {
namespace {

// True only when the file opens and takes every byte. Truncating lets one file be reused from case
// to case: a shorter write leaves no tail of a longer one.
bool writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class DatabaseFileTest : public EngineTest {
protected:
    // A database of small pages holding a few rows; its page count into `pages`.
    QString makeDatabase(const QString& name, qint64* pages = nullptr) {
        const QString file = dir_.filePath(name);
        RawDb db(file, true);
        // The page size has to be set before the first table is created, since by then the file
        // has its pages. The 200 rows of 100 digits are 20000 bytes of text, so the table alone
        // needs more than 19 pages of 1024 bytes.
        db.exec(
            QStringLiteral("PRAGMA page_size = 1024; CREATE TABLE t (x);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 200) INSERT INTO t SELECT printf('%0100d', i) FROM n"));
        if (pages != nullptr) {
            *pages = db.rows(QStringLiteral("PRAGMA page_count")).at(0).at(0).toInteger();
        }
        return file;
    }
};

TEST_F(DatabaseFileTest, SideFilesAreToldByName) {
    const QString db = dir_.filePath(QStringLiteral("Default.mdb"));
    const QStringList sides = sideFilesOf(db);
    ASSERT_EQ(sides.size(), 3);
    EXPECT_TRUE(sides.contains(journalOf(db)));
    EXPECT_FALSE(hasSideFiles(db));
    for (const QString& side : sides) {
        EXPECT_EQ(databaseOfSideFile(side), db) << side.toStdString();
        // Each side file stands alone when hasSideFiles is asked and is removed before the next,
        // so any one of them must be enough.
        ASSERT_TRUE(writeBytes(side, "x"));
        EXPECT_TRUE(hasSideFiles(db)) << side.toStdString();
        ASSERT_TRUE(QFile::remove(side));
    }
    // Near misses that must give no database: the database's own name, a suffix with nothing
    // before it, a suffix with more after it, a dot for the hyphen, and a suffix in capitals.
    for (const QString& other : {db, QStringLiteral("-journal"), db + QStringLiteral("-journalx"),
                                 db + QStringLiteral(".journal"), db + QStringLiteral("-WAL")}) {
        EXPECT_EQ(databaseOfSideFile(other), QString()) << other.toStdString();
    }
}

TEST_F(DatabaseFileTest, ACopyIsWholeOnlyWithEveryPage) {
    qint64 pages = 0;
    const QString original = makeDatabase(QStringLiteral("a.mdb"), &pages);
    ASSERT_GT(pages, 3);
    const QByteArray bytes = bytesOf(original);
    // The file is exactly its pages, so cutting 1024 bytes below takes off one whole page.
    ASSERT_EQ(bytes.size(), pages * 1024);
    const QString copy = dir_.filePath(QStringLiteral("copy.mdb"));

    struct Case {
        const char* name;
        QByteArray written;  // the copy's bytes
        qint64 pages;        // the original's page count, as the check is told
        const char* said;    // a part of the reason, or "" when whole
    };
    QByteArray noMagic = bytes;
    // As many zeros as bytes replaced: the size stays right, and only the header can be at fault.
    noMagic.replace(0, int(kDatabaseMagicLength), QByteArray(int(kDatabaseMagicLength), '\0'));
    // The third case writes every byte but tells one page fewer, so the copy is 1024 bytes too
    // long. The last is wrong in size as well, yet the header must be the reason given.
    const Case cases[] = {
        {"whole", bytes, pages, ""},
        {"a page short", bytes.left(bytes.size() - 1024), pages, "bytes"},
        {"a page more than the original", bytes, pages - 1, "bytes"},
        {"no header", noMagic, pages, "not a database header"},
        {"cut inside the header", bytes.left(50), pages, "not a database header"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(copy, c.written));
        const QString why = whyNotAWholeCopy(copy, c.written.left(int(kDatabaseHeaderLength)),
                                             c.written.size(), c.pages);
        if (*c.said == '\0') {
            EXPECT_EQ(why, QString()) << c.name;
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.said))) << c.name << ": " << why.toStdString();
        }
        EXPECT_FALSE(hasSideFiles(copy)) << c.name << ": the check left a file beside the copy";
    }
}

TEST_F(DatabaseFileTest, ASnapshotReadsTheCommittedBytesOfALogModeFile) {
    qint64 pages = 0;
    const QString file = makeDatabase(QStringLiteral("a.mdb"), &pages);
    // This connection stays open to the end: SQLite writes the log into the file and removes it
    // when the last connection closes.
    RawDb writer(file);
    writer.exec(QStringLiteral("PRAGMA journal_mode = WAL; INSERT INTO t VALUES ('last')"));
    {
        DatabaseSnapshot snapshot(file);
        // The log was written into the file first: its bytes alone hold the row.
        QByteArray read(int(snapshot.size()), '\0');
        snapshot.read(read.data(), read.size(), 0);
        EXPECT_EQ(snapshot.size(), snapshot.pageCount() * 1024);
        // The added row may fit in a page already there, so the count need not grow.
        EXPECT_GE(snapshot.pageCount(), pages);
        EXPECT_EQ(read, bytesOf(file));
        EXPECT_TRUE(read.contains("last"));
        // A later commit goes to the log and stays there while the snapshot
        // holds the file: the bytes read are still the file's.
        writer.exec(QStringLiteral("INSERT INTO t VALUES ('later'); PRAGMA wal_checkpoint"));
        EXPECT_EQ(bytesOf(file), read);
    }
    // The same checkpoint, with the snapshot gone, now brings the row into the file.
    writer.exec(QStringLiteral("PRAGMA wal_checkpoint"));
    EXPECT_TRUE(bytesOf(file).contains("later"));
}

TEST_F(DatabaseFileTest, ASnapshotOfALockedFileIsToldAsLockedElsewhere) {
    const QString file = makeDatabase(QStringLiteral("a.mdb"));
    testing::ShortLockWait shortWait;
    RawDb writer(file);
    // The file is in rollback-journal mode, where an exclusive transaction shuts out readers from
    // its start. In log mode they would still get in.
    writer.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        DatabaseSnapshot snapshot(file);
        ADD_FAILURE() << "a file locked by a writer was held for reading";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.lockedElsewhere()) << e.message().toStdString();
        EXPECT_FALSE(e.logInUse());
    }
}

TEST_F(DatabaseFileTest, AHoldLeavesLogModeAndKeepsWritersOut) {
    const QString file = makeDatabase(QStringLiteral("a.mdb"));
    {
        // The block ends this connection before the second hold is tried; while it is open, SQLite
        // cannot take the file out of log mode.
        RawDb writer(file);
        writer.exec(QStringLiteral("PRAGMA journal_mode = WAL; INSERT INTO t VALUES ('logged')"));
        testing::ShortLockWait shortWait;
        try {
            DatabaseHold hold(file);
            ADD_FAILURE() << "a file another connection keeps in log mode was held";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.inUse()) << e.message().toStdString();
        }
    }
    {
        DatabaseHold hold(file);
        EXPECT_FALSE(hasSideFiles(file));
        EXPECT_TRUE(bytesOf(file).contains("logged"));
        // No other connection reads the file while it is held.
        testing::ShortLockWait shortWait;
        // The low byte is SQLite's primary code, so an extended one such as SQLITE_BUSY_RECOVERY,
        // 261, counts as SQLITE_BUSY, 5, too.
        EXPECT_EQ(openSqliteFile(file).rc & 0xff, SQLITE_BUSY);
    }
    // Log mode is recorded in the file itself, so a new connection shows that the change outlasts
    // the hold.
    EXPECT_EQ(RawDb(file).rows(QStringLiteral("PRAGMA journal_mode")).at(0).at(0).toText(),
              QStringLiteral("delete"));
}

TEST_F(DatabaseFileTest, AHoldOnAFileThatIsNoDatabaseSaysSo) {
    const QString file = dir_.filePath(QStringLiteral("text.mdb"));
    // The file must not be empty, since SQLite takes an empty file for a new database.
    ASSERT_TRUE(writeBytes(file, QByteArray(4096, 'x')));
    try {
        DatabaseHold hold(file);
        ADD_FAILURE() << "a file that is no database was held";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.notADatabase()) << e.message().toStdString();
        EXPECT_FALSE(e.inUse());
    }
}

}  // namespace
}  // namespace stervan::enginetest

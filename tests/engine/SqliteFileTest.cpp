// The one way a database file is opened: by its absolute path whatever the
// name looks like, with the project's connection settings, and a create that
// never writes into an existing file.

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "EngineFixture.h"
#include "platform/SqliteFile.h"

namespace stervan::enginetest {
namespace {

// The first column of the first row of `sql` on `db`, as text.
QString scalarText(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    QString text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return text;
}

// Runs a test body with the test folder as the current folder, so that a
// relative name is read against it.
class SqliteFileTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        before_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    }
    void TearDown() override { QDir::setCurrent(before_); }

    // A store made by SQLite alone at `file`, with one row that tells it apart.
    void makeMarked(const QString& file, const char* mark) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFileInfo(file).absoluteFilePath().toUtf8().constData(), &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        const QByteArray sql =
            QByteArray("CREATE TABLE t (x); INSERT INTO t VALUES ('") + mark + "');";
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    QString before_;
};

// Names that SQLite would read as URIs if it were given them as they are.
const char* const kUriLikeNames[] = {"file:victim.db", "file:x?mode=memory", "file:a.db#frag",
                                     "file:%41.db?vfs=unix-none"};

TEST_F(SqliteFileTest, CreateMakesTheFileNamedNeverWhatTheNameReadsAsAUri) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a file name cannot hold \":\" here";
#endif
    // What the URIs would name, present so that a write into them would show.
    makeMarked(path("victim.db"), "victim");
    const QByteArray victim = bytesOf(path("victim.db"));
    for (const char* name : kUriLikeNames) {
        SCOPED_TRACE(name);
        SqliteOpened made = createSqliteFile(QString::fromUtf8(name));
        ASSERT_TRUE(made.ok()) << made.reason.toStdString();
        ASSERT_EQ(sqlite3_exec(made.db.get(), "CREATE TABLE made (x)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(QString::fromUtf8(sqlite3_db_filename(made.db.get(), "main")),
                  QDir::toNativeSeparators(path(QString::fromUtf8(name))));
        made.db.reset();
        EXPECT_GT(QFileInfo(path(QString::fromUtf8(name))).size(), 0);

        // Opened again by the same name, it is that file.
        SqliteOpened opened = openSqliteFile(QString::fromUtf8(name));
        ASSERT_TRUE(opened.ok()) << opened.reason.toStdString();
        EXPECT_EQ(scalarText(opened.db.get(), "SELECT name FROM sqlite_master"), "made");
    }
    EXPECT_EQ(bytesOf(path("victim.db")), victim);
    QStringList expected{"victim.db"};
    for (const char* name : kUriLikeNames) expected << QString::fromUtf8(name);
    expected.sort();
    EXPECT_EQ(folderListing(dir_.path()), expected);
}

TEST_F(SqliteFileTest, EveryConnectionHasTheProjectsSettings) {
    makeMarked(path("store.db"), "a");
    struct Way {
        const char* name;
        SqliteOpened (*open)(const QString&);
        const char* file;
    };
    const Way ways[] = {
        {"read-write", [](const QString& f) { return openSqliteFile(f); }, "store.db"},
        {"read-only", [](const QString& f) { return openSqliteFile(f, SqliteAccess::ReadOnly); },
         "store.db"},
        {"immutable", [](const QString& f) { return openSqliteFile(f, SqliteAccess::Immutable); },
         "store.db"},
        {"create", [](const QString& f) { return createSqliteFile(f); }, "new.db"},
    };
    // The programs' wait, then the one a test sets for the connections it opens.
    ASSERT_EQ(sqliteBusyTimeoutMs(), kDefaultSqliteBusyTimeoutMs);
    for (const int wait : {kDefaultSqliteBusyTimeoutMs, 250}) {
        setSqliteBusyTimeoutMs(wait);
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", waiting " + std::to_string(wait) + " ms");
            QFile::remove(path("new.db"));
            SqliteOpened opened = way.open(QString::fromLatin1(way.file));
            ASSERT_TRUE(opened.ok()) << opened.reason.toStdString();
            EXPECT_EQ(scalarText(opened.db.get(), "PRAGMA cache_size"), "-8192");
            EXPECT_EQ(scalarText(opened.db.get(), "PRAGMA busy_timeout"), QString::number(wait));
        }
    }
    setSqliteBusyTimeoutMs(kDefaultSqliteBusyTimeoutMs);
}

TEST_F(SqliteFileTest, OpenNeverCreatesAndFailsForWhatIsNotADatabase) {
    SqliteOpened missing = openSqliteFile(QStringLiteral("file:missing.db?mode=rwc"));
    EXPECT_EQ(missing.rc, SQLITE_CANTOPEN);
    EXPECT_FALSE(missing.reason.isEmpty());
    {
        QFile text(path("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("These are notes, not a database, and long enough to hold a header.\n");
    }
    SqliteOpened notes = openSqliteFile(QStringLiteral("notes.txt"));
    EXPECT_EQ(notes.rc, SQLITE_NOTADB) << notes.reason.toStdString();
    SqliteOpened none = openSqliteFile(QString());
    EXPECT_EQ(none.rc, SQLITE_CANTOPEN);
    EXPECT_EQ(folderListing(dir_.path()), QStringList{"notes.txt"});
}

TEST_F(SqliteFileTest, CreateRefusesAnyExistingNameAndLeavesNothingWhenItFails) {
    makeMarked(path("store.db"), "kept");
    const QByteArray kept = bytesOf(path("store.db"));
    {
        QFile empty(path("empty.db"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(path("folder.db")));
    for (const char* name : {"store.db", "empty.db", "folder.db", "no/such/folder.db", ""}) {
        SCOPED_TRACE(name);
        SqliteOpened made = createSqliteFile(QString::fromUtf8(name));
        EXPECT_FALSE(made.ok());
        EXPECT_EQ(made.rc, SQLITE_CANTOPEN);
        EXPECT_FALSE(made.db);
        EXPECT_FALSE(made.reason.isEmpty());
    }
    EXPECT_EQ(bytesOf(path("store.db")), kept);
    EXPECT_EQ(QFileInfo(path("empty.db")).size(), 0);
    EXPECT_EQ(folderListing(dir_.path()), (QStringList{"empty.db", "folder.db", "store.db"}));
}

TEST_F(SqliteFileTest, ImmutableOpenReadsAFileWhoseNameHoldsUriCharacters) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a file name cannot hold \"?\" here";
#endif
    // "?", "#" and "%" mean something in a URI; escaped, they are only a name.
    const QString name = QStringLiteral("copy ?x=1 #2 %41.tmp");
    makeMarked(path(name), "inside");
    SqliteOpened opened = openSqliteFile(name, SqliteAccess::Immutable);
    ASSERT_TRUE(opened.ok()) << opened.reason.toStdString();
    EXPECT_EQ(scalarText(opened.db.get(), "SELECT x FROM t"), "inside");
    opened.db.reset();
    EXPECT_EQ(folderListing(dir_.path()), QStringList{name});
}

}  // namespace
}  // namespace stervan::enginetest

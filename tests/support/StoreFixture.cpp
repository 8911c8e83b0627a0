/*
 * Builds store files for tests and reads them back through the SQLite C interface, and lays out
 * the temporary folder they can live in. Each helper that takes a file name opens it anew, so
 * nothing passes from one call to the next except through the file. Values are bound and read by
 * their storage kind, so a NULL, an empty text and a number stay distinct in comparisons. SQLite
 * errors leave as std::runtime_error, except from integrityCheck, which returns their text as its
 * answer.
 */
#include "tests/support/StoreFixture.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SqliteFile.h"
#include "store/Schema.h"

namespace stervan::testing {

namespace {

// The fixture talks to SQLite directly, so that what it builds and reads does
// not depend on the engine layer under test.

using DbPtr = SqliteHandle;

// Finalizes the statement on every way out, a throw included. Declare a StmtPtr after its
// connection, as select does: it is then destroyed first, and sqlite3_close refuses while a
// statement is open.
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Call this before any other SQLite call on `db`, because sqlite3_errmsg tells of the latest one.
// A null `db` is what SQLite gives when it had no memory for the connection.
[[noreturn]] void fail(sqlite3* db, const QString& what) {
    throw std::runtime_error(
        QStringLiteral("%1: %2")
            .arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"))
            .toStdString());
}

// Turns a failed open into an exception carrying its reason; otherwise the connection passes to
// the caller.
DbPtr check(SqliteOpened opened, const QString& file) {
    if (!opened.ok()) {
        throw std::runtime_error(
            QStringLiteral("opening %1: %2").arg(file, opened.reason).toStdString());
    }
    return std::move(opened.db);
}

// The fixture judges files that another process of a test may be writing
// in a tight loop: it waits for a lock far longer than the program does, so
// that only the program's own waits can fail a test.
constexpr int kFixtureLockWaitMs = 60000;

DbPtr open(const QString& file, SqliteAccess access) {
    return check(openSqliteFile(file, access, kFixtureLockWaitMs), file);
}

void exec(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(db, QStringLiteral("running \"%1\"").arg(sql));
    }
}

// Only the first statement of `sql` is compiled: no tail is asked for, so text after it would be
// dropped without an error.
StmtPtr prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        fail(db, QStringLiteral("preparing \"%1\"").arg(QString::fromUtf8(sql)));
    }
    return StmtPtr(raw);
}

// `column` is the number of a placeholder, counted from 1, unlike the result columns of column(),
// which count from 0.
void bind(sqlite3* db, sqlite3_stmt* stmt, int column, const Value& value) {
    int rc = SQLITE_OK;
    const auto& data = value.data();
    switch (value.kind()) {
        case Value::Kind::Null:
            rc = sqlite3_bind_null(stmt, column);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, column, std::get<qint64>(data));
            break;
        case Value::Kind::Real:
            rc = sqlite3_bind_double(stmt, column, std::get<double>(data));
            break;
        case Value::Kind::Text: {
            const QByteArray utf8 = value.textBytes();
            // SQLITE_TRANSIENT makes SQLite copy the bytes now; `utf8` is gone at the end of this
            // case, before the statement is stepped.
            rc = sqlite3_bind_text(stmt, column, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        case Value::Kind::Blob: {
            const QByteArray& bytes = std::get<QByteArray>(data);
            rc = sqlite3_bind_blob(stmt, column, bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
    }
    if (rc != SQLITE_OK) fail(db, QStringLiteral("binding a value"));
}

// values[0] goes to the first placeholder, and so on. One value too many fails in bind; one too
// few would leave its placeholder NULL without an error.
void insert(sqlite3* db, const char* sql, const std::vector<Value>& values) {
    StmtPtr stmt = prepare(db, sql);
    for (int i = 0; i < int(values.size()); ++i) bind(db, stmt.get(), i + 1, values[i]);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        fail(db, QStringLiteral("running \"%1\"").arg(QString::fromUtf8(sql)));
    }
}

Value column(sqlite3_stmt* stmt, int i) {
    // The type is asked before the value is fetched, since a converting fetch would leave it
    // undefined. NULL takes the default branch.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Value(qint64{sqlite3_column_int64(stmt, i)});
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT:
            // The bytes as stored: text that is not UTF-8 compares by its bytes.
            return Value::storedText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                     sqlite3_column_bytes(stmt, i));
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            // For an empty blob SQLite gives a null pointer and length 0, which QByteArray accepts
            // as empty.
            return Value(QByteArray(bytes, sqlite3_column_bytes(stmt, i)));
        }
        default:
            return Value();
    }
}

// Every row of `sql`, each as its column values.
std::vector<std::vector<Value>> select(const QString& file, const char* sql) {
    DbPtr db = open(file, SqliteAccess::ReadOnly);
    StmtPtr stmt = prepare(db.get(), sql);
    std::vector<std::vector<Value>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
            row.push_back(column(stmt.get(), i));
        rows.push_back(std::move(row));
    }
    // Without this check, a read cut short by damage or a lock would pass for a shorter table.
    if (rc != SQLITE_DONE) fail(db.get(), QStringLiteral("reading %1").arg(file));
    return rows;
}

}  // namespace

// googletest finds this by its argument's namespace and uses it in failure messages, so a mismatch
// shows the fields instead of raw bytes.
void PrintTo(const ModelRow& row, std::ostream* os) {
    *os << "{";
    PrintTo(row.index, os);
    *os << ", ";
    PrintTo(row.name, os);
    *os << ", ";
    PrintTo(row.path, os);
    *os << ", ";
    PrintTo(row.district, os);
    *os << "}";
}

void PrintTo(const GroupRow& row, std::ostream* os) {
    *os << "{";
    PrintTo(row.id, os);
    *os << ", ";
    PrintTo(row.name, os);
    *os << "}";
}

void buildStore(const QString& file, const StoreSpec& contents) {
    if (entryExists(file)) {
        throw std::runtime_error(
            QStringLiteral("buildStore: %1 exists already").arg(file).toStdString());
    }
    DbPtr db = check(createSqliteFile(file), file);
    // Schema and rows share one transaction, so a throw before COMMIT leaves none of them in the
    // file, though the file itself stays.
    exec(db.get(), QStringLiteral("BEGIN"));
    exec(db.get(), QString::fromUtf8(store::kSchemaSql));
    // Rows the schema script may put into trace go first, so the table ends up holding just
    // contents.flags.
    exec(db.get(), QStringLiteral("DELETE FROM trace"));
    for (const Value& flag : contents.flags) {
        insert(db.get(), "INSERT INTO trace (firstflag) VALUES (?)", {flag});
    }
    for (const GroupRow& g : contents.groups) {
        insert(db.get(), "INSERT INTO Category (ID, name) VALUES (?, ?)", {g.id, g.name});
    }
    for (const ModelRow& m : contents.models) {
        insert(db.get(),
               "INSERT INTO Stervan (\"Index\", Name, Path, District) VALUES (?, ?, ?, ?)",
               {m.index, m.name, m.path, m.district});
    }
    exec(db.get(), QStringLiteral("COMMIT"));
}

std::vector<ModelRow> readModels(const QString& file) {
    std::vector<ModelRow> models;
    // Ordering by rowid gives the order of insertion even where Index is NULL or repeated. Index
    // is quoted because it is an SQL keyword.
    for (auto& r :
         select(file, "SELECT \"Index\", Name, Path, District FROM Stervan ORDER BY rowid")) {
        models.push_back({r[0], r[1], r[2], r[3]});
    }
    return models;
}

std::vector<GroupRow> readGroups(const QString& file) {
    std::vector<GroupRow> groups;
    for (auto& r : select(file, "SELECT ID, name FROM Category ORDER BY rowid")) {
        groups.push_back({r[0], r[1]});
    }
    return groups;
}

std::vector<Value> readFlags(const QString& file) {
    std::vector<Value> flags;
    for (auto& r : select(file, "SELECT firstflag FROM trace ORDER BY rowid"))
        flags.push_back(r[0]);
    return flags;
}

// Unless `sql` opens a transaction, each statement commits by itself: a failure part way keeps the
// earlier ones and skips the rest.
void execSql(const QString& file, const QString& sql) {
    DbPtr db = open(file, SqliteAccess::ReadWrite);
    exec(db.get(), sql);
}

QByteArray walLeftBy(const QString& file, const QString& sql) {
    DbPtr db = open(file, SqliteAccess::ReadWrite);
    // Set before `sql` runs, as the journal mode cannot change to WAL inside a transaction. With
    // automatic checkpoints off, no commit of `sql` moves pages from the log into the file.
    exec(db.get(), QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0"));
    exec(db.get(), sql);
    return fileBytes(file + QStringLiteral("-wal"));
}

QByteArray fileBytes(const QString& file) {
    // By the name's bytes: a suite folder's name may not be UTF-8.
    QFile f;
    QString reason;
    // An existing file that cannot be opened also gives empty bytes, so two equal empty results do
    // not show that the file was there.
    if (!openFile(f, file, QIODevice::ReadOnly, &reason)) return {};
    return f.readAll();
}

QByteArray jetDatabaseStart() {
    QByteArray bytes(4096, '\0');
    // The name is 15 characters long and replaces 15 bytes, offsets 4 to 18, so the array stays at
    // 4096 bytes.
    bytes.replace(4, 15, "Standard Jet DB");
    return bytes;
}

QString integrityCheck(const QString& file) {
    try {
        const auto rows = select(file, "PRAGMA integrity_check");
        return rows.empty() ? QStringLiteral("no answer") : rows.front().front().toText();
    } catch (const std::exception& e) {
        return messageOf(e);
    }
}

TempSuite::TempSuite() {
    // An invalid temporary folder has an empty path, which QDir takes as the current folder, so
    // mkpath would make the folders there.
    if (dir_.isValid()) {
        QDir root(dir_.path());
        root.mkpath(QStringLiteral("app/Default"));
    }
}

QString TempSuite::root() const { return QDir::toNativeSeparators(dir_.path()); }
QString TempSuite::appFolder() const {
    return QDir::toNativeSeparators(dir_.filePath(QStringLiteral("app")));
}
// Forms the name only: the constructor makes no store, so buildStore can create one here.
QString TempSuite::storeFile() const {
    return QDir::toNativeSeparators(dir_.filePath(QStringLiteral("app/Stervan.mdb")));
}
QString TempSuite::defaultFolder() const {
    return QDir::toNativeSeparators(dir_.filePath(QStringLiteral("app/Default")));
}
QString TempSuite::defaultCopyFile() const {
    return QDir::toNativeSeparators(dir_.filePath(QStringLiteral("app/Default/Default.mdb")));
}

}  // namespace stervan::testing

// Lays out the suites the benchmarks run on: stores of many groups, groups of
// many models, and a large store for the back-up copy.
//
//   stervan-bench-stores --out=DIR [--smoke]
//
// Each suite is DIR/<name>/ with App/Stervan.mdb, App/Default/ and the
// catalog files a save names. An existing suite of that name is replaced.

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSuites.h"
#include "platform/Failure.h"
#include "platform/NativePaths.h"
#include "platform/SqliteFile.h"
#include "store/Schema.h"

namespace {

using stervan::bench::BenchSuite;

// Throwing instead of exiting lets destructors release statements and the connection on the way to
// main, which prints the message and returns 1.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Owns a newly created store and turns SQLite's result codes into exceptions. Each Statement keeps
// a reference to it, so a Connection must be declared before its statements and outlive them.
class Connection {
public:
    explicit Connection(const QString& file) {
        stervan::SqliteOpened made = stervan::createSqliteFile(file);
        if (!made.ok()) {
            fail("cannot create " + file.toStdString() + ": " + made.reason.toStdString());
        }
        handle_ = std::move(made.db);
        db_ = handle_.get();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied and freed before fail() throws; SQLite may leave it null, and
            // then the connection's own message serves.
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            fail(std::string("cannot run \"") + sql + "\": " + message);
        }
    }
    // Accepts the success codes of both prepare (OK) and step (ROW, DONE), so one check serves for
    // either.
    void check(int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            fail(std::string(what) + ": " + sqlite3_errmsg(db_));
        }
    }
    sqlite3* handle() const { return db_; }

    // Page count times page size, so 25 pages of 4096 bytes give 102400. Inside an open
    // transaction the count already includes pages not yet committed, which the size loop in
    // generateStore relies on.
    qint64 fileBytes() {
        return pragmaValue("PRAGMA page_count") * pragmaValue("PRAGMA page_size");
    }

private:
    qint64 pragmaValue(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), sql);
        const int rc = sqlite3_step(stmt);
        const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        // Finalized before the check, because a throw from check() would otherwise leak the
        // statement.
        sqlite3_finalize(stmt);
        check(rc, sql);
        return value;
    }

    stervan::SqliteHandle handle_;
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Connection& db, const char* sql) : db_(db) {
        // If this throws, the destructor does not run, but a failed prepare has left stmt_ null
        // and there is nothing to finalize.
        db_.check(sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int column, qint64 value) { sqlite3_bind_int64(stmt_, column, value); }
    void bind(int column, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes now; utf8 is gone by the time run() steps
        // the statement.
        sqlite3_bind_text(stmt_, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void run() {
        db_.check(sqlite3_step(stmt_), "insert");
        // Makes the statement ready for new values and another run. Reset keeps the old bindings,
        // so a parameter not bound again would repeat its last value.
        sqlite3_reset(stmt_);
    }

private:
    Connection& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A path of exactly `length` characters (or the natural one when longer).
QString catalogPath(int group, int position, int length) {
    const QString sep = stervan::separator();
    const QString head = stervan::bench::catalogFolderName() + sep +
                         QStringLiteral("Group %1").arg(group, 4, 10, QChar(u'0')) + sep;
    const QString tail = stervan::bench::modelName(position) + QStringLiteral(".cat");
    QString filler;
    // Characters left for filler folders. With a one-character separator and room for 50, the loop
    // adds 40 letters and a separator (41), then 8 letters and a separator (50). A folder needs a
    // letter and a separator, so it stops when fewer than two characters are left.
    const int room = length - int(head.size() + tail.size());
    while (filler.size() + 1 < room) {
        const int segment = std::min<int>(40, room - int(filler.size()) - 1);
        // A full folder takes 41 characters, so the division counts the folders so far: the first
        // is all "a", the second all "b", and after "z" the letters start over.
        filler += QString(segment, QChar(char16_t(u'a' + (filler.size() / 41) % 26))) + sep;
    }
    return head + filler + tail;
}

// Positions 0..n-1 in a fixed scrambled order: rows arrive unsorted, so the
// models query's order by name has work to do.
std::vector<int> scrambled(int n) {
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    // The fixed seed gives the same order for the same n on every run. It must not be zero, since
    // the shifts and xors below would then yield zero forever.
    quint32 state = 2463534242u;
    // Fisher-Yates shuffle from the end: slot i swaps with one of slots 0 to i, so each position
    // stays in the list exactly once.
    for (int i = n - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        std::swap(order[size_t(i)], order[state % quint32(i + 1)]);
    }
    return order;
}

// The parent folder must exist already, as opening a QFile does not create it. A short write
// counts as a failure.
void writeFile(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        fail("cannot write " + file.toStdString() + ": " + out.errorString().toStdString());
    }
}

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) fail("cannot make the folder " + folder.toStdString());
}

// What was really written: groups can exceed the suite's own number when more were added to reach
// the minimum size.
struct StoreSize {
    int groups;
    qint64 bytes;
};

StoreSize generateStore(const QString& file, const BenchSuite& suite) {
    Connection db(file);
    // Set before BEGIN, because SQLite cannot change the journal mode inside a transaction.
    db.exec("PRAGMA journal_mode=DELETE");
    db.exec(stervan::store::kSchemaSql);
    // One transaction spans all the inserts; otherwise each row would be committed to disk by
    // itself. If an insert throws, COMMIT is not reached and the rows are not kept.
    db.exec("BEGIN");
    Statement group(db, "INSERT INTO Category (ID, name) VALUES (?, ?)");
    Statement model(db,
                    "INSERT INTO Stervan (\"Index\", Name, Path, District) VALUES (?, ?, ?, ?)");
    qint64 index = 0;
    const auto addGroup = [&](int position) {
        // IDs step by 10, so a position is not an ID.
        group.bind(1, qint64{position + 1} * 10);
        group.bind(2, QStringLiteral("Group %1").arg(position, 4, 10, QChar(u'0')));
        group.run();
        const int count = position == 0 ? suite.bigGroupModels : suite.otherModels;
        for (int p : scrambled(count)) {
            // Counts on across groups, so the first model gets 1 and no number repeats within the
            // store.
            model.bind(1, ++index);
            model.bind(2, stervan::bench::modelName(p));
            model.bind(3, catalogPath(position, p, suite.pathLength));
            // District holds the group's position, not its ID: the fourth group has ID 40 and
            // District 3.
            model.bind(4, qint64{position});
            model.run();
        }
    };
    // Declared outside the loop because the size loop goes on numbering from it. Size is tested
    // between whole groups, so the store may end somewhat above minFileBytes.
    int groups = 0;
    for (; groups < suite.groups; ++groups) addGroup(groups);
    while (db.fileBytes() < suite.minFileBytes) addGroup(groups++);
    db.exec("COMMIT");
    return {groups, db.fileBytes()};
}

void generateSuite(const QString& outFolder, const BenchSuite& suite) {
    const QString sep = stervan::separator();
    const QString base = outFolder + sep + suite.name;
    // A removal that fails partway stops the run, so a new store is not mixed with old files.
    if (QDir(base).exists() && !QDir(base).removeRecursively()) {
        fail("cannot remove the old suite " + base.toStdString());
    }
    const QString app = base + sep + QStringLiteral("App");
    makeFolder(app + sep + QStringLiteral("Default"));
    makeFolder(base + sep + stervan::bench::catalogFolderName());
    // Just these two files are written; the paths that catalogPath puts into the rows get no files
    // here.
    for (int which : {0, 1}) {
        writeFile(base + sep + stervan::bench::savedCatalogText(which), "catalog\n");
    }
    const StoreSize size = generateStore(app + sep + QStringLiteral("Stervan.mdb"), suite);
    std::printf("%-14s %6d groups, %6d models in group 0, %10lld bytes\n", qPrintable(suite.name),
                size.groups, suite.bigGroupModels, static_cast<long long>(size.bytes));
}

}  // namespace

int main(int argc, char** argv) {
    QString out;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("--out="))) {
            // Skips the six characters of "--out="; if the option is repeated, the last one wins.
            out = arg.mid(6);
        } else if (arg == QStringLiteral("--smoke")) {
            smoke = true;
        } else {
            std::fprintf(stderr, "usage: %s --out=DIR [--smoke]\n", argv[0]);
            return 2;
        }
    }
    // Catches both a missing option and "--out=" with nothing after it.
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: %s --out=DIR [--smoke]\n", argv[0]);
        return 2;
    }
    // The first failure ends the run; suites finished before it stay on disk.
    try {
        makeFolder(out);
        for (const BenchSuite& suite : stervan::bench::benchSuites(smoke))
            generateSuite(out, suite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stervan-bench-stores: %s\n", qPrintable(stervan::messageOf(e)));
        return 1;
    }
    return 0;
}

// The other process of the fault tests. Commands:
//   copy STORE TARGET      the program's own back-up copy; writes "go" first
//   lock STORE MODE        holds a lock on the store (MODE exclusive: nobody
//                          may read; reserved: nobody may write; journal: as
//                          reserved, inside a change begun, its journal beside
//                          the store; read: a read transaction, which in
//                          WAL mode keeps the log from being written into
//                          the store) until its input closes; writes
//                          "locked" once it holds it
//   writer STORE           writes to the store in small transactions, in a
//                          loop, until killed; writes "writing" after the
//                          first commit. Its rows belong to no group.
// Exit status: 0 done, 1 the operation failed (message on standard error),
// 2 bad use.

#include <sqlite3.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>

#include "platform/Failure.h"
#include "store/BackupCopy.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
    return 1;
}

int copy(const char* store, const char* target) {
    say("go");
    try {
        stervan::store::backupCopy(QString::fromLocal8Bit(store), QString::fromLocal8Bit(target));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(stervan::messageOf(e)));
        return 1;
    }
    return 0;
}

int lock(const char* store, const char* mode) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        return fail(db, "open");
    }
    const char* begin = std::strcmp(mode, "exclusive") == 0 ? "BEGIN EXCLUSIVE"
                        : std::strcmp(mode, "read") == 0    ? "BEGIN"
                                                            : "BEGIN IMMEDIATE";
    if (sqlite3_exec(db, begin, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db, begin);
    // A read makes the exclusive lock real in every journal mode.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        return fail(db, "read");
    }
    // An update that changes no byte writes no page (and makes no journal).
    if (std::strcmp(mode, "journal") == 0 &&
        sqlite3_exec(db, "UPDATE Stervan SET Path = Path || ' live'", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
        return fail(db, "update");
    }
    say("locked");
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

int writer(const char* store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        return fail(db, "open");
    }
    sqlite3_busy_timeout(db, 20000);
    bool told = false;
    for (long round = 1;; ++round) {
        // Rows of District 999 (no group's position): new ones added, old ones
        // rewritten and removed, so that commits touch pages all over.
        const QByteArray sql =
            QStringLiteral(
                "BEGIN IMMEDIATE;"
                "INSERT INTO Stervan (\"Index\", Name, Path, District) "
                "VALUES (%1, 'writer %1', 'w' || hex(randomblob(%2)), 999);"
                "UPDATE Stervan SET Path = Path || 'x' WHERE District = 999 AND \"Index\" % 7 = %3;"
                "DELETE FROM Stervan WHERE District = 999 AND \"Index\" < %1 - 40;"
                "COMMIT;")
                .arg(round)
                .arg(16 + round % 200)
                .arg(round % 7)
                .toUtf8();
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else if (!told) {
            say("writing");
            told = true;
        }
        ::usleep(500);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "lock") == 0) return lock(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "writer") == 0) return writer(argv[2]);
    std::fprintf(stderr,
                 "usage: faults_helper copy STORE TARGET | lock STORE MODE | writer STORE\n");
    return 2;
}

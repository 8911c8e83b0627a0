#include "SqliteFile.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QUrl>
#include <atomic>

#include "FileSystem.h"
#include "NativePaths.h"
#include "SystemNames.h"

namespace stervan {

namespace {

std::atomic<int> busyTimeoutMs{kDefaultSqliteBusyTimeoutMs};

// The URI of an immutable open: the absolute path, every character a URI
// gives a meaning to escaped, so the name is read as nothing but a path.
QByteArray immutableUri(const QString& file) {
    QByteArray path = toSystemName(absoluteName(file));  // "/" separators, for a URI
    if (!path.startsWith('/')) path.prepend('/');        // a drive: "/C:/..."
    return "file:" + path.toPercentEncoding("/:") + "?immutable=1";
}

SqliteOpened open(const QString& file, SqliteAccess access, int createFlag, int busyTimeoutMs) {
    SqliteOpened opened;
    if (file.isEmpty()) {
        opened.rc = SQLITE_CANTOPEN;
        opened.reason = QStringLiteral("no file name was given");
        return opened;
    }
    int flags = SQLITE_OPEN_NOMUTEX | createFlag;
    QByteArray name;
    if (access == SqliteAccess::Immutable) {
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = immutableUri(file);
    } else {
        flags |= access == SqliteAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        name = sqliteFileName(file);
    }
    sqlite3* raw = nullptr;
    opened.rc = sqlite3_open_v2(name.constData(), &raw, flags, nullptr);
    opened.db.reset(raw);
    if (opened.rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, busyTimeoutMs);
        // The store's schema is the program's own: a trigger another program
        // added never runs here (writes to such a store are refused, see
        // Database::requireOwnSchema).
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        opened.rc = sqlite3_exec(raw, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
    }
    // In a folder where only a file's owner may remove it (a suite shared by
    // several users), the journal is kept after each transaction, cut to
    // nothing, rather than removed: a journal that another user's program
    // made, or left behind when it died, is then rolled back and reused by
    // whoever writes next instead of failing its removal. Set before the
    // first read, which is where a left-over journal is rolled back.
    if (opened.rc == SQLITE_OK && access == SqliteAccess::ReadWrite &&
        fileStatus(folderOf(absoluteName(file))).onlyOwnersRemove) {
        opened.rc = sqlite3_exec(raw, "PRAGMA journal_mode = TRUNCATE", nullptr, nullptr, nullptr);
    }
    if (opened.rc != SQLITE_OK) opened.reason = sqliteMessage(raw, opened.rc);
    return opened;
}

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void SqliteStatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

QString sqliteMessage(sqlite3* db, int rc) {
    return QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

int sqliteBusyTimeoutMs() { return busyTimeoutMs.load(); }

void setSqliteBusyTimeoutMs(int milliseconds) { busyTimeoutMs.store(milliseconds); }

bool SqliteOpened::ok() const { return rc == SQLITE_OK; }

QByteArray sqliteFileName(const QString& file) {
    // On POSIX SQLite hands the bytes to the system as they are; on Windows
    // it reads them as UTF-8.
    return toSystemName(QDir::toNativeSeparators(absoluteName(file)));
}

SqliteOpened openSqliteFile(const QString& file, SqliteAccess access, int busyTimeoutMs) {
    return open(file, access, 0, busyTimeoutMs);
}

SqliteOpened createSqliteFile(const QString& file) {
    if (file.isEmpty()) return open(file, SqliteAccess::ReadWrite, 0, sqliteBusyTimeoutMs());
    const FileStatus status = fileStatus(file);
    if (status.exists || status.isSymLink) {
        SqliteOpened refused;
        refused.rc = SQLITE_CANTOPEN;
        refused.reason = status.isFolder ? QStringLiteral("a folder of that name exists already")
                                         : QStringLiteral("a file of that name exists already");
        return refused;
    }
    // The exclusive create closes the race with another process making the
    // same file between the look above and SQLite's open.
    QFile claim;
    QString reason;
    if (!openFile(claim, file, QIODevice::WriteOnly | QIODevice::NewOnly, &reason)) {
        SqliteOpened refused;
        refused.rc = SQLITE_CANTOPEN;
        refused.reason = reason;
        return refused;
    }
    claim.close();
    SqliteOpened opened =
        open(file, SqliteAccess::ReadWrite, SQLITE_OPEN_CREATE, sqliteBusyTimeoutMs());
    if (!opened.ok()) {
        opened.db.reset();
        removeFile(file);
    }
    return opened;
}

}  // namespace stervan

#include "platform/DatabaseFile.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>

#include <sqlite3.h>

#include "platform/DbError.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/SqliteConnection.h"

namespace stervan {

namespace {

constexpr QLatin1String kJournal("-journal");
constexpr QLatin1String kLog("-wal");
constexpr QLatin1String kLogIndex("-shm");

// What a database file's first bytes say about it.
struct Header {
    bool valid = false;
    qint64 pageSize = 0;
    qint64 pageCount = -1;  // -1 when the header's own count is not in use
};

quint32 bigEndian32(const unsigned char* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

Header readHeader(const QByteArray& bytes) {
    Header h;
    if (bytes.size() < kDatabaseHeaderLength ||
        std::memcmp(bytes.constData(), "SQLite format 3", kDatabaseMagicLength) != 0) {
        return h;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint32 size = (quint32(p[16]) << 8) | quint32(p[17]);
    h.pageSize = size == 1 ? 65536 : size;
    if (h.pageSize < 512 || (h.pageSize & (h.pageSize - 1)) != 0) return h;
    // The count at offset 28 holds only when the change counter at offset 24
    // matches the version-valid-for number at offset 92.
    if (bigEndian32(p + 24) == bigEndian32(p + 92)) h.pageCount = bigEndian32(p + 28);
    h.valid = true;
    return h;
}

bool isLogMode(const QString& mode) {
    return mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// A failure of the engine's own, of no kind of SQLite's.
DbError failed(const QString& reason) { return DbError(reason, reason); }

}  // namespace

QStringList sideFilesOf(const QString& database) {
    return {database + kJournal, database + kLog, database + kLogIndex};
}

QString journalOf(const QString& database) { return database + kJournal; }

bool hasSideFiles(const QString& database) {
    const QStringList sides = sideFilesOf(database);
    return std::any_of(sides.begin(), sides.end(), [](const QString& f) { return entryExists(f); });
}

QString databaseOfSideFile(const QString& file) {
    for (const QLatin1String suffix : {kJournal, kLog, kLogIndex}) {
        if (file.size() > suffix.size() && file.endsWith(suffix))
            return file.chopped(suffix.size());
    }
    return {};
}

QString whyNotAWholeCopy(const QString& copy, const QByteArray& head, qint64 bytes, qint64 pages) {
    const Header header = readHeader(head);
    if (!header.valid) return QStringLiteral("its header is not a database header");
    if (bytes != pages * header.pageSize || (header.pageCount >= 0 && header.pageCount != pages)) {
        return QStringLiteral("it holds %1 bytes, the store %2 pages of %3 bytes")
            .arg(bytes)
            .arg(pages)
            .arg(header.pageSize);
    }
    // Opened immutable: nothing lies beside the copy, and no file may be made
    // beside it. A copy of a database in log mode opened for writing would get
    // a log and its index beside it, which on a disk with room for the copy
    // alone fails, and a kill then leaves them.
    SqliteConnection db;
    QString value;
    try {
        db.open(copy, SqliteAccess::Immutable);
        db.query("SELECT count(*) FROM sqlite_master");
        value = db.query("PRAGMA page_count");
    } catch (const DbError& e) {
        return e.reason();
    }
    if (value.toLongLong() != pages) {
        return QStringLiteral("it reads as %1 pages, the store as %2").arg(value).arg(pages);
    }
    return {};
}

DatabaseSnapshot::DatabaseSnapshot(const QString& file)
    : db_(std::make_unique<SqliteConnection>()) {
    db_->open(file, SqliteAccess::ReadWrite);
    const bool logMode = isLogMode(db_->query("PRAGMA journal_mode"));
    if (logMode) {
        // Everything committed goes into the file itself first. The
        // checkpoint's first field says whether another program's reader or
        // writer kept it from finishing (a row, not a failure).
        QString done;
        try {
            done = db_->query("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const DbError& e) {
            throw failed(
                QStringLiteral("its log could not be written into it (%1)").arg(e.reason()));
        }
        if (done != QLatin1String("0")) {
            const QString why = QStringLiteral(
                "another program kept its log from being written "
                "into it");
            throw DbError::logInUse(why, why);
        }
    }
    db_->query("BEGIN");
    // The first read takes the shared lock and reads the schema, which also
    // fails for a file that is not a database.
    db_->query("SELECT count(*) FROM sqlite_master");
    const QString pages = db_->query("PRAGMA page_count");
    // In log mode the file itself holds everything only while the log is
    // still empty: then this reader's snapshot keeps every checkpoint out.
    if (logMode && fileStatus(file + kLog).size > 0) {
        throw failed(QStringLiteral("another program wrote to it while it was being read"));
    }
    pageCount_ = pages.toLongLong();
    held_ = fileIdentity(file);
    try {
        size_ = db_->fileSize();
    } catch (const DbError& e) {
        throw failed(QStringLiteral("its size cannot be read (%1)").arg(e.reason()));
    }
}

DatabaseSnapshot::~DatabaseSnapshot() { db_->rollbackQuietly(); }

void DatabaseSnapshot::read(char* buffer, qint64 length, qint64 offset) {
    try {
        db_->readFile(buffer, length, offset);
    } catch (const DbError& e) {
        throw failed(QStringLiteral("reading it failed (%1)").arg(e.reason()));
    }
}

qint64 DatabaseSnapshot::copyTo(QFileDevice& out, qint64 offset, qint64 length) {
    // Read through a handle on the file the connection opened (taken by its
    // identity once the lock was held): none is found when the name led to
    // another file by then, and the rest is read through the connection.
    return copyThroughKernel(held_, out, offset, length);
}

DatabaseHold::DatabaseHold(const QString& file) : db_(std::make_unique<SqliteConnection>()) {
    QElapsedTimer waited;
    waited.start();
    try {
        // The open reads the schema: a journal left by a dead writer is
        // rolled back here.
        db_->open(file, SqliteAccess::ReadWrite);
        for (;;) {
            try {
                if (!isLogMode(db_->query("PRAGMA journal_mode")) ||
                    !isLogMode(db_->query("PRAGMA journal_mode = DELETE"))) {
                    break;
                }
                // Leaving log mode needs every other connection gone: retried
                // for as long as a lock is waited for.
                if (waited.elapsed() >= sqliteBusyTimeoutMs()) {
                    const QString why = QStringLiteral("another connection keeps it in log mode");
                    throw DbError(why, why, SQLITE_BUSY);
                }
            } catch (const DbError& e) {
                if (!e.lockedElsewhere() || waited.elapsed() >= sqliteBusyTimeoutMs()) throw;
            }
            QThread::msleep(50);
        }
        // The lock any writer takes before it writes; a program that holds
        // one (in the middle of a change, its journal perhaps not made yet) is
        // waited for, for what is left of the one wait.
        db_->beginExclusive(std::max<int>(0, sqliteBusyTimeoutMs() - int(waited.elapsed())));
    } catch (const DbError&) {
        db_->close();
        throw;
    }
}

DatabaseHold::~DatabaseHold() { release(); }

void DatabaseHold::release() noexcept {
    db_->rollbackQuietly();
    db_->close();
}

}  // namespace stervan

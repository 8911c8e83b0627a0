#include "DBEngine.h"

#include <sqlite3.h>

#include <QFile>

#include "DatabaseFile.h"
#include "DatabaseInternals.h"
#include "DbError.h"
#include "FileKind.h"
#include "FileSystem.h"
#include "NativePaths.h"
#include "SqliteFile.h"
#include "SystemNames.h"
#include "Transaction.h"

namespace stervan {

namespace {

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return quint32(quint8(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Whether the rollback journal beside `name` (when there is one that SQLite
// would roll back) belongs to another database. Its header ties it to no
// file, but it holds the original of the database's first page whenever the
// transaction it undoes changed that page: the parts of that page that this
// program's transactions never change (the file's format, and the table of
// tables that follows its header) must be the store's, and its change
// counter the store's or the one before it. A journal without that
// page, or cut short, is left to SQLite as before.
bool foreignJournal(const QString& name) {
    QFile journal, store;
    QString reason;
    if (!fileStatus(journalOf(name)).isFile ||
        !openFile(journal, journalOf(name), QIODevice::ReadOnly, &reason)) {
        return false;
    }
    static const char kMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    const QByteArray header = journal.read(28);
    if (header.size() < 28 || !header.startsWith(QByteArray(kMagic, 8))) return false;
    const quint32 sector = bigEndian32(header, 20);
    const quint32 pageSize = bigEndian32(header, 24);
    if (pageSize < 512 || pageSize > 65536 || sector < 28 || sector > 65536) return false;
    if (!openFile(store, name, QIODevice::ReadOnly, &reason)) return false;
    const QByteArray first = store.read(pageSize);
    store.close();
    if (first.size() < 100) return false;
    const quint32 storePageSize = quint32(quint8(first[16])) << 8 | quint8(first[17]);
    if ((storePageSize == 1 ? 65536u : storePageSize) != pageSize) return true;
    if (first.size() < qsizetype(pageSize)) return false;
    const qint64 record = qint64(pageSize) + 8;
    for (qint64 at = sector; at + record <= journal.size(); at += record) {
        if (!journal.seek(at)) return false;
        const QByteArray bytes = journal.read(record);
        if (bytes.size() < record) return false;
        if (bigEndian32(bytes, 0) != 1) continue;
        const QByteArray original = bytes.mid(4, pageSize);
        // The change counter: the file's is the original's, or one more once
        // the transaction wrote the first page.
        const quint32 before = bigEndian32(original, 24), now = bigEndian32(first, 24);
        return original.left(24) != first.left(24) || original.mid(100) != first.mid(100) ||
               (now != before && now != before + 1);
    }
    return false;
}

// Whether a write-ahead log lies beside `name` that SQLite would fold into
// it though the file is no database in WAL mode (its header says so): this
// program writes no such log, and its header ties it to no file, so it may
// be another database's. An empty one holds nothing to fold in.
bool foreignWal(const QString& name) {
    const FileStatus wal = fileStatus(name + QStringLiteral("-wal"));
    if (!wal.exists || (wal.isFile && wal.size == 0)) return false;
    QFile store;
    QString reason;
    if (!openFile(store, name, QIODevice::ReadOnly, &reason)) return false;
    const QByteArray header = store.read(20);
    // The file format's write and read versions: 2 for WAL mode.
    return header.size() < 20 || header[18] != 2 || header[19] != 2;
}

}  // namespace

DBEngine& DBEngine::instance() {
    static DBEngine engine;
    return engine;
}

bool DBEngine::opensForReadingOnly(const QString& name) {
    return !fileStatus(name).ownerMayWrite ||
           (kNativeStyle == PathStyle::Posix && !fileStatus(folderOf(name)).ownerMayWrite);
}

std::unique_ptr<Database> DBEngine::OpenDatabase(const QString& name, bool options, bool readOnly,
                                                 const QString& connect) {
    const QString doing =
        QStringLiteral("Could not open the database \"%1\"").arg(readableName(name));
    if (options) {
        throw DbError(doing +
                      QStringLiteral(": exclusive use (the options argument) is not supported."));
    }
    if (!connect.isEmpty()) {
        throw DbError(
            doing +
            QStringLiteral(": connection information (\"%1\") is not supported.").arg(connect));
    }
    if (name.isEmpty()) {
        throw DbError(QStringLiteral("Could not open a database: no file name was given."));
    }

    // Refused before SQLite sees them: a missing file, anything that is not a
    // regular file, and an empty file (SQLite would take it for an empty
    // database).
    const FileStatus info = fileStatus(name);
    if (!info.exists) throw DbError(doing + QStringLiteral(": the file does not exist."));
    if (info.isFolder) throw DbError(doing + QStringLiteral(": it is a folder, not a database."));
    if (!info.isFile) {
        throw DbError(doing +
                      QStringLiteral(": it is not a regular file, so it is not a database."));
    }
    if (info.size == 0) {
        throw DbError(doing + QStringLiteral(": the file is empty, so it is not a database."));
    }
    // SQLite would roll any journal of that name into the file, another
    // database's too, and damage it.
    if (foreignJournal(name)) {
        throw DbError(doing + QStringLiteral(": the journal %1 beside it is another database's "
                                             "(the first page it keeps is not this file's), so "
                                             "it is not applied. Move it away if no program is "
                                             "writing the file, then try again.")
                                  .arg(readableName(journalOf(name))));
    }

    if (foreignWal(name)) {
        throw DbError(doing + QStringLiteral(": the write-ahead log %1 beside it was not left "
                                             "by this program (which writes none) and may be "
                                             "another database's, so it is not applied. Move "
                                             "it away if no program is writing the file, then "
                                             "try again.")
                                  .arg(readableName(name + QStringLiteral("-wal"))));
    }

    // A write-protected file, or on POSIX a file in a write-protected folder
    // (where a write makes its journal), is opened for reading only, so that
    // every write fails as write-protected. Judged by the permission bits, as
    // for the default copy: a privileged user would be let through otherwise.
    SqliteOpened opened =
        openSqliteFile(name, readOnly || opensForReadingOnly(name) ? SqliteAccess::ReadOnly
                                                                   : SqliteAccess::ReadWrite);
    std::unique_ptr<Database> db = DatabaseInternals::make(std::move(opened.db), name);
    // Opening reads the schema, so a file that is not a database fails here;
    // only then is the file read for a Jet header (see isJetDatabaseFile).
    if ((opened.rc & 0xff) == SQLITE_NOTADB && isJetDatabaseFile(absoluteName(name))) {
        throw DbError(doing + QStringLiteral(": it is a Jet database, a kind this program "
                                             "does not read (it reads SQLite databases "
                                             "only)."),
                      SQLITE_NOTADB);
    }
    if (!opened.ok())
        throw DatabaseInternals::failure(*db, QStringLiteral("Could not open the database"),
                                         opened.rc);
    // Taken once the file is open: what every later read and write checks.
    DatabaseInternals::opened(*db) = fileIdentity(name);
    return db;
}

std::unique_ptr<Database> DBEngine::CreateDatabase(const QString& name, const char* schemaSql) {
    if (name.isEmpty()) {
        throw DbError(QStringLiteral("Could not make a database: no file name was given."));
    }
    const QString doing =
        QStringLiteral("Could not make the database \"%1\"").arg(readableName(name));
    SqliteOpened made = createSqliteFile(name);
    if (!made.ok()) {
        throw DbError(QStringLiteral("%1: %2.").arg(doing, made.reason), made.rc & 0xff, made.rc);
    }
    std::unique_ptr<Database> db = DatabaseInternals::make(std::move(made.db), name);
    try {
        // One transaction: a failure leaves no table made, and the file goes.
        Transaction transaction(*db);
        DatabaseInternals::runScript(
            *db, schemaSql, QStringLiteral("Could not write the tables of a new database"));
        transaction.commit();
    } catch (const DbError&) {
        db.reset();
        removeFile(journalOf(name));
        removeFile(name);
        throw;
    }
    return db;
}

}  // namespace stervan

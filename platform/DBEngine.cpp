#include "DBEngine.h"

#include <sqlite3.h>

#include "DatabaseInternals.h"
#include "DbError.h"
#include "FileKind.h"
#include "NativePaths.h"
#include "SqliteFile.h"
#include "SystemNames.h"
#include "Transaction.h"

namespace stervan {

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
        removeFile(name + QStringLiteral("-journal"));
        removeFile(name);
        throw;
    }
    return db;
}

}  // namespace stervan

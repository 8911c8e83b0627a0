#include "DBEngine.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Database.h"
#include "DbError.h"
#include "NativePaths.h"

namespace stervan {

namespace {

// Whether the file starts as a Jet database does: a 4-byte version, then the
// format's name. Read only once SQLite has refused the file, so that no lock
// of a connection to it can be dropped by this handle's closing.
bool isJetDatabase(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(19).mid(4) == "Standard Jet DB";
}

}  // namespace

DBEngine& DBEngine::instance() {
    static DBEngine engine;
    return engine;
}

std::unique_ptr<Database> DBEngine::OpenDatabase(const QString& name, bool options, bool readOnly,
                                                 const QString& connect) {
    const QString doing = QStringLiteral("Could not open the database \"%1\"").arg(name);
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
    const QFileInfo info(name);
    if (!info.exists()) throw DbError(doing + QStringLiteral(": the file does not exist."));
    if (info.isDir()) throw DbError(doing + QStringLiteral(": it is a folder, not a database."));
    if (!info.isFile()) {
        throw DbError(doing +
                      QStringLiteral(": it is not a regular file, so it is not a database."));
    }
    if (info.size() == 0) {
        throw DbError(doing + QStringLiteral(": the file is empty, so it is not a database."));
    }

    // The absolute name never reads as a URI, whatever SQLite's build allows.
    const QByteArray path = QDir::toNativeSeparators(info.absoluteFilePath()).toUtf8();
    // A write-protected file, or on POSIX a file in a write-protected folder
    // (where a write makes its journal), is opened for reading only, so that
    // every write fails as write-protected. Judged by the permission bits, as
    // for the default copy: a privileged user would be let through otherwise.
    const bool writeProtected = !(info.permissions() & QFileDevice::WriteOwner) ||
                                (kNativeStyle == PathStyle::Posix &&
                                 !(QFileInfo(info.absolutePath()).permissions() &
                                   QFileDevice::WriteOwner));
    // A connection is used by one thread at a time: it needs no mutex of its
    // own, which SQLite would otherwise take on every call, once per field read.
    const int flags = (readOnly || writeProtected ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &raw, flags, nullptr);
    std::unique_ptr<Database> db(new Database(raw, name));
    if (rc != SQLITE_OK) throw db->failure(QStringLiteral("Could not open the database"), rc);

    db->setBusyTimeout(db->busyTimeout());
    // A file that is not a database is found at the first read: read the
    // schema now so it fails here.
    try {
        db->run("SELECT count(*) FROM sqlite_master",
                QStringLiteral("Could not open the database"));
    } catch (const DbError& e) {
        if (e.code() == SQLITE_NOTADB && isJetDatabase(info.absoluteFilePath())) {
            throw DbError(doing + QStringLiteral(": it is a Jet database, a kind this program "
                                                 "does not read (it reads SQLite databases "
                                                 "only)."),
                          SQLITE_NOTADB);
        }
        throw;
    }
    // Room for the pages of a big group's rows and their index (SQLite keeps
    // 2 MiB by default): listing a group again reads no page twice.
    db->run("PRAGMA cache_size = -8192", QStringLiteral("Could not open the database"));
    return db;
}

}  // namespace stervan

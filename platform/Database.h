#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "DbError.h"
#include "FileSystem.h"
#include "Recordset.h"
#include "SqliteFile.h"

struct sqlite3;
struct sqlite3_stmt;

namespace stervan {

// An open database file. Each text sent to it is one of the forms the layer
// understands (see QueryText.h); any other text fails with a DbError quoting it.
// The failure of an action on `file` that is no longer the file it was
// opened as: another program replaced or removed it (DbError::fileReplaced).
DbError fileReplacedError(const QString& doing, const QString& file);

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a select over one table and yields its rows as an updatable
    // recordset, first row current (or at its end when there are none).
    std::unique_ptr<Recordset> OpenRecordset(const QString& text,
                                             RecordsetType type = RecordsetType::Dynaset);

    // Runs a statement ("Delete * from T"). Fails on any failure.
    void Execute(const QString& text);

    // A write transaction (BEGIN IMMEDIATE: a lock held elsewhere is waited
    // for here, not found at the commit).
    void BeginTrans();
    // A read transaction (BEGIN): every read until CommitTrans or Rollback
    // sees one state of the file, and the file's lock is taken once for all of
    // them, not once per read. Works on a database opened for reading only.
    void BeginRead();
    void CommitTrans();
    void Rollback();
    bool inTransaction() const;

    // Closes the file; a second Close does nothing. A transaction still open
    // is rolled back. Every other operation fails on a closed database.
    void Close();
    bool isOpen() const { return db_ != nullptr; }
    // Whether the file was opened for reading only (every write fails as
    // write-protected).
    bool isReadOnly() const;
    const QString& fileName() const { return fileName_; }

    // Whether the file at fileName() is still the one this database opened:
    // false once another program has removed it or put another file in its
    // place (renamed one over it, say). Each opening of a recordset, each
    // statement and each transaction asks first, and fails with a DbError
    // whose extended code is SQLITE_READONLY_DBMOVED when it is not, having
    // read and written nothing.
    bool stillTheFileOpened() const;
    // The file's identity when it was opened (see fileIdentity).
    const FileIdentity& openedIdentity() const { return opened_; }

    // The file's first 100 bytes (SQLite's header: its change counter, page
    // size, schema cookie), read under a read lock through this connection's
    // own handle, so that no lock it holds is dropped. Shorter when the file
    // is. Fails as a read does.
    QByteArray fileHeader();

    // What SQLite's own quick check of the file finds wrong (its pages, their
    // links, its free list; not whether each index holds its table's rows):
    // one sentence per problem, none when the file holds together. Fails as a
    // read does, and a file too damaged to be checked at all fails as such.
    QStringList quickCheck();

    // How long a lock held by another program is waited for before a read or
    // write fails (sqliteBusyTimeoutMs() when it was opened, unless set here).
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return busyTimeoutMs_; }

private:
    // The engine's own files reach SQLite through DatabaseInternals.h; no
    // other layer does.
    friend struct DatabaseInternals;

    sqlite3* handle() const;

    // A prepared statement, finalized when it goes.
    using Statement = SqliteStatement;

    // Prepares `sql`; on failure a DbError saying `doing`. Fails on a closed
    // database.
    Statement prepare(const QByteArray& sql, const QString& doing) const;
    // The same, for a statement run again and again (a recordset's opening,
    // reads and writes, the lookups of tables, fields and indexes): prepared
    // once, kept by the database until it closes, handed out reset with no
    // values bound. The caller resets it when done (ResetWhenDone).
    sqlite3_stmt* prepareKept(const QByteArray& sql, const QString& doing) const;
    // How many rows, and bytes of text, a recordset last read through the kept
    // statement `statement` (none at first), so that the next read makes room
    // for as many at once rather than growing step by step: a group click
    // reads the same statement each time.
    struct ReadSize {
        size_t rows = 0;
        size_t bytes = 0;
    };
    ReadSize& lastRead(sqlite3_stmt* statement) const;
    // A kept statement in use, reset when it goes (which also ends the read
    // its rows began).
    struct ResetWhenDone {
        sqlite3_stmt* statement;
        sqlite3_stmt* get() const { return statement; }
        ~ResetWhenDone();
    };
    // A DbError for SQLite's result `rc`: `doing`, this file, SQLite's own
    // message (a lock held elsewhere told as such).
    DbError failure(const QString& doing, int rc) const;
    // A DbError of the layer's own (no SQLite result) about this file.
    DbError refusal(const QString& doing, const QString& why) const;
    // The table's own spelling of `name` (letter case ignored), or a DbError
    // naming the table and the file.
    QString resolveTable(const QString& name, const QString& doing) const;
    // The table's fields in table order, as the table spells them.
    QStringList tableFields(const QString& table, const QString& doing) const;
    // The fields each index of the table holds, one list per index, in the
    // index's order. Only indexes over every row (no WHERE part); a key that is
    // an expression, not a field, is an empty name.
    std::vector<QStringList> tableIndexes(const QString& table, const QString& doing) const;
    // Whether the table was made WITHOUT ROWID.
    bool isWithoutRowid(const QString& table, const QString& doing) const;
    // Refuses a table WITHOUT ROWID as a kind this program does not support;
    // asked once a statement that reads rowids fails.
    void requireRowidTable(const QString& table, const QString& doing) const;
    // What a recordset's opening needs to know of a table.
    struct TableSchema {
        QString table;                     // as the table spells itself
        QStringList fields;                // in table order
        std::vector<bool> wholeNumbers;    // per field: declared with whole-number affinity
        std::vector<QStringList> indexes;  // as tableIndexes gives them
    };
    // The schema of the table `name` (letter case ignored), looked up once and
    // kept until the file's schema changes (by any connection); a DbError as
    // resolveTable and tableFields give. Valid until the next call.
    const TableSchema& tableSchema(const QString& name, const QString& doing) const;
    // Shared with the recordsets: refers to this database while it exists.
    std::shared_ptr<Database* const> link() const { return link_; }

    Database(SqliteHandle db, const QString& fileName);
    void requireOpen(const QString& doing) const;
    // requireOpen, then the check of stillTheFileOpened.
    void requireSameFile(const QString& doing) const;
    // Before a write: refuses a database whose schema holds code of another
    // program's (a trigger, run by SQLite on a write) or a view named as one
    // of the program's tables, naming them. Triggers never run on this
    // program's connections in any case (see openSqliteFile).
    void requireOwnSchema(const QString& doing) const;
    void run(const QByteArray& sql, const QString& doing);
    // Runs every statement of `sql` (separated by ';'): a new database's schema.
    void runScript(const char* sql, const QString& doing);

    SqliteHandle db_;  // empty once closed
    QString fileName_;
    FileIdentity opened_;  // the file's identity when it was opened
    int busyTimeoutMs_ = sqliteBusyTimeoutMs();
    std::shared_ptr<Database*> link_;
    struct Kept {
        QByteArray sql;
        Statement statement;
        ReadSize read;
    };
    mutable std::vector<Kept> kept_;  // most recent last
    mutable ReadSize notKept_;        // what lastRead gives for another statement
    // The tables looked up, by the name asked for, as of schema version
    // `schemaVersion_`.
    mutable std::vector<std::pair<QString, TableSchema>> schemas_;
    mutable qint64 schemaVersion_ = -1;
};

}  // namespace stervan

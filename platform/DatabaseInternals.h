#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Database.h"

namespace stervan {

// The engine's own way into an open Database, for the engine's files alone:
// the database engine, the recordsets and their parts (query texts, row table,
// keyset fetch, forward rows) reach SQLite's connection, the kept statements
// and the schema through here, and so does the tests' seam
// (tests/support/DatabaseSeam.h). No other layer includes it: above the
// engine a Database is what Database.h says. Each call is the Database's
// private one of the same name (see there for what it does).
struct DatabaseInternals {
    using Statement = Database::Statement;
    using ReadSize = Database::ReadSize;
    using ResetWhenDone = Database::ResetWhenDone;
    using TableSchema = Database::TableSchema;

    // A Database over the connection `db` to the file `fileName`, its
    // identity not yet taken (see opened()).
    static std::unique_ptr<Database> make(SqliteHandle db, const QString& fileName) {
        return std::unique_ptr<Database>(new Database(std::move(db), fileName));
    }
    // The file's identity as it was opened, which every later read and write
    // checks.
    static FileIdentity& opened(Database& db) { return db.opened_; }

    static sqlite3* handle(const Database& db) { return db.handle(); }
    static Statement prepare(const Database& db, const QByteArray& sql, const QString& doing) {
        return db.prepare(sql, doing);
    }
    static sqlite3_stmt* prepareKept(const Database& db, const QByteArray& sql,
                                     const QString& doing) {
        return db.prepareKept(sql, doing);
    }
    static ReadSize& lastRead(const Database& db, sqlite3_stmt* statement) {
        return db.lastRead(statement);
    }
    static DbError failure(const Database& db, const QString& doing, int rc) {
        return db.failure(doing, rc);
    }
    static DbError refusal(const Database& db, const QString& doing, const QString& why) {
        return db.refusal(doing, why);
    }
    static QStringList tableFields(const Database& db, const QString& table, const QString& doing) {
        return db.tableFields(table, doing);
    }
    static bool isWithoutRowid(const Database& db, const QString& table, const QString& doing) {
        return db.isWithoutRowid(table, doing);
    }
    static void requireOwnSchema(const Database& db, const QString& doing) {
        db.requireOwnSchema(doing);
    }
    static void requireRowidTable(const Database& db, const QString& table, const QString& doing) {
        db.requireRowidTable(table, doing);
    }
    static const TableSchema& tableSchema(const Database& db, const QString& name,
                                          const QString& doing) {
        return db.tableSchema(name, doing);
    }
    static std::shared_ptr<Database* const> link(const Database& db) { return db.link(); }
    static void runScript(Database& db, const char* sql, const QString& doing) {
        db.runScript(sql, doing);
    }
};

}  // namespace stervan

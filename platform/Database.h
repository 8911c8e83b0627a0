#pragma once

#include <QString>
#include <memory>

struct sqlite3;

namespace stervan {

class Recordset;

// An open database file. Each text sent to it is one of the forms the layer
// understands (see QueryText.h); any other text fails with a DbError quoting it.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a select over one table and yields its rows as an updatable
    // recordset, first row current (or at its end when there are none).
    std::unique_ptr<Recordset> OpenRecordset(const QString& text);

    // Runs a statement ("Delete * from T"). Fails on any failure.
    void Execute(const QString& text);

    // A write transaction (BEGIN IMMEDIATE: a lock held elsewhere is waited
    // for here, not found at the commit).
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    bool inTransaction() const;

    void Close();
    bool isOpen() const { return db_ != nullptr; }
    const QString& fileName() const { return fileName_; }

    // For the layer's own use.
    sqlite3* handle() const;

private:
    friend class DBEngine;
    Database(sqlite3* db, const QString& fileName);

    sqlite3* db_;
    QString fileName_;
};

}  // namespace stervan

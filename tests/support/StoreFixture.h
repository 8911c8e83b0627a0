#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "platform/Value.h"
#include "tests/support/Printers.h"

namespace stervan::testing {

// One row of table Stervan, as stored.
struct ModelRow {
    Value index;
    Value name;
    Value path;
    Value district;
    friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

// One row of table Category.
struct GroupRow {
    Value id;
    Value name;
    friend bool operator==(const GroupRow&, const GroupRow&) = default;
};

void PrintTo(const ModelRow& row, std::ostream* os);
void PrintTo(const GroupRow& row, std::ostream* os);

// What a fixture store holds. The store is made from store/schema.sql, then
// filled with these rows in this order (rowids ascending); `flags` replaces the
// rows of table trace (an empty list leaves trace empty).
struct StoreSpec {
    std::vector<GroupRow> groups;
    std::vector<ModelRow> models;
    std::vector<Value> flags = {Value(0)};
};

// Makes a new store file (fails if the file exists) through SQLite directly.
void buildStore(const QString& file, const StoreSpec& spec);

// The rows of a store as a fresh connection reads them (in rowid order).
std::vector<ModelRow> readModels(const QString& file);
std::vector<GroupRow> readGroups(const QString& file);
std::vector<Value> readFlags(const QString& file);

// Runs `sql` on the file through a fresh connection (for a test's own setup).
void execSql(const QString& file, const QString& sql);

// The write-ahead log `sql` leaves beside `file` when run there in WAL mode,
// read while the connection that wrote it is still open (its close would
// fold it into the file and remove it): what a writer of that file left
// when it died. The file itself is changed too (it is in WAL mode after).
QByteArray walLeftBy(const QString& file, const QString& sql);

// The whole file's bytes (empty when it does not exist).
QByteArray fileBytes(const QString& file);

// The start of a Jet database file (a 4-byte version of zero, then its
// format's name), one page long: what a suite moved from elsewhere may hold.
QByteArray jetDatabaseStart();

// "ok" when PRAGMA integrity_check passes, else its first complaint.
QString integrityCheck(const QString& file);

// A suite folder in a temporary place: an application folder "app" with its
// folder "Default", both made at construction and removed with the object.
// Every name uses the platform's separators, as the program forms them.
class TempSuite {
public:
    TempSuite();
    bool isValid() const { return dir_.isValid(); }
    QString root() const;             // the folder that holds "app" (baseFolder)
    QString appFolder() const;        // root, "app"
    QString storeFile() const;        // appFolder, "Stervan.mdb"
    QString defaultFolder() const;    // appFolder, "Default"
    QString defaultCopyFile() const;  // defaultFolder, "Default.mdb"

private:
    QTemporaryDir dir_;
};

}  // namespace stervan::testing

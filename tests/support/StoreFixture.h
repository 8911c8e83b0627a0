#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/Value.h"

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

// The whole file's bytes (empty when it does not exist).
QByteArray fileBytes(const QString& file);

// "ok" when PRAGMA integrity_check passes, else its first complaint.
QString integrityCheck(const QString& file);

}  // namespace stervan::testing

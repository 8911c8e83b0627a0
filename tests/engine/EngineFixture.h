#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <vector>

#include "RawDb.h"
#include "platform/DBEngine.h"
#include "platform/Database.h"
#include "platform/Recordset.h"
#include "platform/Value.h"
#include "store/Schema.h"
#include "tests/support/Printers.h"

namespace stervan::enginetest {

using Rows = std::vector<std::vector<Value>>;

// Every row left in the recordset from the current one on, every field.
inline Rows readAll(Recordset& rs) {
    Rows rows;
    while (!rs.Eof()) {
        std::vector<Value> row;
        for (int f = 0; f < rs.fieldCount(); ++f) row.push_back(rs.Fields(f).value());
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    return rows;
}

// Every model row of a store file, rowid first, read through a connection of
// the tests' own.
inline Rows wholeTable(const QString& file) {
    return RawDb(file).rows(QStringLiteral(
        "SELECT rowid, \"Index\", Name, Path, District FROM Stervan ORDER BY rowid"));
}

inline QStringList fieldNames(Recordset& rs) {
    QStringList names;
    for (int f = 0; f < rs.fieldCount(); ++f) names << rs.fieldName(f);
    return names;
}

// A file's bytes; none when it cannot be read.
inline QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names in a folder, to show that nothing was created there.
inline QStringList folderListing(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A temporary folder holding one store file, "Stervan.mdb", made with the
// store's tables and the rows a test gives.
class EngineTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString storeFile() const { return path(QStringLiteral("Stervan.mdb")); }

    // Makes the store with the tables (and the flag row) of a new store, from
    // the store's own schema.sql, then runs `rowsSql` on it.
    void makeStore(const QString& rowsSql) {
        RawDb raw(storeFile(), true);
        raw.exec(QString::fromUtf8(store::kSchemaSql));
        raw.exec(rowsSql);
    }

    std::unique_ptr<Database> open(bool readOnly = false) {
        return DBEngine::instance().OpenDatabase(storeFile(), false, readOnly, QString());
    }

    QTemporaryDir dir_;
};

// Six models in four groups, a group with a Null path, names whose order
// depends on letter case being ignored, and a model whose District is -1.
inline const char kModels[] = R"(
INSERT INTO Category VALUES (7, 'Trucks'), (3, 'Cars'), (5, 'Boats');
INSERT INTO Stervan VALUES
    (10, 'beta', 'C:\cat\b.cat', 3),
    (11, 'Alpha', 'a.cat', 3),
    (12, 'gamma', 'g.cat', 3),
    (13, 'Delta', NULL, 3),
    (14, 'neg', 'n.cat', -1),
    (15, 'zero2', 'z2.cat', 0),
    (16, 'Zero1', 'z1.cat', 0),
    (17, 'O''Brien', 'ob.cat', 9);
UPDATE trace SET firstflag = -1;
)";

}  // namespace stervan::enginetest

#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Value.h"

namespace stervan {

class Database;
class Recordset;

// How a recordset reads its rows (the type OpenRecordset is given).
enum class RecordsetType {
    // Every row's identity read at the opening (see Recordset): rows can be
    // edited, and stay the rows listed while other programs change the table.
    Dynaset,
    // One row at a time, each read as MoveNext reaches it: memory for one row
    // however many there are. Read in one pass; only AddNew writes (Edit and
    // Delete fail with a DbError). Close it (or let it go) before its
    // database closes.
    ForwardOnly,
};

// One field of the current row (or of the row being edited or added).
class FieldRef {
public:
    Value value() const;
    void setValue(const Value& v);
    FieldRef& operator=(const Value& v) {
        setValue(v);
        return *this;
    }
    QString name() const;

private:
    friend class Recordset;
    FieldRef(Recordset& rs, int index) : rs_(rs), index_(index) {}
    Recordset& rs_;
    int index_;
};

// The rows of one single-table query. When it opens, the recordset reads each
// row's rowid (its identity) and, where an index holds the query's conditions
// and sort keys, only the fields that index holds; any other field of a row is
// read from the table by rowid the first time it is asked for, then kept. A row
// deleted (or moved out of the query's rows) before that read fails with a
// DbError, never with another row's values. Without such an index every field
// is read at the opening. Updatable: Edit or AddNew, field writes, then Update
// writes that row to its table at once (committed and synced unless the
// database is inside a transaction).
class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // True when there is no current row: no rows, or moved past the last one.
    bool Eof() const;
    // Makes the next row current. At the end it fails with a DbError.
    void MoveNext();

    // A field by its 0-based number in the query's field list, or by name in
    // any letter case. Reading needs a current row (or an edit in progress);
    // an unknown name or number fails with a DbError.
    FieldRef Fields(int index);
    FieldRef Fields(const QString& name);

    int fieldCount() const;
    QString fieldName(int index) const;  // the table's own spelling

    // The identity of the current row in its table (its rowid), which stays
    // the same while other rows come and go. 0 when there is no current row
    // (Eof); as a table may hold a row whose rowid is 0, test Eof first where
    // that matters. While a row is being added it is still the current row's.
    qint64 rowId() const;

    void Edit();    // fails when there is no current row
    void AddNew();  // starts a new row, every field Null
    void Update();  // writes the row being edited or added
    // Deletes the current row from its table at once (committed and synced
    // unless inside a transaction). It stays the current row until the next
    // MoveNext, and is then no row of the table: read or edit nothing of it.
    void Delete();
    void Close();
    bool isOpen() const;

    struct Impl;

private:
    friend class Database;
    friend class FieldRef;
    explicit Recordset(std::unique_ptr<Impl> impl);
    // Runs a select text on `db` and reads its rows' identities (and the
    // fields read at the opening).
    static std::unique_ptr<Recordset> open(Database& db, const QString& text,
                                           RecordsetType type = RecordsetType::Dynaset);
    Value read(int index) const;
    void write(int index, const Value& v);
    std::unique_ptr<Impl> impl_;
};

}  // namespace stervan

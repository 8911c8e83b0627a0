#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "QueryText.h"
#include "Value.h"

namespace stervan {

class Database;

// The query texts of a recordset: what its select text becomes against the
// table's schema. The fields it reads at the opening and those it leaves to
// the keyset fetch (when an index holds its conditions and sort keys), the
// statement that lists the rows, the one that fetches a row by rowid, and the
// statements that write a row. Every literal is bound; only names the schema
// gave become SQL text.
struct RecordsetQuery {
    QString table;  // as the table spells itself
    QStringList fields;
    QByteArray rowid;  // the name the rows are addressed by
    // For the statements the recordset builds: the names as quoted SQL identifiers.
    QByteArray quotedTable;
    std::vector<QByteArray> quotedFields;

    // The fields not read at the opening (empty when every field is); a row's
    // are read from the table by its rowid the first time one of them is asked
    // for (`fetchSql`: the rowid, then the conditions' literals bound).
    std::vector<size_t> lazy;
    std::vector<bool> lazyField;  // per field, when `lazy` is not empty
    std::vector<size_t> held;     // the fields read at the opening
    std::vector<size_t> slot;     // per field: its place in `held`, or in `lazy`
    // The sort keys not among the fields, read at the opening when there are
    // lazy fields or the rows are sorted here.
    size_t keyWidth = 0;
    // Per sort key read at the opening: where a row's value lies, among the
    // held fields (false) or the hidden keys (true), and at which place.
    std::vector<std::pair<bool, size_t>> keyPlaces;
    std::vector<QueryText::SortKey> sortKeys;
    std::vector<Value> conditionLiterals;

    QByteArray selectSql;  // the rows, in no order
    QByteArray whereSql;   // its conditions, " WHERE ..." (empty without any)
    QByteArray orderBy;    // " ORDER BY ...", the sort keys then the rowid
    QByteArray fetchSql;   // one row's lazy fields by rowid, and its fields to compare
    // Whether the rows are read in no order and sorted in memory: every sort
    // key is a field of whole numbers and every field is read at the opening.
    bool sortHere = false;

    size_t width() const { return static_cast<size_t>(fields.size()); }
    bool isLazy(size_t field) const { return !lazy.empty() && lazyField[field]; }

    // The query texts of the select `query` on `db`; a DbError saying `doing`
    // for a table or field it does not have.
    static RecordsetQuery make(Database& db, const QueryText& query, const QString& doing);

    // The statement that writes `written` (numbers of fields) of the row being
    // added or edited; each value a bound parameter, ?1 onwards, then the rowid.
    QByteArray writeStatement(bool adding, const std::vector<size_t>& written) const;

private:
    // The table's own spelling of the field `name` (letter case ignored), or a
    // DbError naming the table.
    static const QString& resolve(Database& db, const QStringList& tableFields,
                                  const QString& table, const QString& name, const QString& doing);
    // Lays out the fields: `lazyOnes` left to the keyset fetch, the others
    // read at the opening (held), and each field's slot among them.
    void layOut(std::vector<size_t> lazyOnes);
    // Places the sort keys among the fields read at the opening or the hidden
    // keys, and makes the listing, fetch and order texts; `conditionFields`
    // and `sortFields` as the table spells them.
    void writeTexts(const QStringList& conditionFields, const QStringList& sortFields);
};

}  // namespace stervan

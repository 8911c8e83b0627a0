#include "RecordsetQuery.h"

#include <optional>

#include "Database.h"
#include "DbError.h"

namespace stervan {

namespace {

// The name by which the layer addresses the rows of a table: "rowid", unless
// the table has a field of that name.
QByteArray rowidName(const QStringList& fields) {
    for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
        bool taken = false;
        for (const QString& field : fields) {
            taken = taken || QueryText::sameName(field, QString::fromLatin1(candidate));
        }
        if (!taken) return candidate;
    }
    return {};
}

// The recordset's fields that are not read when it opens (numbers into
// `fields`), given the fields of its conditions and sort keys (`keys`) and the
// table's indexes. When one index holds every key field, SQLite answers the
// query from that index alone, in its order, never visiting the table's rows:
// the fields that index holds are read at once, and the others are left to be
// read by rowid, row by row, when first asked for. Without such an index (or
// without conditions and sort keys) SQLite reads every row of the table
// anyway, so every field is read at once.
std::vector<size_t> lazyFields(const QStringList& fields, const QStringList& keys,
                               const std::vector<QStringList>& indexes) {
    const auto holds = [](const QStringList& index, const QString& field) {
        for (const QString& name : index) {
            if (QueryText::sameName(name, field)) return true;
        }
        return false;
    };
    if (keys.isEmpty()) return {};
    for (const QStringList& index : indexes) {
        bool covers = true;
        for (const QString& key : keys) covers = covers && holds(index, key);
        if (!covers) continue;
        std::vector<size_t> lazy;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (!holds(index, fields[f])) lazy.push_back(static_cast<size_t>(f));
        }
        return lazy;
    }
    return {};
}

}  // namespace

RecordsetQuery RecordsetQuery::make(Database& db, const QueryText& query, const QString& doing) {
    RecordsetQuery q;
    const Database::TableSchema& schema = db.tableSchema(query.table, doing);
    q.table = schema.table;
    const QStringList& tableFields = schema.fields;
    const auto resolve = [&](const QString& name) -> const QString& {
        for (const QString& field : tableFields) {
            if (QueryText::sameName(field, name)) return field;
        }
        throw db.refusal(doing, QStringLiteral("table %1 has no field \"%2\"").arg(q.table, name));
    };
    if (query.allFields) {
        q.fields = tableFields;
    } else {
        for (const QString& name : query.fields) q.fields << resolve(name);
    }
    q.rowid = rowidName(tableFields);
    if (q.rowid.isEmpty()) {
        throw db.refusal(doing,
                         QStringLiteral("table %1 has fields named rowid, _rowid_ and oid, so "
                                        "its rows cannot be addressed")
                             .arg(q.table));
    }

    q.quotedTable = QueryText::quoted(q.table);
    for (const QString& field : q.fields) q.quotedFields.push_back(QueryText::quoted(field));
    QStringList keys;
    for (const QueryText::Condition& condition : query.conditions) {
        keys << resolve(condition.field);
        q.conditionLiterals.push_back(condition.literal);
    }
    for (const QueryText::SortKey& key : query.sortKeys) keys << resolve(key.field);
    q.sortKeys = query.sortKeys;
    q.lazy = lazyFields(q.fields, keys, schema.indexes);
    q.lazyField.assign(q.lazy.empty() ? 0 : q.fields.size(), false);
    for (size_t f : q.lazy) q.lazyField[f] = true;
    q.slot.assign(q.width(), 0);
    for (size_t i = 0; i < q.lazy.size(); ++i) q.slot[q.lazy[i]] = i;
    for (size_t f = 0; f < q.width(); ++f) {
        if (q.isLazy(f)) continue;
        q.slot[f] = q.held.size();
        q.held.push_back(f);
    }
    // Rows read from the table in full are sorted here when every sort key is
    // a field of whole numbers: SQLite's sorter costs more than the scan, and
    // such keys compare simply (Null first, then by number). Should a row hold
    // anything else there, SQLite sorts after all.
    q.sortHere = q.lazy.empty() && !query.sortKeys.empty();
    for (const QueryText::SortKey& key : query.sortKeys) {
        const auto f = tableFields.indexOf(resolve(key.field));
        q.sortHere = q.sortHere && schema.wholeNumbers[static_cast<size_t>(f)];
    }
    // With lazy fields, or sorting here, a row's sort keys are read too,
    // selected or not: with the rowid and the conditions they tell the row
    // read later from the row listed.
    QByteArray columns;  // read now after the rowid, and again with the lazy fields
    for (size_t f : q.held) columns += ", " + q.quotedFields[f];
    QStringList hiddenKeys;
    for (const QueryText::SortKey& key : query.sortKeys) {
        if (q.lazy.empty() && !q.sortHere) break;
        const QString& field = resolve(key.field);
        std::optional<std::pair<bool, size_t>> place;
        for (size_t h = 0; h < q.held.size(); ++h) {
            if (!place && QueryText::sameName(q.fields[q.held[h]], field)) place = {false, h};
        }
        for (qsizetype k = 0; !place && k < hiddenKeys.size(); ++k) {
            if (QueryText::sameName(hiddenKeys[k], field)) place = {true, static_cast<size_t>(k)};
        }
        if (!place) {
            place = {true, static_cast<size_t>(hiddenKeys.size())};
            hiddenKeys << field;
            columns += ", " + QueryText::quoted(field);
        }
        q.keyPlaces.push_back(*place);
    }
    q.keyWidth = static_cast<size_t>(hiddenKeys.size());
    q.selectSql = "SELECT " + q.rowid + columns + " FROM " + q.quotedTable;
    const auto mark = [](size_t i) { return "?" + QByteArray::number(static_cast<qulonglong>(i)); };
    QByteArray fetchWhere;  // the conditions again, after the rowid
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        const QByteArray field = QueryText::quoted(keys[static_cast<qsizetype>(i)]);
        q.whereSql += (i == 0 ? " WHERE " : " AND ") + field + " = " + mark(i + 1);
        fetchWhere += " AND " + field + " = " + mark(i + 2);
    }
    q.selectSql += q.whereSql;
    if (!q.lazy.empty()) {
        // The row by its rowid, only while it is still one of the query's
        // rows, with the fields read at the opening to compare: SQLite may
        // have given a deleted row's rowid to a new row since.
        q.fetchSql = "SELECT ";
        for (size_t i = 0; i < q.lazy.size(); ++i) {
            q.fetchSql += (i == 0 ? "" : ", ") + q.quotedFields[q.lazy[i]];
        }
        q.fetchSql +=
            columns + " FROM " + q.quotedTable + " WHERE " + q.rowid + " = ?1" + fetchWhere;
    }
    // The rowid last: rows whose keys compare equal come in one fixed order,
    // whatever fields are selected.
    q.orderBy = " ORDER BY ";
    for (const QueryText::SortKey& key : query.sortKeys) {
        q.orderBy += QueryText::quoted(resolve(key.field)) + (key.descending ? " DESC, " : ", ");
    }
    q.orderBy += q.rowid;
    return q;
}

QByteArray RecordsetQuery::writeStatement(bool adding, const std::vector<size_t>& written) const {
    const auto mark = [](size_t i) {
        return "?" + QByteArray::number(static_cast<qulonglong>(i + 1));
    };
    QByteArray sql;
    if (adding) {
        if (written.empty()) return "INSERT INTO " + quotedTable + " DEFAULT VALUES";
        QByteArray marks;
        sql = "INSERT INTO " + quotedTable + " (";
        for (size_t i = 0; i < written.size(); ++i) {
            sql += (i == 0 ? "" : ", ") + quotedFields[written[i]];
            marks += (i == 0 ? "" : ", ") + mark(i);
        }
        return sql + ") VALUES (" + marks + ")";
    }
    sql = "UPDATE " + quotedTable + " SET ";
    for (size_t i = 0; i < written.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + quotedFields[written[i]] + " = " + mark(i);
    }
    // The row as stored comes back, so the recordset holds what the table
    // holds (the field's type may have turned the value).
    sql += " WHERE " + rowid + " = " + mark(written.size());
    sql += " RETURNING " + rowid;
    for (const QByteArray& field : quotedFields) sql += ", " + field;
    return sql;
}

}  // namespace stervan

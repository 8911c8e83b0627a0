#include "RecordsetQuery.h"

#include <optional>

#include "DatabaseInternals.h"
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
    const DatabaseInternals::TableSchema& schema =
        DatabaseInternals::tableSchema(db, query.table, doing);
    q.table = schema.table;
    const auto field = [&](const QString& name) -> const QString& {
        return resolve(db, schema.fields, q.table, name, doing);
    };
    q.fields = query.allFields ? schema.fields : QStringList();
    for (const QString& name : query.fields) q.fields << field(name);
    q.rowid = rowidName(schema.fields);
    if (q.rowid.isEmpty()) {
        throw DatabaseInternals::refusal(
            db, doing,
            QStringLiteral("table %1 has fields named rowid, _rowid_ and oid, so "
                           "its rows cannot be addressed")
                .arg(q.table));
    }
    q.quotedTable = QueryText::quoted(q.table);
    for (const QString& name : q.fields) q.quotedFields.push_back(QueryText::quoted(name));

    // The conditions' fields, then the sort keys'.
    QStringList keys;
    for (const QueryText::Condition& condition : query.conditions) {
        keys << field(condition.field);
        q.conditionLiterals.push_back(condition.literal);
    }
    for (const QueryText::SortKey& key : query.sortKeys) keys << field(key.field);
    q.sortKeys = query.sortKeys;

    q.layOut(lazyFields(q.fields, keys, schema.indexes));
    // Rows read from the table in full are sorted here when every sort key is
    // a field of whole numbers: SQLite's sorter costs more than the scan, and
    // such keys compare simply (Null first, then by number). Should a row hold
    // anything else there, SQLite sorts after all.
    q.sortHere = q.lazy.empty() && !query.sortKeys.empty();
    for (const QueryText::SortKey& key : query.sortKeys) {
        const auto f = schema.fields.indexOf(field(key.field));
        q.sortHere = q.sortHere && schema.wholeNumbers[static_cast<size_t>(f)];
    }
    QStringList sortFields;
    for (const QueryText::SortKey& key : query.sortKeys) sortFields << field(key.field);
    q.writeTexts(keys.mid(0, static_cast<qsizetype>(query.conditions.size())), sortFields);
    return q;
}

void RecordsetQuery::layOut(std::vector<size_t> lazyOnes) {
    lazy = std::move(lazyOnes);
    lazyField.assign(lazy.empty() ? 0 : width(), false);
    for (size_t f : lazy) lazyField[f] = true;
    slot.assign(width(), 0);
    for (size_t i = 0; i < lazy.size(); ++i) slot[lazy[i]] = i;
    for (size_t f = 0; f < width(); ++f) {
        if (isLazy(f)) continue;
        slot[f] = held.size();
        held.push_back(f);
    }
}

void RecordsetQuery::writeTexts(const QStringList& conditionFields, const QStringList& sortFields) {
    // With lazy fields, or sorting here, a row's sort keys are read too,
    // selected or not: with the rowid and the conditions they tell the row
    // read later from the row listed.
    QByteArray columns;  // read now after the rowid, and again with the lazy fields
    for (size_t f : held) columns += ", " + quotedFields[f];
    QStringList hiddenKeys;
    for (const QString& key : sortFields) {
        if (lazy.empty() && !sortHere) break;
        std::optional<std::pair<bool, size_t>> place;
        for (size_t h = 0; h < held.size(); ++h) {
            if (!place && QueryText::sameName(fields[held[h]], key)) place = {false, h};
        }
        for (qsizetype k = 0; !place && k < hiddenKeys.size(); ++k) {
            if (QueryText::sameName(hiddenKeys[k], key)) place = {true, static_cast<size_t>(k)};
        }
        if (!place) {
            place = {true, static_cast<size_t>(hiddenKeys.size())};
            hiddenKeys << key;
            columns += ", " + QueryText::quoted(key);
        }
        keyPlaces.push_back(*place);
    }
    keyWidth = static_cast<size_t>(hiddenKeys.size());

    selectSql = "SELECT " + rowid + columns + " FROM " + quotedTable;
    const auto mark = [](size_t i) { return "?" + QByteArray::number(static_cast<qulonglong>(i)); };
    QByteArray fetchWhere;  // the conditions again, after the rowid
    for (qsizetype i = 0; i < conditionFields.size(); ++i) {
        const QByteArray field = QueryText::quoted(conditionFields[i]);
        const auto n = static_cast<size_t>(i);
        whereSql += (i == 0 ? " WHERE " : " AND ") + field + " = " + mark(n + 1);
        fetchWhere += " AND " + field + " = " + mark(n + 2);
    }
    selectSql += whereSql;
    if (!lazy.empty()) {
        // The row by its rowid, only while it is still one of the query's
        // rows, with the fields read at the opening to compare: SQLite may
        // have given a deleted row's rowid to a new row since.
        fetchSql = "SELECT ";
        for (size_t i = 0; i < lazy.size(); ++i) {
            fetchSql += (i == 0 ? "" : ", ") + quotedFields[lazy[i]];
        }
        fetchSql += columns + " FROM " + quotedTable + " WHERE " + rowid + " = ?1" + fetchWhere;
    }
    // The rowid last: rows whose keys compare equal come in one fixed order,
    // whatever fields are selected.
    orderBy = " ORDER BY ";
    for (size_t k = 0; k < sortKeys.size(); ++k) {
        orderBy += QueryText::quoted(sortFields[static_cast<qsizetype>(k)]) +
                   (sortKeys[k].descending ? " DESC, " : ", ");
    }
    orderBy += rowid;
}

const QString& RecordsetQuery::resolve(Database& db, const QStringList& tableFields,
                                       const QString& table, const QString& name,
                                       const QString& doing) {
    for (const QString& field : tableFields) {
        if (QueryText::sameName(field, name)) return field;
    }
    throw DatabaseInternals::refusal(
        db, doing, QStringLiteral("table %1 has no field \"%2\"").arg(table, name));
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

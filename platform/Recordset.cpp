#include "Recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "Database.h"
#include "DbError.h"
#include "QueryText.h"

namespace stervan {

namespace {

int bindValue(sqlite3_stmt* statement, int index, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return sqlite3_bind_null(statement, index);
        case Value::Kind::Integer:
            return sqlite3_bind_int64(statement, index, std::get<qint64>(value.data()));
        case Value::Kind::Real:
            return sqlite3_bind_double(statement, index, std::get<double>(value.data()));
        case Value::Kind::Text: {
            const QByteArray utf8 = value.textBytes();
            // A null pointer would bind Null: an empty text stays an empty text.
            return sqlite3_bind_text(statement, index, utf8.isNull() ? "" : utf8.constData(),
                                     static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
        case Value::Kind::Blob: {
            const QByteArray& bytes = std::get<QByteArray>(value.data());
            if (bytes.isEmpty()) return sqlite3_bind_zeroblob(statement, index, 0);
            return sqlite3_bind_blob(statement, index, bytes.constData(),
                                     static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}

Value columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Value(static_cast<qint64>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return Value::storedText(text, sqlite3_column_bytes(statement, column));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            return Value(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
        }
        default:
            return Value();
    }
}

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

// One field of a row as read: a number in place, or where its bytes lie.
// Sixteen bytes: a big recordset holds one per field of every row.
struct Cell {
    union {
        qint64 integer;  // Integer
        double real;     // Real
        quint64 offset;  // Text and Blob: where their bytes start in the store
    };
    quint32 size;  // Text and Blob: how many bytes (SQLite's own limit is lower)
    Value::Kind kind;

    static Cell null() { return number(Value::Kind::Null, 0); }
    static Cell number(Value::Kind kind, qint64 value) {
        Cell cell;
        cell.integer = value;
        cell.size = 0;
        cell.kind = kind;
        return cell;
    }
    static Cell fraction(double value) {
        Cell cell;
        cell.real = value;
        cell.size = 0;
        cell.kind = Value::Kind::Real;
        return cell;
    }
};

static_assert(sizeof(Cell) == 16);

// Appends `size` bytes at `data` to `bytes` and says where they lie.
Cell bytesCell(Value::Kind kind, std::string& bytes, const char* data, size_t size) {
    if (size > std::numeric_limits<quint32>::max()) {
        // Out of reach while SQLite's own limit on a field is lower.
        throw DbError(QStringLiteral("A field of %1 bytes is longer than a recordset holds (%2 "
                                     "bytes at most).")
                          .arg(static_cast<qulonglong>(size))
                          .arg(std::numeric_limits<quint32>::max()));
    }
    Cell cell;
    cell.offset = bytes.size();
    cell.size = static_cast<quint32>(size);
    cell.kind = kind;
    bytes.append(data, size);
    return cell;
}

Cell columnCell(sqlite3_stmt* statement, int column, std::string& bytes) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Cell::number(Value::Kind::Integer, sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return Cell::fraction(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return bytesCell(Value::Kind::Text, bytes, text,
                             static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            return bytesCell(Value::Kind::Blob, bytes, data, size);
        }
        default:
            return Cell::null();
    }
}

Cell valueCell(const Value& value, std::string& bytes) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return Cell::null();
        case Value::Kind::Integer:
            return Cell::number(Value::Kind::Integer, std::get<qint64>(value.data()));
        case Value::Kind::Real:
            return Cell::fraction(std::get<double>(value.data()));
        case Value::Kind::Text: {
            const QByteArray utf8 = value.textBytes();
            return bytesCell(Value::Kind::Text, bytes, utf8.constData(),
                             static_cast<size_t>(utf8.size()));
        }
        case Value::Kind::Blob: {
            const QByteArray& data = std::get<QByteArray>(value.data());
            return bytesCell(Value::Kind::Blob, bytes, data.constData(),
                             static_cast<size_t>(data.size()));
        }
    }
    return Cell::null();
}

Value cellValue(const Cell& cell, const std::string& bytes) {
    // Only text and blobs have an offset: the union holds a number otherwise.
    const auto data = [&] { return bytes.data() + cell.offset; };
    const auto size = static_cast<qsizetype>(cell.size);
    switch (cell.kind) {
        case Value::Kind::Null:
            return Value();
        case Value::Kind::Integer:
            return Value(cell.integer);
        case Value::Kind::Real:
            return Value(cell.real);
        case Value::Kind::Text:
            return Value::storedText(data(), size);
        case Value::Kind::Blob:
            return Value(QByteArray(data(), size));
    }
    return Value();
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

struct Recordset::Impl {
    enum class Mode { None, Edit, AddNew };

    std::shared_ptr<Database* const> link;
    QString text;      // the query text, for messages
    QString fileName;  // the database's, for messages
    QString table;     // as the table spells itself
    QStringList fields;
    QByteArray rowid;
    // For the statements Update builds: the names as quoted SQL identifiers.
    QByteArray quotedTable;
    std::vector<QByteArray> quotedFields;

    // The rows: row r's h-th field read at the opening (see `held`) is
    // cells[r * held.size() + h]. Text and blobs keep their bytes as the
    // database gave them, one after another in `bytes`, and become a Value
    // only when read: opening a big recordset makes a few allocations, not one
    // per field.
    std::vector<Cell> cells;
    std::string bytes;
    std::vector<qint64> rowids;  // the rows' identities, read at the opening
    size_t current = 0;

    // The fields not read at the opening (empty when every field is): a row's
    // are read from the table by its rowid the first time one of them is
    // asked for (`fetchSql`, the rowid then the conditions' literals bound),
    // and kept.
    std::vector<size_t> lazy;
    std::vector<bool> lazyField;  // per field, when `lazy` is not empty
    std::vector<size_t> held;     // the fields read at the opening
    std::vector<size_t> slot;     // per field: its place in `held`, or in `lazy`
    // The lazy fields of the rows read so far, a block of lazy.size() cells a
    // row, kept apart so that the rows never read cost no room: row r's
    // block is the (lazyBlock[r] - 1)-th, none while lazyBlock[r] is 0.
    std::vector<Cell> lazyCells;
    std::vector<size_t> lazyBlock;  // per row, when `lazy` is not empty
    // The sort keys not among the fields, read at the opening when there are
    // lazy fields: row r's key k is keyCells[r * keyWidth + k].
    std::vector<Cell> keyCells;
    size_t keyWidth = 0;
    QByteArray fetchSql;
    std::vector<Value> conditionLiterals;

    Mode mode = Mode::None;
    std::vector<Value> buffer;        // the row being edited or added
    std::vector<quint32> writeOrder;  // per field: 0 unwritten, else the order of its last write
    quint32 writes = 0;
    QByteArray writeSql;  // the last statement Update made, for these:
    bool writeSqlAdds = false;
    std::vector<size_t> writeSqlFields;

    bool open = true;

    // The forward-only strategy: the statement stepped row by row, and the
    // current row's identity and fields (nothing else is held).
    Database::Statement forward;
    bool forwardEnd = false;
    qint64 forwardRowid = 0;
    std::vector<Value> forwardRow;

    size_t width() const { return static_cast<size_t>(fields.size()); }
    bool eof() const { return forward ? forwardEnd : current >= rowids.size(); }
    // Reads the current row's lazy fields from the table, unless they are read
    // already. A row deleted since the opening, no longer one of the query's
    // rows, or whose fields read at the opening have changed since, fails with
    // a DbError saying `doing`.
    void fetchCurrent(const QString& doing);
    bool isLazy(size_t field) const { return !lazy.empty() && lazyField[field]; }
    bool fetched() const { return lazy.empty() || lazyBlock[current] != 0; }
    // The current row's field as read, Null for a lazy field not read yet.
    Cell cell(size_t field) const {
        if (!isLazy(field)) return cells[current * held.size() + slot[field]];
        if (!fetched()) return Cell::null();
        return lazyCells[(lazyBlock[current] - 1) * lazy.size() + slot[field]];
    }
    // The place of the current row's field, a block made for its lazy fields
    // when it has none yet.
    Cell& cellToWrite(size_t field) {
        if (!isLazy(field)) return cells[current * held.size() + slot[field]];
        if (lazyBlock[current] == 0) {
            lazyCells.resize(lazyCells.size() + lazy.size(), Cell::null());
            lazyBlock[current] = lazyCells.size() / lazy.size();
        }
        return lazyCells[(lazyBlock[current] - 1) * lazy.size() + slot[field]];
    }
    Value value(size_t field) const { return cellValue(cell(field), bytes); }

    DbError error(const QString& doing, const QString& why) const {
        return DbError(QStringLiteral("%1 (recordset of \"%2\", file \"%3\"): %4.")
                           .arg(doing, text, fileName, why));
    }
};

Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Recordset::~Recordset() = default;

namespace {

// Puts rows read unsorted in the order of `keys`, then of rowid; every key
// (found at `places`, see open) is a whole number or Null, Null first.
void sortRows(Recordset::Impl& impl, const std::vector<std::pair<bool, size_t>>& places,
              const std::vector<QueryText::SortKey>& keys) {
    const size_t rows = impl.rowids.size();
    const size_t width = impl.held.size();
    const auto key = [&](size_t row, size_t k) -> const Cell& {
        return places[k].first ? impl.keyCells[row * impl.keyWidth + places[k].second]
                               : impl.cells[row * width + places[k].second];
    };
    // A row's key k as (not Null, number), a descending key's both turned
    // round (~ turns the order round): a plain comparison of these, then of
    // the rowids, gives the order.
    const auto sortKey = [&](size_t row, size_t k) -> std::pair<bool, qint64> {
        const Cell& cell = key(row, k);
        std::pair<bool, qint64> v{cell.kind != Value::Kind::Null,
                                  cell.kind == Value::Kind::Null ? 0 : cell.integer};
        if (keys[k].descending) v = {!v.first, ~v.second};
        return v;
    };
    // Rows often come in their order already (groups added in turn): that is
    // seen from the cells, before any copy of the keys is made.
    const auto inOrder = [&](size_t a, size_t b) {  // whether row a may come before row b
        for (size_t k = 0; k < keys.size(); ++k) {
            const auto ka = sortKey(a, k);
            const auto kb = sortKey(b, k);
            if (ka != kb) return ka < kb;
        }
        return impl.rowids[a] < impl.rowids[b];
    };
    bool sorted = true;
    for (size_t r = 1; sorted && r < rows; ++r) sorted = inOrder(r - 1, r);
    if (sorted) return;

    const size_t n = keys.size() + 1;
    std::vector<std::pair<bool, qint64>> sortKeys(rows * n);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t k = 0; k < keys.size(); ++k) sortKeys[r * n + k] = sortKey(r, k);
        sortKeys[r * n + keys.size()] = {true, impl.rowids[r]};
    }
    const auto before = [&](size_t a, size_t b) {
        return std::lexicographical_compare(
            sortKeys.begin() + static_cast<std::ptrdiff_t>(a * n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(a * n + n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(b * n),
            sortKeys.begin() + static_cast<std::ptrdiff_t>(b * n + n));
    };
    std::vector<size_t> order(rows);
    for (size_t r = 0; r < rows; ++r) order[r] = r;
    std::sort(order.begin(), order.end(), before);
    std::vector<qint64> rowids(rows);
    std::vector<Cell> cells(rows * width);
    std::vector<Cell> keyCells(rows * impl.keyWidth);
    for (size_t r = 0; r < rows; ++r) {
        const size_t from = order[r];
        rowids[r] = impl.rowids[from];
        std::copy_n(impl.cells.begin() + static_cast<std::ptrdiff_t>(from * width), width,
                    cells.begin() + static_cast<std::ptrdiff_t>(r * width));
        std::copy_n(impl.keyCells.begin() + static_cast<std::ptrdiff_t>(from * impl.keyWidth),
                    impl.keyWidth,
                    keyCells.begin() + static_cast<std::ptrdiff_t>(r * impl.keyWidth));
    }
    impl.rowids.swap(rowids);
    impl.cells.swap(cells);
    impl.keyCells.swap(keyCells);
}

}  // namespace

std::unique_ptr<Recordset> Recordset::open(Database& db, const QString& text, RecordsetType type) {
    const QString doing = QStringLiteral("Could not run \"%1\"").arg(text);
    const QueryText query = QueryText::parse(text);
    if (query.kind != QueryText::Kind::Select) {
        throw db.refusal(
            doing, QStringLiteral("a statement is run with Execute, not opened as a recordset"));
    }

    auto impl = std::make_unique<Impl>();
    impl->link = db.link();
    impl->text = text;
    impl->fileName = db.fileName();
    const Database::TableSchema& schema = db.tableSchema(query.table, doing);
    impl->table = schema.table;
    const QStringList& tableFields = schema.fields;
    const auto resolve = [&](const QString& name) -> const QString& {
        for (const QString& field : tableFields) {
            if (QueryText::sameName(field, name)) return field;
        }
        throw db.refusal(doing,
                         QStringLiteral("table %1 has no field \"%2\"").arg(impl->table, name));
    };
    if (query.allFields) {
        impl->fields = tableFields;
    } else {
        for (const QString& name : query.fields) impl->fields << resolve(name);
    }
    impl->rowid = rowidName(tableFields);
    if (impl->rowid.isEmpty()) {
        throw db.refusal(doing,
                         QStringLiteral("table %1 has fields named rowid, _rowid_ and oid, so "
                                        "its rows cannot be addressed")
                             .arg(impl->table));
    }
    if (type == RecordsetType::ForwardOnly) return openForward(db, text, std::move(impl), query);

    // Every literal is bound; only names the schema gave us become SQL text.
    QByteArray sql = "SELECT " + impl->rowid;
    impl->quotedTable = QueryText::quoted(impl->table);
    for (const QString& field : impl->fields) {
        impl->quotedFields.push_back(QueryText::quoted(field));
    }
    QStringList keys;
    for (const QueryText::Condition& condition : query.conditions) {
        keys << resolve(condition.field);
        impl->conditionLiterals.push_back(condition.literal);
    }
    for (const QueryText::SortKey& key : query.sortKeys) keys << resolve(key.field);
    impl->lazy = lazyFields(impl->fields, keys, schema.indexes);
    impl->lazyField.assign(impl->lazy.empty() ? 0 : impl->fields.size(), false);
    for (size_t f : impl->lazy) impl->lazyField[f] = true;
    impl->slot.assign(impl->width(), 0);
    for (size_t i = 0; i < impl->lazy.size(); ++i) impl->slot[impl->lazy[i]] = i;
    for (size_t f = 0; f < impl->width(); ++f) {
        if (impl->isLazy(f)) continue;
        impl->slot[f] = impl->held.size();
        impl->held.push_back(f);
    }
    // Rows read from the table in full are sorted here when every sort key is
    // a field of whole numbers: SQLite's sorter costs more than the scan, and
    // such keys compare simply (Null first, then by number). Should a row hold
    // anything else there, SQLite sorts after all.
    bool sortHere = impl->lazy.empty() && !query.sortKeys.empty();
    for (const QueryText::SortKey& key : query.sortKeys) {
        const auto f = tableFields.indexOf(resolve(key.field));
        sortHere = sortHere && schema.wholeNumbers[static_cast<size_t>(f)];
    }
    // With lazy fields, or sorting here, a row's sort keys are read too,
    // selected or not: with the rowid and the conditions they tell the row
    // read later from the row listed.
    QByteArray columns;  // read now after the rowid, and again with the lazy fields
    for (size_t f : impl->held) columns += ", " + impl->quotedFields[f];
    QStringList hiddenKeys;
    // Per sort key: where a row's value lies, a field (held) or a hidden key.
    std::vector<std::pair<bool, size_t>> keyPlaces;
    for (const QueryText::SortKey& key : query.sortKeys) {
        if (impl->lazy.empty() && !sortHere) break;
        const QString& field = resolve(key.field);
        std::optional<std::pair<bool, size_t>> place;
        for (size_t h = 0; h < impl->held.size(); ++h) {
            if (!place && QueryText::sameName(impl->fields[impl->held[h]], field)) {
                place = {false, h};
            }
        }
        for (qsizetype k = 0; !place && k < hiddenKeys.size(); ++k) {
            if (QueryText::sameName(hiddenKeys[k], field)) place = {true, static_cast<size_t>(k)};
        }
        if (!place) {
            place = {true, static_cast<size_t>(hiddenKeys.size())};
            hiddenKeys << field;
            columns += ", " + QueryText::quoted(field);
        }
        keyPlaces.push_back(*place);
    }
    impl->keyWidth = static_cast<size_t>(hiddenKeys.size());
    sql += columns + " FROM " + impl->quotedTable;
    const auto mark = [](size_t i) { return "?" + QByteArray::number(static_cast<qulonglong>(i)); };
    QByteArray fetchWhere;  // the conditions again, after the rowid
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        const QByteArray field = QueryText::quoted(keys[static_cast<qsizetype>(i)]);
        sql += (i == 0 ? " WHERE " : " AND ") + field + " = " + mark(i + 1);
        fetchWhere += " AND " + field + " = " + mark(i + 2);
    }
    if (!impl->lazy.empty()) {
        // The row by its rowid, only while it is still one of the query's
        // rows, with the fields read at the opening to compare: SQLite may
        // have given a deleted row's rowid to a new row since.
        impl->fetchSql = "SELECT ";
        for (size_t i = 0; i < impl->lazy.size(); ++i) {
            impl->fetchSql += (i == 0 ? "" : ", ") + impl->quotedFields[impl->lazy[i]];
        }
        impl->fetchSql +=
            columns + " FROM " + impl->quotedTable + " WHERE " + impl->rowid + " = ?1" + fetchWhere;
    }
    // The rowid last: rows whose keys compare equal come in one fixed order,
    // whatever fields are selected.
    QByteArray order = " ORDER BY ";
    for (const QueryText::SortKey& key : query.sortKeys) {
        order += QueryText::quoted(resolve(key.field)) + (key.descending ? " DESC, " : ", ");
    }
    order += impl->rowid;

    // Reads the rows `text` gives; with `wholeKeys`, false as soon as a sort
    // key holds anything but a whole number or Null.
    const auto readRows = [&](const QByteArray& text, bool wholeKeys) {
        // The text holds no literal, so one statement serves every group.
        const Database::ResetWhenDone statement{[&] {
            try {
                return db.prepareKept(text, doing);
            } catch (const DbError&) {
                // Asked only once the select fails: a table WITHOUT ROWID has
                // no rowid to address its rows by.
                if (db.isWithoutRowid(impl->table, doing)) {
                    throw db.refusal(doing,
                                     QStringLiteral("table %1 is a table WITHOUT ROWID, a kind "
                                                    "of table this program does not support "
                                                    "(it finds rows by their rowid). Make it "
                                                    "again as an ordinary table")
                                         .arg(impl->table));
                }
                throw;
            }
        }()};
        for (size_t i = 0; i < query.conditions.size(); ++i) {
            const int rc =
                bindValue(statement.get(), static_cast<int>(i + 1), query.conditions[i].literal);
            if (rc != SQLITE_OK) throw db.failure(doing, rc);
        }
        // Room for as many rows as this statement gave last time.
        Database::ReadSize& size = db.lastRead(statement.get());
        impl->rowids.reserve(size.rows);
        impl->cells.reserve(size.rows * impl->held.size());
        impl->keyCells.reserve(size.rows * impl->keyWidth);
        impl->bytes.reserve(size.bytes);
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            impl->rowids.push_back(sqlite3_column_int64(statement.get(), 0));
            const size_t row = impl->cells.size();
            int column = 1;
            for (size_t h = 0; h < impl->held.size(); ++h) {
                impl->cells.push_back(columnCell(statement.get(), column++, impl->bytes));
            }
            for (size_t k = 0; k < impl->keyWidth; ++k) {
                impl->keyCells.push_back(columnCell(statement.get(), column++, impl->bytes));
            }
            for (const auto& [hidden, place] : keyPlaces) {
                const Cell& key =
                    hidden ? impl->keyCells[impl->keyCells.size() - impl->keyWidth + place]
                           : impl->cells[row + place];
                if (wholeKeys && key.kind != Value::Kind::Integer &&
                    key.kind != Value::Kind::Null) {
                    return false;
                }
            }
        }
        if (rc != SQLITE_DONE) throw db.failure(doing, rc);
        size = {impl->rowids.size(), impl->bytes.size()};
        return true;
    };
    if (!sortHere || !readRows(sql, true)) {
        impl->rowids.clear();
        impl->cells.clear();
        impl->keyCells.clear();
        impl->bytes.clear();
        readRows(sql + order, false);
    } else {
        sortRows(*impl, keyPlaces, query.sortKeys);
    }
    if (!impl->lazy.empty()) impl->lazyBlock.assign(impl->rowids.size(), 0);
    return std::unique_ptr<Recordset>(new Recordset(std::move(impl)));
}

std::unique_ptr<Recordset> Recordset::openForward(Database& db, const QString& text,
                                                  std::unique_ptr<Impl> impl,
                                                  const QueryText& query) {
    const QString doing = QStringLiteral("Could not run \"%1\"").arg(text);
    const auto resolve = [&](const QString& name) {
        for (const QString& field : db.tableSchema(query.table, doing).fields) {
            if (QueryText::sameName(field, name)) return field;
        }
        throw db.refusal(doing,
                         QStringLiteral("table %1 has no field \"%2\"").arg(impl->table, name));
    };
    impl->quotedTable = QueryText::quoted(impl->table);
    QByteArray sql = "SELECT " + impl->rowid;
    for (const QString& field : impl->fields) {
        impl->quotedFields.push_back(QueryText::quoted(field));
        sql += ", " + impl->quotedFields.back();
    }
    sql += " FROM " + impl->quotedTable;
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        sql += (i == 0 ? " WHERE " : " AND ") + QueryText::quoted(resolve(query.conditions[i].field)) +
               " = ?" + QByteArray::number(static_cast<qulonglong>(i + 1));
    }
    // The rowid last, as for every recordset: rows whose keys compare equal
    // come in one fixed order.
    sql += " ORDER BY ";
    for (const QueryText::SortKey& key : query.sortKeys) {
        sql += QueryText::quoted(resolve(key.field)) + (key.descending ? " DESC, " : ", ");
    }
    sql += impl->rowid;
    // A statement of its own, not a kept one: it stays in the middle of its
    // rows for as long as the recordset reads them.
    impl->forward = db.prepare(sql, doing);
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        const int rc = bindValue(impl->forward.get(), static_cast<int>(i + 1),
                                 query.conditions[i].literal);
        if (rc != SQLITE_OK) throw db.failure(doing, rc);
    }
    std::unique_ptr<Recordset> rs(new Recordset(std::move(impl)));
    rs->stepForward(doing);
    return rs;
}

void Recordset::stepForward(const QString& doing) {
    Impl& impl = *impl_;
    Database& db = **impl.link;
    const int rc = sqlite3_step(impl.forward.get());
    if (rc == SQLITE_DONE) {
        impl.forwardEnd = true;
        impl.forwardRow.clear();
        return;
    }
    if (rc != SQLITE_ROW) throw db.failure(doing, rc);
    impl.forwardRowid = sqlite3_column_int64(impl.forward.get(), 0);
    impl.forwardRow.resize(impl.width());
    for (size_t f = 0; f < impl.width(); ++f) {
        impl.forwardRow[f] = columnValue(impl.forward.get(), static_cast<int>(f + 1));
    }
}

namespace {

// Whether column `column` of the statement's row is the value `cell` holds,
// exactly: the same kind and the same bytes.
bool sameCell(const Cell& cell, const std::string& bytes, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return cell.kind == Value::Kind::Integer &&
                   cell.integer == sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return cell.kind == Value::Kind::Real &&
                   cell.real == sqlite3_column_double(statement, column);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = sqlite3_column_type(statement, column) == SQLITE_TEXT;
            const void* data =
                text ? static_cast<const void*>(sqlite3_column_text(statement, column))
                     : sqlite3_column_blob(statement, column);
            const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            return cell.kind == (text ? Value::Kind::Text : Value::Kind::Blob) &&
                   cell.size == size &&
                   (size == 0 || std::memcmp(bytes.data() + cell.offset, data, size) == 0);
        }
        default:
            return cell.kind == Value::Kind::Null;
    }
}

// Fails unless the recordset and its database are open. `doing` gives the
// first part of the message, and is called only on failure: reads are many.
template <typename Doing>
void requireOpen(const Recordset::Impl& impl, Doing doing) {
    if (!impl.open) throw impl.error(doing(), QStringLiteral("the recordset is closed"));
    const Database* db = *impl.link;
    if (db == nullptr || !db->isOpen()) {
        throw impl.error(doing(), QStringLiteral("its database is closed"));
    }
}

}  // namespace

void Recordset::Impl::fetchCurrent(const QString& doing) {
    if (fetched()) return;
    Database& db = **link;
    const Database::ResetWhenDone statement{db.prepareKept(fetchSql, doing)};
    int rc = sqlite3_bind_int64(statement.get(), 1, rowids[current]);
    for (size_t i = 0; rc == SQLITE_OK && i < conditionLiterals.size(); ++i) {
        rc = bindValue(statement.get(), static_cast<int>(i + 2), conditionLiterals[i]);
    }
    if (rc != SQLITE_OK) throw db.failure(doing, rc);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) {
        throw error(doing, QStringLiteral("the row is no longer in the table, or no longer "
                                          "one of the query's rows (another program may "
                                          "have deleted or changed it since the rows were "
                                          "listed)"));
    }
    if (rc != SQLITE_ROW) throw db.failure(doing, rc);
    auto column = static_cast<int>(lazy.size());
    bool same = true;
    for (size_t f : held) {
        same = same && sameCell(cell(f), bytes, statement.get(), column++);
    }
    for (size_t k = 0; k < keyWidth; ++k) {
        same = same && sameCell(keyCells[current * keyWidth + k], bytes, statement.get(), column++);
    }
    if (!same) {
        throw error(doing, QStringLiteral("the row has been changed or replaced since the "
                                          "rows were listed (by another program)"));
    }
    for (size_t i = 0; i < lazy.size(); ++i) {
        cellToWrite(lazy[i]) = columnCell(statement.get(), static_cast<int>(i), bytes);
    }
}

bool Recordset::Eof() const {
    requireOpen(*impl_, [] { return QStringLiteral("Could not test for the end of the rows"); });
    return impl_->eof();
}

void Recordset::MoveNext() {
    const auto doing = [] { return QStringLiteral("Could not move to the next row"); };
    requireOpen(*impl_, doing);
    if (impl_->eof()) {
        throw impl_->error(doing(), QStringLiteral("the recordset is already past its last row"));
    }
    impl_->mode = Impl::Mode::None;  // a move drops an edit not yet written
    if (impl_->forward) {
        stepForward(doing());
        return;
    }
    ++impl_->current;
}

// Fails unless `index` numbers a field of the recordset.
static void requireField(const Recordset::Impl& impl, int index, const char* doing) {
    requireOpen(impl, [&] { return QString::fromLatin1(doing).arg(index); });
    if (index < 0 || index >= impl.fields.size()) {
        throw impl.error(
            QString::fromLatin1(doing).arg(index),
            QStringLiteral("the recordset has %1 fields, numbered from 0").arg(impl.fields.size()));
    }
}

FieldRef Recordset::Fields(int index) {
    requireField(*impl_, index, "Could not find field number %1");
    return FieldRef(*this, index);
}

FieldRef Recordset::Fields(const QString& name) {
    const auto doing = [&] { return QStringLiteral("Could not find field \"%1\"").arg(name); };
    requireOpen(*impl_, doing);
    for (qsizetype i = 0; i < impl_->fields.size(); ++i) {
        if (QueryText::sameName(impl_->fields[i], name)) {
            return FieldRef(*this, static_cast<int>(i));
        }
    }
    throw impl_->error(doing(),
                       QStringLiteral("the recordset has no field of that name (it has %1)")
                           .arg(impl_->fields.join(QStringLiteral(", "))));
}

int Recordset::fieldCount() const {
    requireOpen(*impl_, [] { return QStringLiteral("Could not count the fields"); });
    return static_cast<int>(impl_->fields.size());
}

QString Recordset::fieldName(int index) const {
    requireField(*impl_, index, "Could not name field number %1");
    return impl_->fields[index];
}

qint64 Recordset::rowId() const {
    requireOpen(*impl_, [] { return QStringLiteral("Could not read the current row's identity"); });
    if (impl_->eof()) return 0;
    return impl_->forward ? impl_->forwardRowid : impl_->rowids[impl_->current];
}

Value Recordset::read(int index) const {
    Impl& impl = *impl_;  // a lazy field read is kept
    const auto doing = [&] {
        return QStringLiteral("Could not read field %1").arg(impl.fields.value(index));
    };
    requireOpen(impl, doing);
    const auto field = static_cast<size_t>(index);
    if (impl.forward) {
        if (impl.mode != Impl::Mode::None) return impl.buffer[field];
        if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
        return impl.forwardRow[field];
    }
    const bool lazy = impl.isLazy(field);
    if (impl.mode == Impl::Mode::Edit && lazy && impl.writeOrder[field] == 0 && !impl.fetched()) {
        // Edit left the row's lazy fields unread: read them now, the fields
        // written since kept.
        impl.fetchCurrent(doing());
        for (size_t f : impl.lazy) {
            if (impl.writeOrder[f] == 0) impl.buffer[f] = impl.value(f);
        }
    }
    if (impl.mode != Impl::Mode::None) return impl.buffer[field];
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    if (lazy) impl.fetchCurrent(doing());
    return impl.value(field);
}

void Recordset::write(int index, const Value& v) {
    Impl& impl = *impl_;
    const auto doing = [&] {
        return QStringLiteral("Could not set field %1").arg(impl.fields.value(index));
    };
    requireOpen(impl, doing);
    if (impl.mode == Impl::Mode::None) {
        throw impl.error(doing(), QStringLiteral("no Edit or AddNew is in progress"));
    }
    const auto field = static_cast<size_t>(index);
    impl.buffer[field] = v;
    impl.writeOrder[field] = ++impl.writes;
}

void Recordset::Edit() {
    Impl& impl = *impl_;
    const auto doing = [] { return QStringLiteral("Could not edit the current row"); };
    requireOpen(impl, doing);
    if (impl.forward) {
        throw impl.error(doing(), QStringLiteral("a forward-only recordset only reads and adds rows"));
    }
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    // The row's lazy fields unread yet stay so until one is read: an Edit of a
    // row deleted elsewhere fails at its Update, as with any other row.
    impl.buffer.clear();
    for (size_t f = 0; f < impl.width(); ++f) {
        impl.buffer.push_back(impl.value(f));
    }
    impl.writeOrder.assign(impl.width(), 0);
    impl.writes = 0;
    impl.mode = Impl::Mode::Edit;
}

void Recordset::AddNew() {
    Impl& impl = *impl_;
    requireOpen(impl, [] { return QStringLiteral("Could not add a row"); });
    impl.buffer.assign(impl.width(), Value());
    impl.writeOrder.assign(impl.width(), 0);
    impl.writes = 0;
    impl.mode = Impl::Mode::AddNew;
}

// The statement that writes `written` (numbers of fields) of the row being
// added or edited; each value a bound parameter, ?1 onwards, then the rowid.
static QByteArray writeStatement(const Recordset::Impl& impl, bool adding,
                                 const std::vector<size_t>& written) {
    const auto mark = [](size_t i) {
        return "?" + QByteArray::number(static_cast<qulonglong>(i + 1));
    };
    QByteArray sql;
    if (adding) {
        if (written.empty()) return "INSERT INTO " + impl.quotedTable + " DEFAULT VALUES";
        QByteArray marks;
        sql = "INSERT INTO " + impl.quotedTable + " (";
        for (size_t i = 0; i < written.size(); ++i) {
            sql += (i == 0 ? "" : ", ") + impl.quotedFields[written[i]];
            marks += (i == 0 ? "" : ", ") + mark(i);
        }
        return sql + ") VALUES (" + marks + ")";
    }
    sql = "UPDATE " + impl.quotedTable + " SET ";
    for (size_t i = 0; i < written.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + impl.quotedFields[written[i]] + " = " + mark(i);
    }
    // The row as stored comes back, so the recordset holds what the table
    // holds (the field's type may have turned the value).
    sql += " WHERE " + impl.rowid + " = " + mark(written.size());
    sql += " RETURNING " + impl.rowid;
    for (const QByteArray& field : impl.quotedFields) sql += ", " + field;
    return sql;
}

void Recordset::Update() {
    Impl& impl = *impl_;
    const bool adding = impl.mode == Impl::Mode::AddNew;
    const QString doing =
        adding ? QStringLiteral("Could not add a row to table %1").arg(impl.table)
               : QStringLiteral("Could not write the changed row of table %1").arg(impl.table);
    requireOpen(impl, [&] { return doing; });
    if (impl.mode == Impl::Mode::None) {
        throw impl.error(QStringLiteral("Could not update the row"),
                         QStringLiteral("no Edit or AddNew is in progress"));
    }
    Database& db = **impl.link;

    // The fields written, each table field once (a field selected twice takes
    // its last write), in the order of the recordset's fields.
    std::vector<size_t> written;
    for (size_t f = 0; f < impl.width(); ++f) {
        if (impl.writeOrder[f] == 0) continue;
        bool superseded = false;
        for (size_t g = 0; g < impl.width(); ++g) {
            superseded = superseded || (g != f && impl.fields[g] == impl.fields[f] &&
                                        impl.writeOrder[g] > impl.writeOrder[f]);
        }
        if (!superseded) written.push_back(f);
    }

    if (!adding && written.empty()) {  // nothing changed, nothing to write
        impl.mode = Impl::Mode::None;
        return;
    }
    // Row after row of an import writes the same fields: the text is made once.
    if (impl.writeSql.isEmpty() || impl.writeSqlAdds != adding || impl.writeSqlFields != written) {
        impl.writeSql = writeStatement(impl, adding, written);
        impl.writeSqlAdds = adding;
        impl.writeSqlFields = written;
    }

    // Kept by the database: the first-run import adds every row this way.
    const Database::ResetWhenDone statement{db.prepareKept(impl.writeSql, doing)};
    for (size_t i = 0; i < written.size(); ++i) {
        const int rc = bindValue(statement.get(), static_cast<int>(i + 1), impl.buffer[written[i]]);
        if (rc != SQLITE_OK) throw db.failure(doing, rc);
    }
    if (!adding) {
        const int rc = sqlite3_bind_int64(statement.get(), static_cast<int>(written.size() + 1),
                                          impl.rowids[impl.current]);
        if (rc != SQLITE_OK) throw db.failure(doing, rc);
    }

    std::vector<Value> stored;
    qint64 storedRowid = 0;
    int returned = 0;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        ++returned;
        storedRowid = sqlite3_column_int64(statement.get(), 0);
        stored.clear();
        for (size_t f = 0; f < impl.width(); ++f) {
            stored.push_back(columnValue(statement.get(), static_cast<int>(f + 1)));
        }
    }
    if (rc != SQLITE_DONE) throw db.failure(doing, rc);

    if (!adding) {
        if (returned != 1 || sqlite3_changes(db.handle()) != 1) {
            throw db.refusal(doing, QStringLiteral("the row is no longer in the table (another "
                                                   "program may have deleted it)"));
        }
        // The row's old bytes stay unused in the store until it closes.
        for (size_t f = 0; f < impl.width(); ++f) {
            impl.cellToWrite(f) = valueCell(stored[f], impl.bytes);
        }
        impl.rowids[impl.current] = storedRowid;
    }
    impl.mode = Impl::Mode::None;
}

void Recordset::Delete() {
    Impl& impl = *impl_;
    const QString doing = QStringLiteral("Could not delete the current row of table %1").arg(impl.table);
    requireOpen(impl, [&] { return doing; });
    if (impl.forward) {
        throw impl.error(doing, QStringLiteral("a forward-only recordset only reads and adds rows"));
    }
    if (impl.eof()) throw impl.error(doing, QStringLiteral("there is no current row"));
    Database& db = **impl.link;
    const QByteArray sql = "DELETE FROM " + impl.quotedTable + " WHERE " + impl.rowid + " = ?1";
    const Database::ResetWhenDone statement{db.prepareKept(sql, doing)};
    int rc = sqlite3_bind_int64(statement.get(), 1, impl.rowids[impl.current]);
    if (rc != SQLITE_OK) throw db.failure(doing, rc);
    rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) throw db.failure(doing, rc);
    if (sqlite3_changes(db.handle()) != 1) {
        throw db.refusal(doing, QStringLiteral("the row is no longer in the table (another "
                                               "program may have deleted it)"));
    }
    impl.mode = Impl::Mode::None;
}

void Recordset::Close() {
    if (!impl_->open) return;
    impl_->open = false;
    impl_->mode = Impl::Mode::None;
    std::vector<Cell>().swap(impl_->cells);
    std::string().swap(impl_->bytes);
    std::vector<qint64>().swap(impl_->rowids);
    std::vector<Cell>().swap(impl_->lazyCells);
    std::vector<size_t>().swap(impl_->lazyBlock);
    std::vector<Cell>().swap(impl_->keyCells);
    std::vector<Value>().swap(impl_->buffer);
    impl_->current = 0;
    impl_->forward.reset();
    std::vector<Value>().swap(impl_->forwardRow);
}

bool Recordset::isOpen() const { return impl_->open; }

Value FieldRef::value() const { return rs_.read(index_); }

void FieldRef::setValue(const Value& v) { rs_.write(index_, v); }

QString FieldRef::name() const { return rs_.fieldName(index_); }

}  // namespace stervan

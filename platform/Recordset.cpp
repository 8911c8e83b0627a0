#include "Recordset.h"

#include <sqlite3.h>

#include <limits>
#include <stdexcept>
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
            const QByteArray utf8 = std::get<QString>(value.data()).toUtf8();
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
            return Value(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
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
    if (size > std::numeric_limits<quint32>::max()) throw std::length_error("field too long");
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
            const QByteArray utf8 = std::get<QString>(value.data()).toUtf8();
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
            return Value(QString::fromUtf8(data(), size));
        case Value::Kind::Blob:
            return Value(QByteArray(data(), size));
    }
    return Value();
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

    // Every row read at the opening: row r's field f is cells[r * width + f].
    // Text and blobs keep their bytes as the database gave them, one after
    // another in `bytes`, and become a Value only when read: opening a big
    // recordset makes a few allocations, not one per field.
    std::vector<Cell> cells;
    std::string bytes;
    std::vector<qint64> rowids;
    size_t current = 0;

    Mode mode = Mode::None;
    std::vector<Value> buffer;        // the row being edited or added
    std::vector<quint32> writeOrder;  // per field: 0 unwritten, else the order of its last write
    quint32 writes = 0;
    QByteArray writeSql;  // the last statement Update made, for these:
    bool writeSqlAdds = false;
    std::vector<size_t> writeSqlFields;

    bool open = true;

    size_t width() const { return static_cast<size_t>(fields.size()); }
    bool eof() const { return current >= rowids.size(); }

    DbError error(const QString& doing, const QString& why) const {
        return DbError(QStringLiteral("%1 (recordset of \"%2\", file \"%3\"): %4.")
                           .arg(doing, text, fileName, why));
    }
};

Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Recordset::~Recordset() = default;

std::unique_ptr<Recordset> Recordset::open(Database& db, const QString& text) {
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
    impl->table = db.resolveTable(query.table, doing);
    const QStringList tableFields = db.tableFields(impl->table, doing);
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

    // Every literal is bound; only names the schema gave us become SQL text.
    QByteArray sql = "SELECT " + impl->rowid;
    impl->quotedTable = QueryText::quoted(impl->table);
    for (const QString& field : impl->fields) {
        impl->quotedFields.push_back(QueryText::quoted(field));
    }
    for (const QByteArray& field : impl->quotedFields) sql += ", " + field;
    sql += " FROM " + impl->quotedTable;
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += QueryText::quoted(resolve(query.conditions[i].field)) + " = ?" +
               QByteArray::number(static_cast<qulonglong>(i + 1));
    }
    // The rowid last: rows whose keys compare equal come in one fixed order,
    // whatever fields are selected.
    sql += " ORDER BY ";
    for (const QueryText::SortKey& key : query.sortKeys) {
        sql += QueryText::quoted(resolve(key.field)) + (key.descending ? " DESC, " : ", ");
    }
    sql += impl->rowid;

    const Database::Statement statement = db.prepare(sql, doing);
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        const int rc =
            bindValue(statement.get(), static_cast<int>(i + 1), query.conditions[i].literal);
        if (rc != SQLITE_OK) throw db.failure(doing, rc);
    }
    const int width = static_cast<int>(impl->fields.size());
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        impl->rowids.push_back(sqlite3_column_int64(statement.get(), 0));
        for (int f = 0; f < width; ++f) {
            impl->cells.push_back(columnCell(statement.get(), f + 1, impl->bytes));
        }
    }
    if (rc != SQLITE_DONE) throw db.failure(doing, rc);
    return std::unique_ptr<Recordset>(new Recordset(std::move(impl)));
}

namespace {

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
    return impl_->eof() ? 0 : impl_->rowids[impl_->current];
}

Value Recordset::read(int index) const {
    const Impl& impl = *impl_;
    const auto doing = [&] {
        return QStringLiteral("Could not read field %1").arg(impl.fields.value(index));
    };
    requireOpen(impl, doing);
    const auto field = static_cast<size_t>(index);
    if (impl.mode != Impl::Mode::None) return impl.buffer[field];
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    return cellValue(impl.cells[impl.current * impl.width() + field], impl.bytes);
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
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    impl.buffer.clear();
    for (size_t f = 0; f < impl.width(); ++f) {
        impl.buffer.push_back(cellValue(impl.cells[impl.current * impl.width() + f], impl.bytes));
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
    struct ResetWhenDone {
        sqlite3_stmt* statement;
        sqlite3_stmt* get() const { return statement; }
        ~ResetWhenDone() { sqlite3_reset(statement); }
    } const statement{db.prepareKept(impl.writeSql, doing)};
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
            impl.cells[impl.current * impl.width() + f] = valueCell(stored[f], impl.bytes);
        }
        impl.rowids[impl.current] = storedRowid;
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
    std::vector<Value>().swap(impl_->buffer);
    impl_->current = 0;
}

bool Recordset::isOpen() const { return impl_->open; }

Value FieldRef::value() const { return rs_.read(index_); }

void FieldRef::setValue(const Value& v) { rs_.write(index_, v); }

QString FieldRef::name() const { return rs_.fieldName(index_); }

}  // namespace stervan

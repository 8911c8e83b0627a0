#include "Recordset.h"

#include "DatabaseInternals.h"
#include "DbError.h"
#include "ForwardRows.h"
#include "KeysetFetch.h"
#include "QueryText.h"
#include "RecordsetCells.h"
#include "RecordsetQuery.h"
#include "RowTable.h"

// A recordset is its query texts (RecordsetQuery: which fields are read at the
// opening and which by the keyset fetch, the statements), the row table it
// reads them into (RowTable), and the keyset fetch of a row's other fields
// (KeysetFetch), or for a forward-only recordset the rows read one at a time
// (ForwardRows); open only chooses among them.

namespace stervan {

struct Recordset::Impl {
    enum class Mode { None, Edit, AddNew };

    std::shared_ptr<Database* const> link;
    QString text;      // the query text, for messages
    QString fileName;  // the database's, for messages
    RecordsetQuery query;
    RowTable rows;
    size_t current = 0;

    Mode mode = Mode::None;
    std::vector<Value> buffer;        // the row being edited or added
    std::vector<quint32> writeOrder;  // per field: 0 unwritten, else the order of its last write
    quint32 writes = 0;
    QByteArray writeSql;  // the last statement Update made, for these:
    bool writeSqlAdds = false;
    std::vector<size_t> writeSqlFields;

    bool open = true;
    bool forwardOnly = false;
    ForwardRows forward;  // the forward-only strategy's rows

    size_t width() const { return query.width(); }
    bool eof() const { return forwardOnly ? forward.atEnd() : current >= rows.rowids.size(); }
    bool isLazy(size_t field) const { return query.isLazy(field); }
    bool fetched() const { return rows.fetched(query, current); }
    // Reads the current row's lazy fields from the table, unless they are read
    // already. A row deleted since the opening, no longer one of the query's
    // rows, or whose fields read at the opening have changed since, fails with
    // a DbError saying `doing`.
    void fetchCurrent(const QString& doing);
    // The current row's field as read, Null for a lazy field not read yet.
    Cell cell(size_t field) const { return rows.cellAt(query, current, field); }
    Cell& cellToWrite(size_t field) { return rows.cellToWrite(query, current, field); }
    Value value(size_t field) const { return cellValue(cell(field), rows.bytes); }

    DbError error(const QString& doing, const QString& why) const {
        return DbError(QStringLiteral("%1 (recordset of \"%2\", file \"%3\"): %4.")
                           .arg(doing, text, fileName, why));
    }
};

Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Recordset::~Recordset() = default;

std::unique_ptr<Recordset> Recordset::open(Database& db, const QString& text, RecordsetType type) {
    const QString doing = QStringLiteral("Could not run \"%1\"").arg(text);
    const QueryText parsed = QueryText::parse(text);
    if (parsed.kind != QueryText::Kind::Select) {
        throw DatabaseInternals::refusal(
            db, doing,
            QStringLiteral("a statement is run with Execute, not opened as a recordset"));
    }
    auto impl = std::make_unique<Impl>();
    impl->link = DatabaseInternals::link(db);
    impl->text = text;
    impl->fileName = db.fileName();
    impl->query = RecordsetQuery::make(db, parsed, doing);
    const RecordsetQuery& query = impl->query;
    if (type == RecordsetType::ForwardOnly) {
        impl->forwardOnly = true;
        impl->forward.open(db, query, doing);
        impl->forward.step(db, query.width(), doing);
        return std::unique_ptr<Recordset>(new Recordset(std::move(impl)));
    }
    RowTable& rows = impl->rows;
    // Sorted here when the query allows it and the keys hold whole numbers
    // only; otherwise, or should a key hold anything else, in SQLite's order.
    if (query.sortHere && rows.read(db, query, query.selectSql, true, doing)) {
        rows.sort(query);
    } else {
        rows.clear();
        rows.read(db, query, query.selectSql + query.orderBy, false, doing);
    }
    // With lazy fields, the keyset fetch reads each row's others when first asked for.
    if (!query.lazy.empty()) rows.lazyBlock.assign(rows.rowids.size(), 0);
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

void Recordset::Impl::fetchCurrent(const QString& doing) {
    if (fetched()) return;
    switch (KeysetFetch::fetch(**link, query, rows, current, doing)) {
        case KeysetFetch::Outcome::Fetched:
            return;
        case KeysetFetch::Outcome::Gone:
            throw error(doing, QStringLiteral("the row is no longer in the table, or no longer "
                                              "one of the query's rows (another program may "
                                              "have deleted or changed it since the rows were "
                                              "listed)"));
        case KeysetFetch::Outcome::Changed:
            throw error(doing, QStringLiteral("the row has been changed or replaced since the "
                                              "rows were listed (by another program)"));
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
    if (impl_->forwardOnly) {
        impl_->forward.step(**impl_->link, impl_->width(), doing());
        return;
    }
    ++impl_->current;
}

// Fails unless `index` numbers a field of the recordset.
static void requireField(const Recordset::Impl& impl, int index, const char* doing) {
    requireOpen(impl, [&] { return QString::fromLatin1(doing).arg(index); });
    if (index < 0 || index >= impl.query.fields.size()) {
        throw impl.error(QString::fromLatin1(doing).arg(index),
                         QStringLiteral("the recordset has %1 fields, numbered from 0")
                             .arg(impl.query.fields.size()));
    }
}

FieldRef Recordset::Fields(int index) {
    requireField(*impl_, index, "Could not find field number %1");
    return FieldRef(*this, index);
}

FieldRef Recordset::Fields(const QString& name) {
    const auto doing = [&] { return QStringLiteral("Could not find field \"%1\"").arg(name); };
    requireOpen(*impl_, doing);
    for (qsizetype i = 0; i < impl_->query.fields.size(); ++i) {
        if (QueryText::sameName(impl_->query.fields[i], name)) {
            return FieldRef(*this, static_cast<int>(i));
        }
    }
    throw impl_->error(doing(),
                       QStringLiteral("the recordset has no field of that name (it has %1)")
                           .arg(impl_->query.fields.join(QStringLiteral(", "))));
}

int Recordset::fieldCount() const {
    requireOpen(*impl_, [] { return QStringLiteral("Could not count the fields"); });
    return static_cast<int>(impl_->query.fields.size());
}

QString Recordset::fieldName(int index) const {
    requireField(*impl_, index, "Could not name field number %1");
    return impl_->query.fields[index];
}

qint64 Recordset::rowId() const {
    requireOpen(*impl_, [] { return QStringLiteral("Could not read the current row's identity"); });
    if (impl_->eof()) return 0;
    return impl_->forwardOnly ? impl_->forward.rowid() : impl_->rows.rowids[impl_->current];
}

Value Recordset::read(int index) const {
    Impl& impl = *impl_;  // a lazy field read is kept
    const auto doing = [&] {
        return QStringLiteral("Could not read field %1").arg(impl.query.fields.value(index));
    };
    requireOpen(impl, doing);
    const auto field = static_cast<size_t>(index);
    if (impl.forwardOnly) {
        if (impl.mode != Impl::Mode::None) return impl.buffer[field];
        if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
        return impl.forward.field(field);
    }
    const bool lazy = impl.isLazy(field);
    if (impl.mode == Impl::Mode::Edit && lazy && impl.writeOrder[field] == 0 && !impl.fetched()) {
        // Edit left the row's lazy fields unread: read them now, the fields
        // written since kept.
        impl.fetchCurrent(doing());
        for (size_t f : impl.query.lazy) {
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
        return QStringLiteral("Could not set field %1").arg(impl.query.fields.value(index));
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
    if (impl.forwardOnly) {
        throw impl.error(doing(),
                         QStringLiteral("a forward-only recordset only reads and adds rows"));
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

void Recordset::Update() {
    Impl& impl = *impl_;
    const bool adding = impl.mode == Impl::Mode::AddNew;
    const QString doing =
        adding
            ? QStringLiteral("Could not add a row to table %1").arg(impl.query.table)
            : QStringLiteral("Could not write the changed row of table %1").arg(impl.query.table);
    requireOpen(impl, [&] { return doing; });
    if (impl.mode == Impl::Mode::None) {
        throw impl.error(QStringLiteral("Could not update the row"),
                         QStringLiteral("no Edit or AddNew is in progress"));
    }
    Database& db = **impl.link;
    if (!db.inTransaction()) DatabaseInternals::requireOwnSchema(db, doing);

    // The fields written, each table field once (a field selected twice takes
    // its last write), in the order of the recordset's fields.
    std::vector<size_t> written;
    for (size_t f = 0; f < impl.width(); ++f) {
        if (impl.writeOrder[f] == 0) continue;
        bool superseded = false;
        for (size_t g = 0; g < impl.width(); ++g) {
            superseded = superseded || (g != f && impl.query.fields[g] == impl.query.fields[f] &&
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
        impl.writeSql = impl.query.writeStatement(adding, written);
        impl.writeSqlAdds = adding;
        impl.writeSqlFields = written;
    }

    // Kept by the database: the first-run import adds every row this way.
    const DatabaseInternals::ResetWhenDone statement{
        DatabaseInternals::prepareKept(db, impl.writeSql, doing)};
    for (size_t i = 0; i < written.size(); ++i) {
        const int rc = bindValue(statement.get(), static_cast<int>(i + 1), impl.buffer[written[i]]);
        if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    }
    if (!adding) {
        const int rc = sqlite3_bind_int64(statement.get(), static_cast<int>(written.size() + 1),
                                          impl.rows.rowids[impl.current]);
        if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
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
    if (rc != SQLITE_DONE) throw DatabaseInternals::failure(db, doing, rc);

    if (!adding) {
        if (returned != 1 || sqlite3_changes(DatabaseInternals::handle(db)) != 1) {
            throw DatabaseInternals::refusal(
                db, doing,
                QStringLiteral("the row is no longer in the table (another "
                               "program may have deleted it)"));
        }
        // The row's old bytes stay unused in the store until it closes.
        for (size_t f = 0; f < impl.width(); ++f) {
            impl.cellToWrite(f) = valueCell(stored[f], impl.rows.bytes);
        }
        impl.rows.rowids[impl.current] = storedRowid;
    }
    impl.mode = Impl::Mode::None;
}

void Recordset::Delete() {
    Impl& impl = *impl_;
    const QString doing =
        QStringLiteral("Could not delete the current row of table %1").arg(impl.query.table);
    requireOpen(impl, [&] { return doing; });
    if (impl.forwardOnly) {
        throw impl.error(doing,
                         QStringLiteral("a forward-only recordset only reads and adds rows"));
    }
    if (impl.eof()) throw impl.error(doing, QStringLiteral("there is no current row"));
    Database& db = **impl.link;
    if (!db.inTransaction()) DatabaseInternals::requireOwnSchema(db, doing);
    const QByteArray sql =
        "DELETE FROM " + impl.query.quotedTable + " WHERE " + impl.query.rowid + " = ?1";
    const DatabaseInternals::ResetWhenDone statement{
        DatabaseInternals::prepareKept(db, sql, doing)};
    int rc = sqlite3_bind_int64(statement.get(), 1, impl.rows.rowids[impl.current]);
    if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) throw DatabaseInternals::failure(db, doing, rc);
    if (sqlite3_changes(DatabaseInternals::handle(db)) != 1) {
        throw DatabaseInternals::refusal(
            db, doing,
            QStringLiteral("the row is no longer in the table (another "
                           "program may have deleted it)"));
    }
    impl.mode = Impl::Mode::None;
}

void Recordset::Close() {
    if (!impl_->open) return;
    impl_->open = false;
    impl_->mode = Impl::Mode::None;
    impl_->rows.release();
    impl_->forward.release();
    std::vector<Value>().swap(impl_->buffer);
    impl_->current = 0;
}

bool Recordset::isOpen() const { return impl_->open; }

Value FieldRef::value() const { return rs_.read(index_); }

void FieldRef::setValue(const Value& v) { rs_.write(index_, v); }

QString FieldRef::name() const { return rs_.fieldName(index_); }

}  // namespace stervan

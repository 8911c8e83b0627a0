#include "Recordset.h"

#include "DatabaseInternals.h"
#include "DbError.h"
#include "ForwardRows.h"
#include "KeysetFetch.h"
#include "QueryText.h"
#include "RecordsetCells.h"
#include "RecordsetQuery.h"
#include "RowTable.h"

#include <functional>

// A recordset is its query texts (RecordsetQuery: which fields are read at the
// opening and which by the keyset fetch, the statements) and its row source,
// the way its rows are read: the keyset (KeysetRows: the row table it reads
// them into, RowTable, and the keyset fetch of a row's other fields,
// KeysetFetch), or for a forward-only recordset the rows read one at a time
// (ForwardOnlyRows, over ForwardRows). open only chooses between them; the
// rest asks the row source.

namespace stervan {

namespace {

// How a row source tells a failure: the recordset's message, saying `doing`
// and why.
using Refusal = std::function<DbError(const QString& doing, const QString& why)>;

// What a failure says was being done, made only when a failure is told: a
// row's move and a field's read are made for every row, and the text of
// each would cost more than the move itself. Refers to the caller's callable
// for the length of the call.
class Doing {
public:
    template <typename F>
    Doing(const F& f)  // NOLINT(google-explicit-constructor): a callable stands in for its text
        : object_(&f), call_([](const void* o) { return (*static_cast<const F*>(o))(); }) {}
    QString operator()() const { return call_(object_); }

private:
    const void* object_;
    QString (*call_)(const void*);
};

class KeysetRows;

// One way of reading a recordset's rows, chosen once, at its opening.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual bool atEnd() const = 0;
    // To the next row (not at the end); a DbError saying `doing`.
    virtual void moveNext(Database& db, Doing doing) = 0;
    // The current row's identity (not at the end).
    virtual qint64 rowid() const = 0;
    // The current row's field `f` (not at the end), read now when it was not
    // read yet; a DbError saying `doing`.
    virtual Value field(Database& db, size_t f, Doing doing) = 0;
    // The rows kept for changing in place (Edit, Delete), or null for a way of
    // reading that does not keep them (rows are added either way).
    virtual KeysetRows* changeable() = 0;
    // Lets the rows go, and the room they took.
    virtual void release() = 0;
};

// Every row of the query listed at the opening (RowTable): its identity and
// the fields read then, in the query's order; a row's other fields read by
// the keyset fetch (KeysetFetch) when one is first asked for.
class KeysetRows final : public RowSource {
public:
    KeysetRows(const RecordsetQuery& query, Refusal refuse)
        : query_(query), refuse_(std::move(refuse)) {}

    // Lists the rows.
    void read(Database& db, const QString& doing) {
        // Sorted here when the query allows it and the keys hold whole numbers
        // only; otherwise, or should a key hold anything else, in SQLite's order.
        if (query_.sortHere && rows_.read(db, query_, query_.selectSql, true, doing)) {
            rows_.sort(query_);
        } else {
            rows_.clear();
            rows_.read(db, query_, query_.selectSql + query_.orderBy, false, doing);
        }
        // With lazy fields, the keyset fetch reads each row's others when first asked for.
        if (!query_.lazy.empty()) rows_.lazyBlock.assign(rows_.rowids.size(), 0);
    }

    bool atEnd() const override { return current_ >= rows_.rowids.size(); }
    void moveNext(Database&, Doing) override { ++current_; }
    qint64 rowid() const override { return rows_.rowids[current_]; }
    Value field(Database& db, size_t f, Doing doing) override {
        if (query_.isLazy(f)) fetchCurrent(db, doing);
        return value(f);
    }
    KeysetRows* changeable() override { return this; }
    void release() override {
        rows_.release();
        current_ = 0;
    }

    // The current row's field as read, Null for a lazy field not read yet.
    Value value(size_t f) const {
        return cellValue(rows_.cellAt(query_, current_, f), rows_.bytes);
    }
    bool fetched() const { return rows_.fetched(query_, current_); }
    // Reads the current row's lazy fields from the table, unless they are read
    // already. A row deleted since the opening, no longer one of the query's
    // rows, or whose fields read at the opening have changed since, fails with
    // a DbError saying `doing`.
    void fetchCurrent(Database& db, Doing doing) {
        if (fetched()) return;
        switch (KeysetFetch::fetch(db, query_, rows_, current_, doing())) {
            case KeysetFetch::Outcome::Fetched:
                return;
            case KeysetFetch::Outcome::Gone:
                throw refuse_(doing(), QStringLiteral("the row is no longer in the table, or no "
                                                      "longer one of the query's rows (another "
                                                      "program may have deleted or changed it "
                                                      "since the rows were listed)"));
            case KeysetFetch::Outcome::Changed:
                throw refuse_(doing(), QStringLiteral("the row has been changed or replaced since "
                                                      "the rows were listed (by another program)"));
        }
    }
    // Keeps what the table holds now for the current row, once it was
    // written: every field as stored, and its identity.
    void keepWritten(const std::vector<Value>& stored, qint64 rowid) {
        // The row's old bytes stay unused in the store until it closes.
        for (size_t f = 0; f < stored.size(); ++f) {
            rows_.cellToWrite(query_, current_, f) = valueCell(stored[f], rows_.bytes);
        }
        rows_.rowids[current_] = rowid;
    }

private:
    const RecordsetQuery& query_;
    Refusal refuse_;
    RowTable rows_;
    size_t current_ = 0;
};

// The query's rows read one at a time as the recordset moves (ForwardRows),
// each row's fields all at once; none kept.
class ForwardOnlyRows final : public RowSource {
public:
    explicit ForwardOnlyRows(size_t width) : width_(width) {}

    // Starts the query and reads its first row.
    void open(Database& db, const RecordsetQuery& query, const QString& doing) {
        rows_.open(db, query, doing);
        rows_.step(db, width_, doing);
    }

    bool atEnd() const override { return rows_.atEnd(); }
    void moveNext(Database& db, Doing doing) override { rows_.step(db, width_, doing()); }
    qint64 rowid() const override { return rows_.rowid(); }
    Value field(Database&, size_t f, Doing) override { return rows_.field(f); }
    KeysetRows* changeable() override { return nullptr; }
    void release() override { rows_.release(); }

private:
    size_t width_;
    ForwardRows rows_;
};

}  // namespace

struct Recordset::Impl {
    enum class Mode { None, Edit, AddNew };

    std::shared_ptr<Database* const> link;
    QString text;      // the query text, for messages
    QString fileName;  // the database's, for messages
    RecordsetQuery query;
    std::unique_ptr<RowSource> rows;  // the way the rows are read

    Mode mode = Mode::None;
    std::vector<Value> buffer;        // the row being edited or added
    std::vector<quint32> writeOrder;  // per field: 0 unwritten, else the order of its last write
    quint32 writes = 0;
    QByteArray writeSql;  // the last statement Update made, for these:
    bool writeSqlAdds = false;
    std::vector<size_t> writeSqlFields;

    bool open = true;

    size_t width() const { return query.width(); }
    bool eof() const { return rows->atEnd(); }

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
        auto rows = std::make_unique<ForwardOnlyRows>(query.width());
        rows->open(db, query, doing);
        impl->rows = std::move(rows);
    } else {
        const Impl* made = impl.get();
        auto rows = std::make_unique<KeysetRows>(
            query, [made](const QString& d, const QString& why) { return made->error(d, why); });
        rows->read(db, doing);
        impl->rows = std::move(rows);
    }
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
    impl_->rows->moveNext(**impl_->link, doing);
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
    return impl_->rows->rowid();
}

Value Recordset::read(int index) const {
    Impl& impl = *impl_;  // a lazy field read is kept
    const auto doing = [&] {
        return QStringLiteral("Could not read field %1").arg(impl.query.fields.value(index));
    };
    requireOpen(impl, doing);
    const auto field = static_cast<size_t>(index);
    KeysetRows* kept = impl.rows->changeable();
    if (impl.mode == Impl::Mode::Edit && impl.query.isLazy(field) && impl.writeOrder[field] == 0 &&
        !kept->fetched()) {
        // Edit left the row's lazy fields unread: read them now, the fields
        // written since kept.
        kept->fetchCurrent(**impl.link, doing);
        for (size_t f : impl.query.lazy) {
            if (impl.writeOrder[f] == 0) impl.buffer[f] = kept->value(f);
        }
    }
    if (impl.mode != Impl::Mode::None) return impl.buffer[field];
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    return impl.rows->field(**impl.link, field, doing);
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
    const KeysetRows* kept = impl.rows->changeable();
    if (kept == nullptr) {
        throw impl.error(doing(),
                         QStringLiteral("a forward-only recordset only reads and adds rows"));
    }
    if (impl.eof()) throw impl.error(doing(), QStringLiteral("there is no current row"));
    // The row's lazy fields unread yet stay so until one is read: an Edit of a
    // row deleted elsewhere fails at its Update, as with any other row.
    impl.buffer.clear();
    for (size_t f = 0; f < impl.width(); ++f) {
        impl.buffer.push_back(kept->value(f));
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
                                          impl.rows->rowid());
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
        impl.rows->changeable()->keepWritten(stored, storedRowid);
    }
    impl.mode = Impl::Mode::None;
}

void Recordset::Delete() {
    Impl& impl = *impl_;
    const QString doing =
        QStringLiteral("Could not delete the current row of table %1").arg(impl.query.table);
    requireOpen(impl, [&] { return doing; });
    if (impl.rows->changeable() == nullptr) {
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
    int rc = sqlite3_bind_int64(statement.get(), 1, impl.rows->rowid());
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
    impl_->rows->release();
    std::vector<Value>().swap(impl_->buffer);
}

bool Recordset::isOpen() const { return impl_->open; }

Value FieldRef::value() const { return rs_.read(index_); }

void FieldRef::setValue(const Value& v) { rs_.write(index_, v); }

QString FieldRef::name() const { return rs_.fieldName(index_); }

}  // namespace stervan

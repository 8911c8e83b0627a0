/*
 * Runs SQL over one SQLite connection to a database file and turns failures into DbErrors whose
 * text tells the user what happened. Operations that start work on the file, such as
 * OpenRecordset, Execute and BeginTrans, first check that the path still names the file that was
 * opened. Schema lookups share a small list of kept statements, and table descriptions are
 * remembered until SQLite's schema version changes. A write transaction runs from BeginTrans,
 * which takes the write lock and refuses unexpected triggers and views, to CommitTrans or
 * Rollback. Closing drops the kept statements before the connection.
 */
#include "Database.h"

#include <sqlite3.h>

#include <algorithm>

#include "FileSystem.h"
#include "QueryText.h"
#include "Recordset.h"
#include "SystemNames.h"

namespace stervan {

namespace {

// Why nothing is done on a file that is no longer the one opened.
QString replacedReason() {
    return QStringLiteral(
        "another program replaced or removed the file after it was opened "
        "here, so nothing was read from it or written to it");
}

}  // namespace

// link_ is a shared cell that holds this object's address. The destructor sets it to null, so
// whoever keeps a copy of the cell can tell that the database is gone without touching the dead
// object.
Database::Database(SqliteHandle db, const QString& fileName)
    : db_(std::move(db)), fileName_(fileName), link_(std::make_shared<Database*>(this)) {}

Database::~Database() {
    *link_ = nullptr;
    // The kept statements go before the connection they belong to.
    kept_.clear();
}

sqlite3* Database::handle() const { return db_.get(); }

// Builds the error but does not throw it. Call it straight after the failing SQLite call: the
// message and the extended code come from the connection, and a later call on it may overwrite
// them.
DbError Database::failure(const QString& doing, int rc) const {
    // The low byte of a result is its primary code, the higher bits refine it:
    // SQLITE_READONLY_DBMOVED is 1032, and 1032 & 0xff is 8, SQLITE_READONLY.
    const int primary = rc & 0xff;
    // The extended code tells a failed sync from a failed write; the
    // connection keeps it when the result itself carries only the primary one.
    int extended = rc;
    // The connection's code is used only when its primary part agrees with rc; otherwise it
    // belongs to some other call and would mislabel this failure.
    if (rc == primary && db_ != nullptr &&
        (sqlite3_extended_errcode(db_.get()) & 0xff) == primary) {
        extended = sqlite3_extended_errcode(db_.get());
    }
    const QString said = sqliteMessage(db_.get(), rc);
    QString why;
    switch (primary) {
        case SQLITE_BUSY:
            // A timeout of 2500 ms is shown as 2.5 s. SQLite's text is put in last, so a "%1"
            // inside it is not taken for a place to fill.
            why = QStringLiteral(
                      "the file is locked by another program (waited %1 s). Close that "
                      "program or let it finish, then try again. SQLite says: %2")
                      .arg(busyTimeoutMs_ / 1000.0)
                      .arg(said);
            break;
        case SQLITE_READONLY:
            // A journal left by a program that died while writing must be
            // rolled back before anything is read, which a connection that
            // may not write cannot do: the file itself may well be writable.
            if (extended == SQLITE_READONLY_ROLLBACK) {
                why = QStringLiteral(
                          "a program ended while it was writing to the file, and its unfinished "
                          "change (kept in \"%1-journal\" beside it) must be undone before the "
                          "file can be read, which this program cannot do while it may only "
                          "read the file. Open the file once with a program that writes to it "
                          "(Stervan does when the file and its folder are writable), and the "
                          "change is undone. SQLite says: %2")
                          .arg(readableName(fileName_), said);
                break;
            }
            // SQLite noticed by itself that the file was moved or removed. The user gets the same
            // reason as from requireSameFile, not the write-protected text below.
            if (extended == SQLITE_READONLY_DBMOVED) {
                why = replacedReason();
                break;
            }
            why = QStringLiteral(
                      "the file is write-protected (or its folder is), so nothing can "
                      "be written to it. SQLite says: %1")
                      .arg(said);
            break;
        case SQLITE_FULL:
            why = QStringLiteral(
                      "the disk that holds it is full. Make room on it, then try "
                      "again. SQLite says: %1")
                      .arg(said);
            break;
        case SQLITE_NOTADB:
            why = QStringLiteral("the file is not a database. SQLite says: %1").arg(said);
            break;
        case SQLITE_CORRUPT:
            why = QStringLiteral("the file is damaged or is not a database. SQLite says: %1")
                      .arg(said);
            break;
        default:
            why = QStringLiteral("SQLite says: %1").arg(said);
            break;
    }
    // All three values go in with one arg call, which does not look for place markers in the text
    // it inserts. `doing` may quote a whole query and the file name may hold a "%2"; chained calls
    // would fill those in.
    const QString message =
        QStringLiteral("%1 (file \"%2\"): %3.").arg(doing, readableName(fileName_), why);
    return DbError(message, primary, extended);
}

// For what this program itself declines to do: the error carries no SQLite code, since no SQLite
// call failed.
DbError Database::refusal(const QString& doing, const QString& why) const {
    return DbError(
        QStringLiteral("%1 (file \"%2\"): %3.").arg(doing, readableName(fileName_), why));
}

void Database::requireOpen(const QString& doing) const {
    if (db_ == nullptr) throw refusal(doing, QStringLiteral("the database is closed"));
}

bool Database::stillTheFileOpened() const {
    // A file whose identity could not be told at the opening is taken as it is.
    if (!opened_.known) return true;
    // A file that has since been removed, or whose identity can no longer be told, counts as not
    // the same one.
    const FileIdentity now = fileIdentity(fileName_);
    return now.known && now == opened_;
}

// Carries the codes SQLite uses for a moved file, so a caller that looks at the codes handles both
// ways of finding it out alike.
DbError fileReplacedError(const QString& doing, const QString& file) {
    return DbError(
        QStringLiteral("%1 (file \"%2\"): %3.").arg(doing, readableName(file), replacedReason()),
        SQLITE_READONLY, SQLITE_READONLY_DBMOVED);
}

// The order matters: a closed database is reported as closed before its path is looked at, and the
// size is tested only once the identity matches, because cutting a file short leaves its identity
// unchanged.
void Database::requireSameFile(const QString& doing) const {
    requireOpen(doing);
    if (!stillTheFileOpened()) throw fileReplacedError(doing, fileName_);
    // Cut to nothing under this connection, the file would read as an empty
    // database: no table, rather than no database.
    if (opened_.known && fileStatus(fileName_).size == 0) {
        throw DbError(QStringLiteral("%1 (file \"%2\"): the file is empty, so it is not a "
                                     "database.")
                          .arg(doing, readableName(fileName_)),
                      SQLITE_NOTADB, SQLITE_NOTADB);
    }
}

// False for a closed database too. sqlite3_db_readonly gives 1 for read-only, 0 for writable and
// -1 for an unknown schema name, hence the comparison with 1.
bool Database::isReadOnly() const {
    return db_ != nullptr && sqlite3_db_readonly(db_.get(), "main") == 1;
}

// Reads the file's first 100 bytes, the SQLite header, through the connection's own file handle.
// On POSIX, opening and closing the file a second time in this process would drop the locks SQLite
// holds on it.
QByteArray Database::fileHeader() {
    const QString doing = QStringLiteral("Could not read the database's header");
    requireSameFile(doing);
    // Inside a caller's transaction the read joins it and leaves it open, on success and on
    // failure; only a transaction begun here is ended here.
    const bool ownRead = !inTransaction();
    // A plain BEGIN takes no lock until the first read. From then until COMMIT the lock keeps
    // other programs from changing the header while it is read.
    if (ownRead) run("BEGIN", doing);
    QByteArray header;
    try {
        // Reading the schema cookie takes the read lock on the file.
        run("PRAGMA schema_version", doing);
        sqlite3_file* file = nullptr;
        const int found = sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
        // The call can succeed and still give no usable file. SQLITE_ERROR then stands in for
        // SQLITE_OK, which would make a failure that reports no error.
        if (found != SQLITE_OK || file == nullptr || file->pMethods == nullptr) {
            throw failure(doing, found == SQLITE_OK ? SQLITE_ERROR : found);
        }
        header.resize(100);
        const int rc = file->pMethods->xRead(file, header.data(), int(header.size()), 0);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            // SQLite fills what is past the end with zeros.
            const FileStatus info = fileStatus(fileName_);
            // A file of 60 bytes gives a header of 60 bytes, without the 40 zeros of padding, so
            // the caller can tell a short file from a header with zeros in it.
            header.truncate(int(qMin<qint64>(info.size, header.size())));
        } else if (rc != SQLITE_OK) {
            throw failure(doing, rc);
        }
    } catch (...) {
        // Called directly and its result ignored, since run() could throw here and replace the
        // error that is on its way to the caller.
        if (ownRead) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (ownRead) run("COMMIT", doing);
    return header;
}

// An empty list means that the check ran to its end and found nothing. A damaged file is an
// answer, not an error; a DbError means that the check could not be made, for instance because the
// file is locked.
QStringList Database::quickCheck() {
    const QString doing = QStringLiteral("Could not check the database");
    requireSameFile(doing);
    const Statement statement = prepare("PRAGMA quick_check", doing);
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const QString text = QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)),
            sqlite3_column_bytes(statement.get(), 0));
        // A row may hold several lines, the first naming the schema checked.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A row "*** in database main ***", line break, "Page 5 is never used" adds one
            // problem, the second line; a sound file's single row "ok" adds none.
            if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** in database")))
                problems << line;
        }
    }
    // A page too damaged to be read ends the check: what it found so far
    // and that it stopped are the problems.
    if ((rc & 0xff) == SQLITE_CORRUPT) {
        problems << QStringLiteral("the check stopped: %1")
                        .arg(QString::fromUtf8(sqlite3_errmsg(db_.get())));
    } else if (rc != SQLITE_DONE) {
        throw failure(doing, rc);
    }
    return problems;
}

// Throws when the file holds a trigger on whatever table, or a view under one of three table names
// in whatever letter case. A file with neither passes in silence.
void Database::requireOwnSchema(const QString& doing) const {
    // The wrapper resets the statement on every way out, exceptions included. A statement left in
    // the middle of its rows would keep its read of the file open.
    const ResetWhenDone statement{prepareKept(
        "SELECT type, name FROM sqlite_master WHERE type = 'trigger' OR (type = 'view' AND "
        "lower(name) IN ('stervan', 'category', 'trace')) ORDER BY type, name",
        doing)};
    QStringList triggers, views;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const QByteArray type(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)));
        const QString name = QStringLiteral("\"%1\"").arg(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)),
            sqlite3_column_bytes(statement.get(), 1)));
        (type == "trigger" ? triggers : views) << name;
    }
    if (rc != SQLITE_DONE) throw failure(doing, rc);
    if (triggers.isEmpty() && views.isEmpty()) return;
    QStringList found;
    if (!triggers.isEmpty()) {
        found << QStringLiteral(
                     "trigger(s) %1 (code another program put there, run on every "
                     "write)")
                     .arg(triggers.join(QStringLiteral(", ")));
    }
    if (!views.isEmpty()) {
        found << QStringLiteral("view(s) %1 named as this program's tables")
                     .arg(views.join(QStringLiteral(", ")));
    }
    // Both kinds are told in one message, joined by "and", so the user can remove everything at
    // once instead of meeting a second refusal.
    throw refusal(doing,
                  QStringLiteral("it holds %1, which this program's store never holds, so it is "
                                 "not written to; remove them (sqlite3's DROP TRIGGER or DROP "
                                 "VIEW) once you know what they do")
                      .arg(found.join(QStringLiteral(" and "))));
}

// Compiles only the first statement of `sql`: the null last argument drops whatever follows it, so
// several statements belong in runScript. The result is finalized when the returned owner goes.
Database::Statement Database::prepare(const QByteArray& sql, const QString& doing) const {
    requireOpen(doing);
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.get(), sql.constData(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK) throw failure(doing, rc);
    return statement;
}

// The result is ignored because sqlite3_reset repeats the error of the last step, which the code
// that stepped has already dealt with.
Database::ResetWhenDone::~ResetWhenDone() { sqlite3_reset(statement); }

// Gives a statement that kept_ owns, ordered from least to most recently used. The caller must not
// finalize it, and must reset it after use, as ResetWhenDone does. The pointer holds until 16
// other new texts have pushed the entry out, or until the database is closed. Asking for the same
// text again while it is being stepped gives the same statement, not a second one.
sqlite3_stmt* Database::prepareKept(const QByteArray& sql, const QString& doing) const {
    // A recordset's opening, read and write for each of the two model
    // queries, the three lookups, and room for an import's writes.
    constexpr size_t kKeep = 16;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt* statement = it->statement.get();
            // A reset leaves the old parameter values in place; clearing them makes a parameter
            // that is not bound this time NULL instead of the last caller's value.
            sqlite3_clear_bindings(statement);
            // Moves the entry just used to the back: with A, B, C kept, using A gives B, C, A. The
            // pointer was taken before this, as `it` then refers to another entry.
            std::rotate(it, it + 1, kept_.end());
            return statement;
        }
    }
    // Prepared before anything is dropped, so a text that does not compile costs no kept
    // statement.
    Statement statement = prepare(sql, doing);
    if (kept_.size() >= kKeep) kept_.erase(kept_.begin());
    kept_.push_back({sql, std::move(statement), {}});
    return kept_.back().statement.get();
}

// The reference points into kept_, so use it before another statement is prepared there. For a
// statement not kept it is one shared spare, emptied at each such call, and nothing written to it
// lasts.
Database::ReadSize& Database::lastRead(sqlite3_stmt* statement) const {
    for (Kept& kept : kept_) {
        if (kept.statement.get() == statement) return kept.read;
    }
    notKept_ = {};
    return notKept_;
}

void Database::run(const QByteArray& sql, const QString& doing) {
    const Statement statement = prepare(sql, doing);
    int rc;
    // Rows are thrown away, but stepping to the end is needed for the statement to finish its
    // work.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw failure(doing, rc);
}

void Database::runScript(const char* sql, const QString& doing) {
    requireOpen(doing);
    char* message = nullptr;
    // Stops at the first statement that fails and leaves the effects of the earlier ones. A caller
    // that wants all or nothing wraps the call in a transaction, as DBEngine::CreateDatabase does.
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
    sqlite3_free(message);  // the connection's own message says the same
    if (rc != SQLITE_OK) throw failure(doing, rc);
}

// Gives the name as the file spells it: asked for "TRACE", it finds a table made as "trace".
// NOCASE folds only the letters A to Z, so accented letters must match exactly. Views are not
// found.
QString Database::resolveTable(const QString& name, const QString& doing) const {
    const ResetWhenDone statement{prepareKept(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", doing)};
    const QByteArray utf8 = name.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The kept statement holds on to its binding
    // after this method returns and `utf8` is gone.
    sqlite3_bind_text(statement.get(), 1, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)),
            sqlite3_column_bytes(statement.get(), 0));
    }
    if (rc != SQLITE_DONE) throw failure(doing, rc);
    throw refusal(doing, QStringLiteral("there is no table \"%1\"").arg(name));
}

QStringList Database::tableFields(const QString& table, const QString& doing) const {
    const ResetWhenDone statement{
        prepareKept("SELECT name FROM pragma_table_info(?1) ORDER BY cid", doing)};
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(statement.get(), 1, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
    QStringList fields;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        fields << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)),
            sqlite3_column_bytes(statement.get(), 0));
    }
    if (rc != SQLITE_DONE) throw failure(doing, rc);
    if (fields.isEmpty()) throw refusal(doing, QStringLiteral("table %1 has no fields").arg(table));
    return fields;
}

// Gives one list of field names per index, in index order. Partial indexes are left out because
// they do not cover every row. An indexed expression has no field name and appears as an empty
// string.
std::vector<QStringList> Database::tableIndexes(const QString& table, const QString& doing) const {
    const ResetWhenDone statement{prepareKept(
        "SELECT il.name, ii.name FROM pragma_index_list(?1) AS il, pragma_index_info(il.name) AS ii"
        " WHERE NOT il.partial ORDER BY il.seq, ii.seqno",
        doing)};
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(statement.get(), 1, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
    std::vector<QStringList> indexes;
    QByteArray index;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const QByteArray name(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)),
            sqlite3_column_bytes(statement.get(), 0));
        // Rows come sorted by index, so a change of name starts a new list: (a, x), (a, y), (b, z)
        // become {x, y} and {z}.
        if (indexes.empty() || name != index) indexes.emplace_back();
        index = name;
        indexes.back() << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1)),
            sqlite3_column_bytes(statement.get(), 1));
    }
    if (rc != SQLITE_DONE) throw failure(doing, rc);
    return indexes;
}

// The name is compared exactly, so pass the spelling resolveTable gives. A name that is not found
// counts as an ordinary table.
bool Database::isWithoutRowid(const QString& table, const QString& doing) const {
    const Statement statement =
        prepare("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1", doing);
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(statement.get(), 1, utf8.constData(), static_cast<int>(utf8.size()),
                      SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw failure(doing, rc);
    return rc == SQLITE_ROW && sqlite3_column_int(statement.get(), 0) != 0;
}

void Database::requireRowidTable(const QString& table, const QString& doing) const {
    if (!isWithoutRowid(table, doing)) return;
    throw refusal(doing, QStringLiteral("table %1 is a table WITHOUT ROWID, a kind of table this "
                                        "program does not support (it finds rows by their "
                                        "rowid). Make it again as an ordinary table")
                             .arg(table));
}

// The reference points into schemas_, which a later call may clear or add to: use it, or copy it,
// before asking for another table.
const Database::TableSchema& Database::tableSchema(const QString& name,
                                                   const QString& doing) const {
    qint64 version = 0;
    {
        // The inner block resets this statement before the lookups below begin.
        const ResetWhenDone statement{prepareKept("PRAGMA schema_version", doing)};
        const int rc = sqlite3_step(statement.get());
        if (rc != SQLITE_ROW) throw failure(doing, rc);
        version = sqlite3_column_int64(statement.get(), 0);
    }
    // SQLite raises this number at every schema change, also one made by another program, so all
    // the remembered descriptions go at once when it differs.
    if (version != schemaVersion_) {
        schemas_.clear();
        schemaVersion_ = version;
    }
    // Entries are found by the name asked for, not the stored one, so a repeated request needs no
    // query beyond the version.
    for (const auto& [asked, schema] : schemas_) {
        if (QueryText::sameName(asked, name)) return schema;
    }
    TableSchema schema;
    schema.table = resolveTable(name, doing);
    schema.fields = tableFields(schema.table, doing);
    const QByteArray table = schema.table.toUtf8();
    for (const QString& field : schema.fields) {
        const char* declared = nullptr;
        // `declared` stays null for a field without a declared type, which then counts as not
        // whole. "BIGINT" and "integer" count as whole, "TEXT" does not, and "POINT" does, since
        // it contains INT.
        sqlite3_table_column_metadata(db_.get(), "main", table.constData(),
                                      field.toUtf8().constData(), &declared, nullptr, nullptr,
                                      nullptr, nullptr);
        // SQLite's first affinity rule: a declared type holding "INT".
        schema.wholeNumbers.push_back(declared != nullptr &&
                                      QByteArray(declared).toUpper().contains("INT"));
    }
    schema.indexes = tableIndexes(schema.table, doing);
    // Added only when complete, so a lookup that throws leaves no half-filled description behind.
    schemas_.emplace_back(name, std::move(schema));
    return schemas_.back().second;
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& text, RecordsetType type) {
    requireSameFile(QStringLiteral("Could not run \"%1\"").arg(text));
    return Recordset::open(*this, text, type);
}

// Empties one table, the only statement taken here. The caller's text never reaches SQLite: it is
// parsed, and a new DELETE is built from the resolved and quoted table name.
void Database::Execute(const QString& text) {
    const QString doing = QStringLiteral("Could not run \"%1\"").arg(text);
    requireSameFile(doing);
    const QueryText query = QueryText::parse(text);
    // BeginTrans has already made this check under its write lock, so it is not repeated for each
    // statement of a transaction.
    if (!inTransaction()) requireOwnSchema(doing);
    if (query.kind != QueryText::Kind::Delete) {
        throw refusal(doing,
                      QStringLiteral("a query is opened as a recordset, not run as a statement"));
    }
    const QString table = resolveTable(query.table, doing);
    run("DELETE FROM " + QueryText::quoted(table), doing);
}

void Database::BeginTrans() {
    const QString doing = QStringLiteral("Could not start a transaction");
    requireSameFile(doing);
    // IMMEDIATE takes the write lock now, so a file locked by another writer fails here, before
    // any work is done, and not at the first write.
    run("BEGIN IMMEDIATE", doing);
    // Read under the write lock, so the schema checked is the one written to.
    try {
        requireOwnSchema(doing);
    } catch (...) {
        // Without this the refused transaction would stay open and keep other programs from
        // writing.
        Rollback();
        throw;
    }
}

// Gives several reads one unchanging view of the file, fixed at the first of them. It is ended by
// CommitTrans or Rollback and makes no check for triggers and views.
void Database::BeginRead() {
    const QString doing = QStringLiteral("Could not start a read transaction");
    requireSameFile(doing);
    run("BEGIN", doing);
}

// When the commit fails because another program is reading, SQLite keeps the transaction open: the
// caller can commit again or must roll back.
void Database::CommitTrans() { run("COMMIT", QStringLiteral("Could not commit the transaction")); }

void Database::Rollback() {
    run("ROLLBACK", QStringLiteral("Could not roll back the transaction"));
}

bool Database::inTransaction() const {
    // Asks SQLite instead of keeping a flag, because SQLite ends a transaction by itself after
    // some errors, such as a full disk.
    return db_ != nullptr && sqlite3_get_autocommit(db_.get()) == 0;
}

void Database::setBusyTimeout(int milliseconds) {
    requireOpen(QStringLiteral("Could not set how long a lock is waited for"));
    sqlite3_busy_timeout(db_.get(), milliseconds);
    // Kept only so that failure() can say how long was waited; SQLite does the waiting. Zero or
    // less means no wait.
    busyTimeoutMs_ = milliseconds;
}

// A second call does nothing. Afterwards operations that call requireOpen report that the database
// is closed.
void Database::Close() {
    if (db_ == nullptr) return;
    // A transaction still open is rolled back by the close. The kept
    // statements go first; every other statement of the layer is finalized
    // before its operation returns, so the file is closed at once.
    kept_.clear();
    const int rc = sqlite3_close_v2(db_.get());
    // On failure db_ still owns the connection. After a successful close it lets go of the
    // pointer, or its deleter would close the connection a second time.
    if (rc != SQLITE_OK) throw failure(QStringLiteral("Could not close the database"), rc);
    (void)db_.release();
}

}  // namespace stervan

/*
 * Rewrites one column through a single UPDATE whose new values come from a C++ callback,
 * registered as an SQL function only while the call runs. SQLite hands that function a stored
 * value, which becomes a Value, goes to the callback through the shared Rewriting, and returns as
 * an SQL result. An exception must not unwind through SQLite's C frames, so it is parked in
 * Rewriting and rethrown once the step has returned.
 */
#include "FieldRewrite.h"

#include <sqlite3.h>

#include <exception>

#include "DatabaseInternals.h"
#include "QueryText.h"
#include "RecordsetCells.h"

namespace stervan {

namespace {

Value argumentValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return Value(static_cast<qint64>(sqlite3_value_int64(value)));
        case SQLITE_FLOAT:
            return Value(sqlite3_value_double(value));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            // The length is asked after the text pointer, since fetching the text may convert the
            // value and change its byte count.
            return Value::storedText(text, sqlite3_value_bytes(value));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
            return Value(QByteArray(bytes, sqlite3_value_bytes(value)));
        }
        default:
            return Value();
    }
}

void setResult(sqlite3_context* context, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            sqlite3_result_null(context);
            return;
        case Value::Kind::Integer:
            sqlite3_result_int64(context, std::get<qint64>(value.data()));
            return;
        case Value::Kind::Real:
            sqlite3_result_double(context, std::get<double>(value.data()));
            return;
        case Value::Kind::Text: {
            const QByteArray utf8 = value.textBytes();
            // SQLite takes a null pointer as NULL, so a null array is passed as "" to stay an
            // empty text. SQLITE_TRANSIENT has the bytes copied before utf8 goes away.
            sqlite3_result_text(context, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                                SQLITE_TRANSIENT);
            return;
        }
        case Value::Kind::Blob: {
            const QByteArray& bytes = std::get<QByteArray>(value.data());
            sqlite3_result_blob(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            return;
        }
    }
}

// What the statement's function knows between its calls. The statement asks
// twice for each row (whether it is written, then its new value), so the
// answer for the last value asked about is kept for the second asking.
struct Rewriting {
    const std::function<std::optional<Value>(const Value&)>& rewrite;
    Value lastAsked;
    std::optional<Value> lastAnswer;
    // Without this flag, a first value equal to the default lastAsked would be taken as already
    // answered, and rewrite never called for it.
    bool asked = false;
    std::exception_ptr failure;

    // Only the latest value is remembered: asked a, a, b, a in turn, it calls rewrite three times.
    // The reference holds until the next call.
    const std::optional<Value>& answer(const Value& value) {
        if (!asked || !(value == lastAsked)) {
            lastAnswer = rewrite(value);
            lastAsked = value;
            asked = true;
        }
        return lastAnswer;
    }
};

// rewritten(value): the new value, or Null for a row left as it is; its
// second argument says which of the two is asked (1: whether it is written).
void rewritten(sqlite3_context* context, int, sqlite3_value** arguments) {
    auto* rewriting = static_cast<Rewriting*>(sqlite3_user_data(context));
    try {
        const std::optional<Value>& answer = rewriting->answer(argumentValue(arguments[0]));
        if (sqlite3_value_int(arguments[1]) != 0) {
            // An answer that holds Null still counts as an answer: that row is written, unlike one
            // answered with nullopt.
            sqlite3_result_int(context, answer ? 1 : 0);
        } else if (answer) {
            setResult(context, *answer);
        } else {
            sqlite3_result_value(context, arguments[0]);
        }
    } catch (...) {
        rewriting->failure = std::current_exception();
        // The error stops the statement; its text is not what the caller sees, as rewriteField
        // rethrows the kept exception.
        sqlite3_result_error(context, "the new value could not be made", -1);
    }
}

const char kFunction[] = "stervan_rewritten";

}  // namespace

qint64 rewriteField(Database& db, const QString& table, const QString& field,
                    const std::function<std::optional<Value>(const Value&)>& rewrite) {
    const QString doing =
        QStringLiteral("Could not rewrite field %1 of table %2").arg(field, table);
    if (!db.inTransaction()) {
        throw DatabaseInternals::refusal(db, doing, QStringLiteral("no transaction is open"));
    }
    if (!db.stillTheFileOpened()) throw fileReplacedError(doing, db.fileName());
    const DatabaseInternals::TableSchema& schema = DatabaseInternals::tableSchema(db, table, doing);
    QString spelled;
    for (const QString& name : schema.fields) {
        if (QueryText::sameName(name, field)) spelled = name;
    }
    if (spelled.isEmpty()) {
        throw DatabaseInternals::refusal(
            db, doing, QStringLiteral("table %1 has no field %2").arg(schema.table, field));
    }
    // Names cannot be bound as parameters, so they are quoted into the SQL, in the schema's own
    // spelling.
    const QByteArray column = QueryText::quoted(spelled);
    const QByteArray sql = "UPDATE " + QueryText::quoted(schema.table) + " SET " + column + " = " +
                           kFunction + "(" + column + ", 0) WHERE " + kFunction + "(" + column +
                           ", 1)";

    sqlite3* handle = DatabaseInternals::handle(db);
    Rewriting rewriting{rewrite, {}, {}, false, {}};
    // SQLITE_DIRECTONLY keeps triggers and views from calling the function.
    int rc = sqlite3_create_function_v2(handle, kFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                        &rewriting, rewritten, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw DatabaseInternals::failure(db, doing, rc);
    // The function refers to this frame: it goes with it, whatever happens.
    struct Unregister {
        sqlite3* handle;
        ~Unregister() {
            // Null callbacks under the same name, argument count and encoding delete the function.
            sqlite3_create_function_v2(handle, kFunction, 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
        }
    } unregister{handle};
    // Declared after unregister, so destroyed before it: SQLite refuses to delete a function while
    // statements are running.
    const DatabaseInternals::Statement statement = DatabaseInternals::prepare(db, sql, doing);
    rc = sqlite3_step(statement.get());
    // Tested before rc, which is an error too in this case and would hide the callback's own
    // exception.
    if (rewriting.failure) std::rethrow_exception(rewriting.failure);
    if (rc != SQLITE_DONE) throw DatabaseInternals::failure(db, doing, rc);
    return sqlite3_changes64(handle);
}

}  // namespace stervan

// Fuzz target for the engine's query-text front end. An input, read as UTF-8
// (or, after the bytes FF FE, as UTF-16 code units low byte first, so that
// unpaired surrogates occur), is a text sent to a store: it is read by
// QueryText::parse, then opened as a recordset and run as a statement on a
// store with the store's own tables, inside a transaction that is rolled
// back, so every input meets the same rows.

#include <sqlite3.h>

#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzCheck.h"
#include "platform/DBEngine.h"
#include "platform/Database.h"
#include "platform/DbError.h"
#include "platform/QueryText.h"
#include "platform/Recordset.h"
#include "platform/SqliteFile.h"
#include "platform/Value.h"
#include "store/Schema.h"
#include "tests/support/DatabaseSeam.h"

namespace {

using namespace stervan;
using fuzz::require;
using fuzz::shown;

// A few rows in every table, texts with quotes and SQL in them included.
const char kRows[] = R"(
INSERT INTO Category (ID, name) VALUES (7, 'Trucks'), (3, 'Cars'), (5, 'Bo''ats');
INSERT INTO Stervan ("Index", Name, Path, District) VALUES
    (10, 'beta', 'C:\cat\b.cat', 3), (11, 'Alpha', 'a.cat', 3), (12, 'x'' OR 1=1 --', NULL, 0),
    (13, 'neg', 'n.cat', -1), (14, 'Zero', 'z.cat', 0.5), (15, 'vide', '', 2);
)";

struct Table {
    QString name;
    QStringList fields;
};

// The words and names a statement the layer builds may hold besides the
// store's own table and field names (quoted) and parameters: its fixed SQL,
// and the fixed lookups of tables, fields and indexes.
// clang-format off
const char* const kFixedWords[] = {
    "SELECT", "FROM", "WHERE", "AND", "NOT", "ORDER", "BY", "DESC", "DELETE", "AS",
    "PRAGMA", "schema_version",
    "rowid", "name", "type", "COLLATE", "NOCASE", "cid",
    "sqlite_master", "pragma_table_info", "pragma_index_list", "pragma_index_info",
    "il", "ii", "il.name", "ii.name", "il.partial", "il.seq", "ii.seqno"};
// clang-format on

struct Traced {
    QString sql;
    int parameters;
};

int traceStatement(unsigned, void* context, void* statement, void*) {
    auto* traced = static_cast<std::vector<Traced>*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    traced->push_back({QString::fromUtf8(sqlite3_sql(stmt)), sqlite3_bind_parameter_count(stmt)});
    return 0;
}

// The store every input is run on, made once per process.
class TheStore {
public:
    TheStore() {
        const QString file = dir_.filePath(QStringLiteral("Stervan.mdb"));
        SqliteOpened created = createSqliteFile(file);
        sqlite3* raw = created.db.get();
        const bool made =
            created.ok() &&
            sqlite3_exec(raw, store::kSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(raw, kRows, nullptr, nullptr, nullptr) == SQLITE_OK;
        created.db.reset();
        require(dir_.isValid() && made, "the store can be made", [] { return QString(); });

        db_ = DBEngine::instance().OpenDatabase(file);
        // Rolled-back writes stay in memory: the file is never touched.
        sqlite3_exec(DatabaseSeam::connection(*db_), "PRAGMA journal_mode=MEMORY", nullptr, nullptr,
                     nullptr);
        for (const char* name : {"Category", "Stervan", "trace"}) {
            Table table{QString::fromLatin1(name), {}};
            table.fields = DatabaseSeam::tableFields(*db_, table.name);
            tables_.push_back(table);
        }
        rows_ = counts();
        sqlite3_trace_v2(DatabaseSeam::connection(*db_), SQLITE_TRACE_STMT, traceStatement,
                         &traced_);
    }

    Database& db() { return *db_; }
    const std::vector<Table>& tables() const { return tables_; }
    const std::vector<qint64>& rows() const { return rows_; }
    std::vector<Traced>& traced() { return traced_; }

    const Table* table(const QString& name) const {
        for (const Table& table : tables_) {
            if (QueryText::sameName(table.name, name)) return &table;
        }
        return nullptr;
    }

    bool isSchemaName(const QString& name) const {
        for (const Table& table : tables_) {
            if (table.name == name || table.fields.contains(name)) return true;
        }
        return false;
    }

    // The number of rows of every table, or of the rows of `table` where
    // `conditions` hold, counted by statements of this target's own.
    std::vector<qint64> counts() {
        std::vector<qint64> result;
        for (const Table& table : tables_) result.push_back(count(table, {}));
        return result;
    }
    qint64 count(const Table& table, const std::vector<QueryText::Condition>& conditions) {
        QByteArray sql = "SELECT count(*) FROM " + QueryText::quoted(table.name);
        for (size_t i = 0; i < conditions.size(); ++i) {
            sql += (i == 0 ? " WHERE " : " AND ") + QueryText::quoted(conditions[i].field) +
                   " = ?" + QByteArray::number(qulonglong(i + 1));
        }
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(DatabaseSeam::connection(*db_), sql.constData(), -1, &stmt, nullptr);
        for (size_t i = 0; i < conditions.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const auto& literal = conditions[i].literal.data();
            if (const auto* n = std::get_if<qint64>(&literal)) {
                sqlite3_bind_int64(stmt, index, *n);
            } else if (const auto* d = std::get_if<double>(&literal)) {
                sqlite3_bind_double(stmt, index, *d);
            } else {
                const QByteArray text = conditions[i].literal.toText().toUtf8();
                sqlite3_bind_text(stmt, index, text.constData(), int(text.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;
    std::vector<Table> tables_;
    std::vector<qint64> rows_;
    std::vector<Traced> traced_;
};

TheStore& theStore() {
    static TheStore store;
    return store;
}

bool sameQuery(const QueryText& a, const QueryText& b) {
    if (a.kind != b.kind || a.table != b.table || a.allFields != b.allFields ||
        a.fields != b.fields || a.conditions.size() != b.conditions.size() ||
        a.sortKeys.size() != b.sortKeys.size()) {
        return false;
    }
    for (size_t i = 0; i < a.conditions.size(); ++i) {
        if (a.conditions[i].field != b.conditions[i].field ||
            !(a.conditions[i].literal == b.conditions[i].literal)) {
            return false;
        }
    }
    for (size_t i = 0; i < a.sortKeys.size(); ++i) {
        if (a.sortKeys[i].field != b.sortKeys[i].field ||
            a.sortKeys[i].descending != b.sortKeys[i].descending) {
            return false;
        }
    }
    return true;
}

std::optional<QueryText> tryParse(const QString& text, QString& error) {
    try {
        return QueryText::parse(text);
    } catch (const DbError& e) {
        error = e.message();
        return std::nullopt;
    }
}

enum class NameStyle { DoubleQuotes, Brackets };

// The parts of `query` written out again in one way of writing each: names in
// double quotes, or in brackets where the name holds no "]", upper-case
// words, the shortest decimals.
QString written(const QueryText& query, NameStyle style) {
    const auto name = [style](const QString& n) {
        if (style == NameStyle::Brackets && !n.contains(u']')) {
            return QStringLiteral("[%1]").arg(n);
        }
        QString quoted = n;
        return QStringLiteral("\"%1\"").arg(quoted.replace(u'"', QStringLiteral("\"\"")));
    };
    const auto literal = [](const Value& v) {
        if (const auto* n = std::get_if<qint64>(&v.data())) return QString::number(*n);
        if (const auto* d = std::get_if<double>(&v.data())) {
            QString digits = QString::number(*d, 'f', QLocale::FloatingPointShortest);
            return digits.contains(u'.') ? digits : digits + QStringLiteral(".0");
        }
        QString text = v.toText();
        return QStringLiteral("'%1'").arg(text.replace(u'\'', QStringLiteral("''")));
    };
    if (query.kind == QueryText::Kind::Delete) {
        return QStringLiteral("DELETE FROM ") + name(query.table);
    }
    QString out = QStringLiteral("SELECT ");
    if (query.allFields) {
        out += u'*';
    } else {
        QStringList fields;
        for (const QString& f : query.fields) fields << name(f);
        out += fields.join(QStringLiteral(", "));
    }
    out += QStringLiteral(" FROM ") + name(query.table);
    for (size_t i = 0; i < query.conditions.size(); ++i) {
        out += (i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
               name(query.conditions[i].field) + QStringLiteral(" = ") +
               literal(query.conditions[i].literal);
    }
    for (size_t i = 0; i < query.sortKeys.size(); ++i) {
        out += (i == 0 ? QStringLiteral(" ORDER BY ") : QStringLiteral(", ")) +
               name(query.sortKeys[i].field) +
               (query.sortKeys[i].descending ? QStringLiteral(" DESC") : QString());
    }
    return out;
}

// Whether every token of `sql` is a fixed word, a name of the store's tables
// (quoted), a parameter, or punctuation: no literal of the text and no name
// the store does not have reaches SQL.
bool onlyFixedParts(const QString& sql, const TheStore& store) {
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace() || c == u',' || c == u'=' || c == u'(' || c == u')') {
            ++i;
        } else if (c == u'?') {
            ++i;
            while (i < n && sql[i].isDigit()) ++i;
        } else if (c == u'"') {
            QString name;
            for (++i;; ++i) {
                if (i >= n) return false;
                if (sql[i] == u'"') {
                    if (i + 1 < n && sql[i + 1] == u'"') {
                        name += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += sql[i];
            }
            if (!store.isSchemaName(name)) return false;
        } else if (sql.mid(i).startsWith(QStringLiteral("'table'"))) {
            i += 7;
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = i;
            // A word may be qualified ("il.name"): the whole is one fixed word.
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'.')) ++i;
            const QString word = sql.mid(start, i - start);
            bool fixed = false;
            for (const char* w : kFixedWords) fixed = fixed || word == QLatin1String(w);
            if (!fixed) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The first name of `query` the store does not have, or empty text.
QString unknownName(const QueryText& query, const TheStore& store) {
    const Table* table = store.table(query.table);
    if (table == nullptr) return query.table;
    const auto known = [&](const QString& field) {
        for (const QString& f : table->fields) {
            if (QueryText::sameName(f, field)) return true;
        }
        return false;
    };
    QStringList names = query.fields;
    for (const auto& c : query.conditions) names << c.field;
    for (const auto& k : query.sortKeys) names << k.field;
    for (const QString& name : names) {
        if (!known(name)) return name;
    }
    return {};
}

QString quotedText(const QString& text) { return QStringLiteral("\"%1\"").arg(text); }

// Runs `text` through the database (as a recordset, or as a statement), and
// checks what comes out against what parse said of it.
void runOnStore(TheStore& store, const QString& text, const std::optional<QueryText>& query,
                bool asStatement) {
    Database& db = store.db();
    db.BeginTrans();
    store.traced().clear();
    const bool fits = query && (query->kind == QueryText::Kind::Delete) == asStatement;
    const QString unknown = query ? unknownName(*query, store) : QString();
    try {
        std::unique_ptr<Recordset> rs;
        if (asStatement) {
            db.Execute(text);
        } else {
            rs = db.OpenRecordset(text);
        }
        const std::vector<Traced> ran = store.traced();
        require(fits && unknown.isEmpty(),
                "only a text that parses, of the right kind, with known names runs",
                [&] { return shown(text); });
        const Table& table = *store.table(query->table);
        const size_t t = static_cast<size_t>(&table - store.tables().data());
        if (rs) {
            const int width =
                static_cast<int>(query->allFields ? table.fields.size() : query->fields.size());
            bool sameFields = rs->fieldCount() == width;
            for (int f = 0; sameFields && f < width; ++f) {
                sameFields = query->allFields
                                 ? rs->fieldName(f) == table.fields[f]
                                 : QueryText::sameName(rs->fieldName(f), query->fields[f]);
            }
            require(sameFields, "a recordset has the fields the text names",
                    [&] { return shown(text); });
            qint64 rows = 0;
            for (; !rs->Eof(); rs->MoveNext()) ++rows;
            const qint64 expected = store.count(table, query->conditions);
            require(rows == expected, "a recordset holds the rows its conditions select", [&] {
                return shown(text) + QStringLiteral(": %1 rows, not %2").arg(rows).arg(expected);
            });
        } else {
            std::vector<qint64> expected = store.rows();
            expected[t] = 0;
            require(store.counts() == expected, "a statement clears its table and no other",
                    [&] { return shown(text); });
        }
        // The statements that ran: fixed parts only, and a parameter per condition.
        bool sawMain = false;
        const QString quotedTable = QString::fromUtf8(QueryText::quoted(table.name));
        for (const Traced& traced : ran) {
            // SQLite's own statements behind pragma_table_info(?1) and the index
            // lookups, the bound name in them.
            if (traced.sql.startsWith(QStringLiteral("PRAGMA table_info=")) ||
                traced.sql.startsWith(QStringLiteral("PRAGMA index_list=")) ||
                traced.sql.startsWith(QStringLiteral("PRAGMA index_info="))) {
                continue;
            }
            require(onlyFixedParts(traced.sql, store), "only fixed parts and parameters reach SQL",
                    [&] { return shown(text) + QStringLiteral(" gave: ") + shown(traced.sql); });
            if (traced.sql.contains(quotedTable)) {
                sawMain = true;
                require(traced.parameters ==
                            static_cast<int>(asStatement ? 0 : query->conditions.size()),
                        "every literal is a bound parameter", [&] {
                            return shown(text) + QStringLiteral(" gave: ") + shown(traced.sql);
                        });
            }
        }
        require(sawMain || !rs, "the recordset's statement was seen", [&] { return shown(text); });
    } catch (const DbError& e) {
        require(!fits || !unknown.isEmpty(),
                "every text that parses, of the right kind, with known names runs",
                [&] { return shown(text) + QStringLiteral(": ") + shown(e.message()); });
        require(e.message().contains(quotedText(text)), "a refused text's error quotes the text",
                [&] { return shown(text) + QStringLiteral(": ") + shown(e.message()); });
        require(!fits || e.message().contains(quotedText(unknown)), "an unknown name is named",
                [&] { return shown(unknown) + QStringLiteral(": ") + shown(e.message()); });
    }
    db.Rollback();
    require(!db.inTransaction() && store.counts() == store.rows(), "a rollback leaves every row",
            [&] { return shown(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString text;
    if (size >= 2 && data[0] == 0xff && data[1] == 0xfe) {
        for (size_t i = 2; i + 1 < size; i += 2) {
            text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
        }
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }

    QString error;
    const std::optional<QueryText> query = tryParse(text, error);
    QString again;
    const std::optional<QueryText> second = tryParse(text, again);
    require(query.has_value() == second.has_value() && error == again &&
                (!query || sameQuery(*query, *second)),
            "parse is deterministic", [&] { return shown(text); });

    if (query) {
        require(query->text == text && !query->table.isEmpty() &&
                    (query->kind == QueryText::Kind::Select
                         ? query->allFields == query->fields.isEmpty()
                         : query->fields.isEmpty() && query->conditions.empty() &&
                               query->sortKeys.empty()),
                "a parsed text has its parts", [&] { return shown(text); });
        // The meaning written out another way reads back to the same meaning.
        for (const NameStyle style : {NameStyle::DoubleQuotes, NameStyle::Brackets}) {
            const QString rewritten = written(*query, style);
            QString rewrittenError;
            const std::optional<QueryText> reread = tryParse(rewritten, rewrittenError);
            require(reread && sameQuery(*query, *reread),
                    "the parts written out again read back the same", [&] {
                        return shown(text) + QStringLiteral(" written as ") + shown(rewritten) +
                               QStringLiteral(": ") + shown(rewrittenError);
                    });
        }
    } else {
        require(error.contains(quotedText(text)), "a refused text's error quotes the text",
                [&] { return shown(text) + QStringLiteral(": ") + shown(error); });
    }

    // The input as a name and as a text literal, with numbers beside it:
    // written out, the parts read back as themselves, whatever they hold.
    if (!text.isEmpty()) {
        QueryText made;
        made.table = text;
        made.fields = {text, QStringLiteral("Path")};
        made.conditions = {{text, Value(text)},
                           {QStringLiteral("District"), Value(static_cast<qint64>(size) - 512)},
                           {QStringLiteral("Index"), Value(static_cast<double>(size) / 7)}};
        made.sortKeys = {{text, true}, {QStringLiteral("Name"), false}};
        for (const NameStyle style : {NameStyle::DoubleQuotes, NameStyle::Brackets}) {
            const QString madeText = written(made, style);
            QString madeError;
            const std::optional<QueryText> reread = tryParse(madeText, madeError);
            require(reread && sameQuery(made, *reread), "any name and any text can be written",
                    [&] { return shown(madeText) + QStringLiteral(": ") + shown(madeError); });
        }
    }

    TheStore& store = theStore();
    runOnStore(store, text, query, false);
    runOnStore(store, text, query, true);
    return 0;
}

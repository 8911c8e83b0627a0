#pragma once

// The recordset's cells: a field of a row as the recordset holds it, and the
// passage of values between SQLite's statements, the cells and Value. Inline:
// they run once per field of every row read.

#include <sqlite3.h>

#include <QByteArray>
#include <cstring>
#include <limits>
#include <string>

#include "DbError.h"
#include "Value.h"

namespace stervan {

inline int bindValue(sqlite3_stmt* statement, int index, const Value& value) {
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

inline Value columnValue(sqlite3_stmt* statement, int column) {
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
inline Cell bytesCell(Value::Kind kind, std::string& bytes, const char* data, size_t size) {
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

inline Cell columnCell(sqlite3_stmt* statement, int column, std::string& bytes) {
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

inline Cell valueCell(const Value& value, std::string& bytes) {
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

inline Value cellValue(const Cell& cell, const std::string& bytes) {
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

// Whether column `column` of the statement's row is the value `cell` holds,
// exactly: the same kind and the same bytes.
inline bool sameCell(const Cell& cell, const std::string& bytes, sqlite3_stmt* statement,
                     int column) {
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

}  // namespace stervan

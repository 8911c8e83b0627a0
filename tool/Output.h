#pragma once

#include <QJsonValue>
#include <optional>
#include <vector>

#include "platform/Value.h"
#include "tool/ToolSupport.h"

namespace stervan::tool {

// The forms a command's records are written in: an aligned table (the
// default), CSV (--csv) or a JSON array of objects (--json).
enum class OutputForm { Table, Csv, Json };

// The two options, for Arguments::Shape::flags.
QStringList outputFormFlags();
// The form the options ask for; nullopt (the fault told) when both are given.
std::optional<OutputForm> outputFormOf(Io& io, const QString& command, const Arguments& args);

// A value in JSON: null for Null, a number for a number, anything else its
// text as the editor shows it.
QJsonValue jsonOf(const Value& value);

// One column: its key (the CSV header's and JSON's name) and the table's caption.
struct Column {
    const char* key;
    const char* caption;
};

// Writes the records in the form: the table with the captions (Nulls as empty
// text), CSV with the keys as its header, or the JSON array.
void writeRecords(Io& io, OutputForm form, const std::vector<Column>& columns,
                  const std::vector<std::vector<Value>>& records);

// The output in pieces of about this many characters: a line at a time
// costs a write each, the whole listing costs its size in memory.
inline constexpr qsizetype kPiece = 32768;

// Text gathered for the output and written in pieces.
class OutputPieces {
public:
    explicit OutputPieces(Io& io) : io_(io) {}
    ~OutputPieces() { io_.out << text_; }
    QString& text() { return text_; }
    void maybeWrite() {
        if (text_.size() < kPiece) return;
        io_.out << text_;
        text_.clear();
    }

private:
    Io& io_;
    QString text_;
};

}  // namespace stervan::tool

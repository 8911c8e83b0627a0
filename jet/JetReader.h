#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Failure.h"

namespace stervan::jet {

// A failure to read a Jet file: the message names the file and the cause (and
// the page, where one is to blame) and is meant for the user.
class JetError : public Failure {
public:
    using Failure::Failure;
};

// The kinds of field a Jet table has, as far as a conversion cares.
enum class FieldKind { Boolean, Integer, Real, Text, Other };

struct JetField {
    QString name;
    FieldKind kind = FieldKind::Other;
    QString typeName;  // the format's own name of the type ("Long Integer", "Date/Time")
};

// One value: Null, a whole number (a boolean as 1 or 0), a real number
// (Single or Double) or text. A field of kind Other reads as Null.
struct JetValue {
    enum class Kind { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QString text;

    friend bool operator==(const JetValue&, const JetValue&) = default;
};

struct JetTable {
    QString name;                  // as the file spells it
    std::vector<JetField> fields;  // every field, in the table's order
    QStringList read;              // the fields whose values `rows` hold, in the order asked for
    std::vector<std::vector<JetValue>> rows;
};

// What to read: the tables and, of each, the fields whose values are wanted
// (a table or field the file lacks is no failure: `missing` and the table's
// `fields` tell). Names are matched without regard to letter case, as Jet does.
struct JetRequest {
    struct Wanted {
        QString table;
        QStringList fields;
    };
    QString file;
    std::vector<Wanted> tables;
    // Jet 3 text is decoded from the code page its header names, or this one.
    std::optional<int> codePage;
};

struct JetContents {
    int version = 0;           // 3 or 4
    int codePage = 0;          // the one text was decoded from (Jet 3), as the header says (Jet 4)
    int headerCodePage = 0;    // as the header says
    bool hasPassword = false;  // the header holds a database password
    QStringList userTables;    // every table of the file that is not a system table
    std::vector<JetTable> tables;  // the tables asked for that the file has
    QStringList missing;           // the tables asked for that it lacks
    // What a reader of the converted values should know: the password that is
    // not carried over, each value whose text held a lone surrogate.
    QStringList notes;
};

// Whether two table or field names of a Jet file are the same name: Jet
// ignores letter case in every letter (not only A to Z, as SQLite does).
bool sameName(const QString& a, const QString& b);

// The rows of a table as the reader reads them, one at a time: `table` is the
// table's place in JetContents::tables, `values` its row's values of the
// table's `read` fields, in that order. The values are the sink's to keep
// (it may move them out); they are the reader's again once it returns.
using JetRowSink = std::function<void(size_t table, std::vector<JetValue>& values)>;

// A Jet file opened for reading, its rows read as they are wanted, so that a
// caller holds no more of them than it keeps: the file is read once and its
// header, its catalog and the definitions of the tables asked for are read
// and checked when it opens (a JetError when they are not right); the rows
// are read, and checked as carefully as readJetFile checks them, by
// readRows.
class JetFile {
public:
    explicit JetFile(const JetRequest& request);
    // On a file's bytes; `request.file` only names it in messages.
    JetFile(QByteArray bytes, const JetRequest& request);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    // As readJetFile gives it, but every table's `rows` empty; after
    // readRows, `notes` holds the notes on the values read as well.
    const JetContents& contents() const;
    // Gives every row of the tables asked for to `sink`, table after table in
    // the order asked for. A damaged row ends it in a JetError, which may come
    // after rows given before; an exception of the sink's own passes through.
    // Each call reads the rows afresh.
    void readRows(const JetRowSink& sink);

private:
    struct Impl;
    QString file_;
    std::unique_ptr<Impl> impl_;
};

// Reads the tables asked for from a Jet 3 or Jet 4 file, in this process.
// Every read is checked against the file's bounds and the work is bounded by
// the file's size, so a damaged file ends in a JetError, never a hang or a
// crash.
JetContents readJetFile(const JetRequest& request);

// The same on a file's bytes; `request.file` only names it in messages.
JetContents readJetBytes(const QByteArray& bytes, const JetRequest& request);

}  // namespace stervan::jet

#include <QFile>
#include <QTemporaryFile>
#include <optional>

#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "store/Store.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"
#include "tool/Csv.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "import-csv";

const char kHelp[] = R"help(Usage: stervan-store import-csv STORE FILE [--allow-duplicates]
                                 [--last-line-unterminated]

Adds the models listed in the CSV file FILE (UTF-8, RFC 4180 quoting) to
STORE; FILE "-" reads standard input. The file may be of any size; a pipe
(standard input, a FIFO) is read to its end into a temporary file before the
store is opened, so that a slow producer keeps no other writer waiting.
Its first line is a header, one of:
  group,name,path            the group by position (all digits) or exact name,
                             as for add-model
  group_position,name,path   the group by position only
  group_name,name,path       the group by exact name only
  group_position,group,model_position,model,path
                             what 'stervan-store list --csv' writes: each model
                             goes back to the group at its position, whose
                             name must match; a group's line without models
                             and the rows of no group are left out
Every other line names one model: its group, its name (not empty) and its path
(stored as written; an empty field stores no path). Empty lines are left out.
A model whose group holds a model of that name already (in the store or on an
earlier line; letter case aside, as the store compares names) is refused,
unless --allow-duplicates is given.

The import is one transaction: when any line is wrong, nothing is added, and
the first 20 wrong lines are told with their line numbers, then how many more
there are.

Options:
  --allow-duplicates   add a model even when its group has one of that name
  --last-line-unterminated
                       take a last line that has no line end (by default it
                       is refused: a producer stopped in the middle of a line
                       leaves one)
)help";

const int kMaxToldLines = 20;

// The forms of the file, by their header.
enum class Form { ThreeColumns, Listing };

struct Header {
    Form form = Form::ThreeColumns;
    store::GroupWord how = store::GroupWord::Either;
    qsizetype fieldCount() const { return form == Form::Listing ? 5 : 3; }
    int nameField() const { return form == Form::Listing ? 3 : 1; }
    int pathField() const { return form == Form::Listing ? 4 : 2; }
};

std::optional<Header> headerOf(const QStringList& fields) {
    QStringList header;
    for (const QString& field : fields) header << field.trimmed().toLower();
    const QStringList rest{QStringLiteral("name"), QStringLiteral("path")};
    if (header == QStringList{QStringLiteral("group")} + rest) return Header{};
    if (header == QStringList{QStringLiteral("group_position")} + rest) {
        return Header{Form::ThreeColumns, store::GroupWord::Position};
    }
    if (header == QStringList{QStringLiteral("group_name")} + rest) {
        return Header{Form::ThreeColumns, store::GroupWord::Name};
    }
    if (header == QStringList{QStringLiteral("group_position"), QStringLiteral("group"),
                              QStringLiteral("model_position"), QStringLiteral("model"),
                              QStringLiteral("path")}) {
        return Header{Form::Listing, store::GroupWord::Position};
    }
    return std::nullopt;
}

// ---- Reading: the input, opened as it is (a file, a pipe, standard input). ----

// Opens the CSV input, refusing a folder and what is not there. Returns the
// fault, or empty text.
QString openInput(QFile& input, const QString& csvFile) {
    QString reason;
    if (csvFile == u"-") {
        if (!openStandardInput(input, &reason)) {
            return QStringLiteral("cannot read standard input: %1").arg(reason);
        }
        return {};
    }
    const FileStatus info = fileStatus(csvFile);
    if (!info.exists)
        return QStringLiteral("cannot read %1: the file does not exist").arg(shown(csvFile));
    if (info.isFolder) return QStringLiteral("cannot read %1: it is a folder").arg(shown(csvFile));
    if (!openFile(input, csvFile, QIODevice::ReadOnly, &reason)) {
        return QStringLiteral("cannot read %1: %2").arg(shown(csvFile), reason);
    }
    return {};
}

// What is read from `input` is kept in `spool` as well.
class KeepingReads : public QIODevice {
public:
    KeepingReads(QIODevice& input, QIODevice& spool) : input_(input), spool_(spool) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Empty unless a read could not be kept.
    const QString& keepFault() const { return keepFault_; }

protected:
    qint64 readData(char* data, qint64 size) override {
        const qint64 got = input_.read(data, size);
        if (got < 0) {
            setErrorString(input_.errorString());
            return -1;
        }
        if (got > 0 && spool_.write(data, got) != got) {
            keepFault_ = spool_.errorString();
            setErrorString(keepFault_);
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& input_;
    QIODevice& spool_;
    QString keepFault_;
};

// Reads a pipe (standard input, a FIFO) into `spool` before the store is
// opened, so that a slow producer never holds the store's lock meanwhile: as
// CSV, to its end or to the first fault in its records (where the import's
// own reading of `spool` stops too) or to a first line that is no header, so
// that an endless input that is no CSV ends as soon as it would without the
// spool. A temporary file, so that any
// size fits. Returns the fault, or empty text; `spool` is then at its start.
QString spoolInput(QFile& input, QTemporaryFile& spool, const QString& csvName,
                   bool requireLineEnd) {
    if (!spool.open()) {
        return QStringLiteral("cannot make a temporary file to read %1 into: %2")
            .arg(csvName, spool.errorString());
    }
    KeepingReads tee(input, spool);
    CsvReader reader(tee);
    reader.requireLineEnd(requireLineEnd);
    CsvRecord record;
    // A first line that is no header ends the import (so `yes | ...` ends).
    if (reader.next(record) && headerOf(record.fields)) {
        while (reader.next(record)) {
        }
    }
    const QString cannotKeep = QStringLiteral("cannot keep %1 in the temporary file %2: %3");
    if (!tee.keepFault().isEmpty())
        return cannotKeep.arg(csvName, shown(spool.fileName()), tee.keepFault());
    if (input.error() != QFileDevice::NoError && reader.failed())
        return QStringLiteral("%1 %2").arg(csvName, reader.fault());
    if (!spool.flush() || !spool.seek(0))
        return cannotKeep.arg(csvName, shown(spool.fileName()), spool.errorString());
    return {};
}

// ---- Checking: each line against the store's groups and names. ----

// The line as a model to add, or empty with `fault` set, or empty with
// `fault` empty for a line that is left out (a group's line of a listing
// without models, or a row of no group: `leftOut` counts the latter).
std::optional<store::NewModel> checkLine(const CsvRecord& record, const Header& header,
                                         const std::vector<Value>& groups,
                                         const store::GroupLookup& lookup,
                                         store::ModelAppender& appender, bool refuseDuplicates,
                                         const QString& file, QString& fault, int& leftOut) {
    const bool listing = header.form == Form::Listing;
    const QStringList& fields = record.fields;
    if (fields.size() != header.fieldCount()) {
        fault = QStringLiteral("%1 field(s) where %2 are %3")
                    .arg(fields.size())
                    .arg(listing ? QStringLiteral("group_position,group,model_position,model,path")
                                 : QStringLiteral("group,name,path"))
                    .arg(header.fieldCount());
        return std::nullopt;
    }
    if (listing && fields[2].isEmpty()) {
        const store::GroupChoice line = lookup.choose(fields[0], store::GroupWord::Position);
        const bool groupLine = fields[3].isEmpty() && fields[4].isEmpty() && line.error.isEmpty() &&
                               groups[size_t(line.position)].toText() == fields[1];
        if (!groupLine) ++leftOut;
        return std::nullopt;
    }
    const store::GroupChoice choice = lookup.choose(fields[0], header.how);
    if (!choice.error.isEmpty()) {
        fault = choice.error;
        if (choice.ambiguous) {
            fault += QStringLiteral("; head the column group_position or group_name to say which");
        }
        return std::nullopt;
    }
    const Value& group = groups[size_t(choice.position)];
    if (listing && group.toText() != fields[1]) {
        fault = QStringLiteral("the group at position %1 is \"%2\" in %3, not \"%4\"")
                    .arg(choice.position)
                    .arg(group.toText(), shown(file), fields[1]);
        return std::nullopt;
    }
    const QString& name = fields[header.nameField()];
    if (name.isEmpty()) {
        fault = QStringLiteral("the model name is empty");
        return std::nullopt;
    }
    if (refuseDuplicates && appender.holdsModel(choice.position, name)) {
        fault = QStringLiteral(
                    "group %1 \"%2\" holds a model named \"%3\" already (in the store "
                    "or on an earlier line); give --allow-duplicates to add it all "
                    "the same")
                    .arg(choice.position)
                    .arg(group.toText(), name);
        return std::nullopt;
    }
    const QString& path = fields[header.pathField()];
    return store::NewModel{name, path.isEmpty() ? Value() : Value(path), choice.position};
}

// The wrong lines: the first ones told, the rest counted.
struct Faults {
    QStringList told;
    qint64 more = 0;
    bool any() const { return !told.isEmpty(); }
    void add(const QString& fault) {
        if (told.size() < kMaxToldLines) {
            told << fault;
        } else {
            ++more;
        }
    }
};

// ---- Writing: every line checked, the rows added as they come, all in one
// write transaction that is committed only when no line was wrong. ----

struct Imported {
    qint64 added = 0;
    int leftOut = 0;
};

Imported importRows(Io& io, CsvReader& reader, const Header& header, Database& db,
                    const QString& file, const QString& csvName, bool refuseDuplicates,
                    Faults& faults) {
    Imported imported;
    store::inWriteTransaction(db, [&] {
        // The groups are read inside the transaction, so the positions the
        // lines are checked against are the ones the rows are written with.
        const std::vector<Value> groups = store::readGroupNames(db);
        const store::GroupLookup lookup(groups);
        store::ModelAppender appender(db, refuseDuplicates);
        CsvRecord record;
        while (reader.next(record)) {
            QString fault;
            const std::optional<store::NewModel> model =
                checkLine(record, header, groups, lookup, appender, refuseDuplicates, file, fault,
                          imported.leftOut);
            if (!fault.isEmpty()) {
                faults.add(
                    QStringLiteral("%1 line %2: %3").arg(csvName).arg(record.line).arg(fault));
            } else if (model && !faults.any()) {
                // After a wrong line nothing will be kept: the rest is only checked.
                appender.append(*model);
                ++imported.added;
            }
        }
        if (reader.failed()) faults.add(QStringLiteral("%1 %2").arg(csvName, reader.fault()));
        // Thrown through the transaction, which then undoes every row.
        if (faults.any()) throw Faults(faults);
    });
    Q_UNUSED(io);
    return imported;
}

}  // namespace

int importCsvCommand(const QStringList& words, Io& io) {
    const QString allowDuplicates = QStringLiteral("--allow-duplicates");
    const Arguments args(words, {{allowDuplicates, QStringLiteral("--last-line-unterminated")},
                                 {},
                                 2,
                                 2,
                                 {QStringLiteral("STORE"), QStringLiteral("FILE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString csvFile = args.positional()[1];
    const QString csvName = csvFile == u"-" ? QStringLiteral("standard input") : shown(csvFile);
    const QString nothingAdded = QStringLiteral("nothing was added to %1").arg(shown(file));

    QFile input;
    if (const QString fault = openInput(input, csvFile); !fault.isEmpty()) {
        tellFailure(io, kCommand, fault);
        return kExitFailure;
    }
    QTemporaryFile spool;
    QIODevice* source = &input;
    if (input.isSequential()) {
        const QString fault = spoolInput(input, spool, csvName,
                                         !args.has(QStringLiteral("--last-line-unterminated")));
        if (!fault.isEmpty()) {
            tellFailure(io, kCommand, QStringLiteral("%1; %2").arg(fault, nothingAdded));
            return kExitFailure;
        }
        source = &spool;
    }
    // The header is read before the store is opened: a file that is not CSV
    // of these columns never reaches the store.
    CsvReader reader(*source);
    reader.requireLineEnd(!args.has(QStringLiteral("--last-line-unterminated")));
    CsvRecord first;
    const bool gotFirst = reader.next(first);
    if (reader.failed()) {
        tellFailure(io, kCommand,
                    QStringLiteral("%1 %2; %3").arg(csvName, reader.fault(), nothingAdded));
        return kExitFailure;
    }
    const std::optional<Header> header = gotFirst ? headerOf(first.fields) : std::nullopt;
    if (!header) {
        tellFailure(io, kCommand,
                    QStringLiteral("%1 line %2: the header must be group,name,path (or "
                                   "group_position or group_name for group, or the header of "
                                   "'list --csv'); %3")
                        .arg(csvName)
                        .arg(gotFirst ? first.line : 1)
                        .arg(nothingAdded));
        return kExitFailure;
    }

    store::DatabasePtr db = store::openStore(file);
    Faults faults;
    Imported imported;
    try {
        imported =
            importRows(io, reader, *header, *db, file, csvName, !args.has(allowDuplicates), faults);
    } catch (const Faults&) {
        for (const QString& fault : faults.told) tellFailure(io, kCommand, fault);
        if (faults.more > 0) {
            tellFailure(io, kCommand,
                        QStringLiteral("... and %1 more wrong line(s)").arg(faults.more));
        }
        tellFailure(io, kCommand, nothingAdded);
        return kExitFailure;
    } catch (const Failure& e) {
        tellFailure(io, kCommand, e.message());
        tellFailure(io, kCommand, nothingAdded);
        return kExitFailure;
    }
    store::closeStore(db);
    io.out << QStringLiteral("Added %1 model(s) from %2 to %3")
                  .arg(imported.added)
                  .arg(csvName, shown(file));
    if (imported.leftOut > 0) {
        io.out << QStringLiteral("; %1 row(s) of no group were left out").arg(imported.leftOut);
    }
    io.out << ".\n";
    return kExitOk;
}

}  // namespace stervan::tool

#include <QFile>
#include <QStringDecoder>
#include <optional>
#include <stdexcept>

#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Store.h"
#include "tool/Commands.h"
#include "tool/Csv.h"
#include "tool/StoreAccess.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "import-csv";

const char kHelp[] = R"help(Usage: stervan-store import-csv STORE FILE

Adds the models listed in the CSV file FILE (UTF-8, RFC 4180 quoting) to
STORE. FILE must be a regular file of at most 64 MiB. Its first line is a
header, one of:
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

The import is one transaction: when any line is wrong, nothing is added, and
the first 20 wrong lines are told with their line numbers, then how many more
there are.
)help";

const int kMaxToldLines = 20;
const qint64 kMaxCsvBytes = qint64(64) << 20;

// The forms of the file, by their header.
enum class Form { ThreeColumns, Listing };

struct Header {
    Form form = Form::ThreeColumns;
    GroupWord how = GroupWord::Either;
};

std::optional<Header> readHeader(const QStringList& fields) {
    QStringList header;
    for (const QString& field : fields) header << field.trimmed().toLower();
    const QStringList rest{QStringLiteral("name"), QStringLiteral("path")};
    if (header == QStringList{QStringLiteral("group")} + rest) return Header{};
    if (header == QStringList{QStringLiteral("group_position")} + rest) {
        return Header{Form::ThreeColumns, GroupWord::Position};
    }
    if (header == QStringList{QStringLiteral("group_name")} + rest) {
        return Header{Form::ThreeColumns, GroupWord::Name};
    }
    if (header == QStringList{QStringLiteral("group_position"), QStringLiteral("group"),
                              QStringLiteral("model_position"), QStringLiteral("model"),
                              QStringLiteral("path")}) {
        return Header{Form::Listing, GroupWord::Position};
    }
    return std::nullopt;
}

// Reads the whole file, refusing what is not a regular file of a sensible
// size (a device such as /dev/zero would be read until memory runs out).
// Returns the bytes, or sets `why`.
QByteArray readInput(const QString& csvFile, QString& why) {
    const FileStatus info = fileStatus(csvFile);
    if (!info.exists) {
        why = QStringLiteral("cannot read %1: the file does not exist").arg(shown(csvFile));
        return {};
    }
    if (!info.isFile) {
        why = QStringLiteral("cannot read %1: it is not a regular file").arg(shown(csvFile));
        return {};
    }
    const auto tooLarge = [&] {
        return QStringLiteral("cannot read %1: it is larger than %2 MiB, the most an import "
                              "takes")
            .arg(shown(csvFile))
            .arg(kMaxCsvBytes >> 20);
    };
    if (info.size > kMaxCsvBytes) {
        why = tooLarge();
        return {};
    }
    QFile input;
    QString reason;
    if (!openFile(input, csvFile, QIODevice::ReadOnly, &reason)) {
        why = QStringLiteral("cannot read %1: %2").arg(shown(csvFile), reason);
        return {};
    }
    // At most one byte past the limit, should the file grow meanwhile.
    QByteArray bytes = input.read(kMaxCsvBytes + 1);
    if (input.error() != QFileDevice::NoError) {
        why = QStringLiteral("cannot read %1: %2").arg(shown(csvFile), input.errorString());
        return {};
    }
    if (bytes.size() > kMaxCsvBytes) {
        why = tooLarge();
        return {};
    }
    return bytes;
}

}  // namespace

int importCsvCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {}, 2, 2, {QStringLiteral("STORE"), QStringLiteral("FILE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString csvFile = args.positional()[1];

    // The CSV is read whole before the store is opened: a file that is not CSV
    // never reaches the store.
    QString unreadable;
    const QByteArray bytes = readInput(csvFile, unreadable);
    if (!unreadable.isEmpty()) {
        tellFailure(io, kCommand, unreadable);
        return kExitFailure;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        tellFailure(io, kCommand, QStringLiteral("%1 is not UTF-8 text").arg(shown(csvFile)));
        return kExitFailure;
    }
    const CsvText csv = parseCsv(text);
    if (csv.errorLine > 0) {
        tellFailure(io, kCommand,
                    QStringLiteral("%1 line %2: %3; nothing was added to %4")
                        .arg(shown(csvFile))
                        .arg(csv.errorLine)
                        .arg(csv.error, shown(file)));
        return kExitFailure;
    }
    const std::optional<Header> header =
        csv.records.empty() ? std::nullopt : readHeader(csv.records.front().fields);
    if (!header) {
        const int line = csv.records.empty() ? 1 : csv.records.front().line;
        tellFailure(io, kCommand,
                    QStringLiteral("%1 line %2: the header must be group,name,path (or "
                                   "group_position or group_name for group, or the header of "
                                   "'list --csv'); nothing was added to %3")
                        .arg(shown(csvFile))
                        .arg(line)
                        .arg(shown(file)));
        return kExitFailure;
    }
    const bool listing = header->form == Form::Listing;
    const qsizetype fieldCount = listing ? 5 : 3;
    const int groupField = 0, nameField = listing ? 3 : 1, pathField = listing ? 4 : 2;

    store::DatabasePtr db = store::openStore(file);
    // The groups are read inside the transaction, so the positions the lines
    // are checked against are the ones the rows are written with.
    try {
        Transaction transaction(*db);
        const std::vector<Value> groups = readGroupNames(*db);
        const GroupLookup lookup(groups);
        std::vector<NewModel> models;
        models.reserve(csv.records.size());
        QStringList faults;
        int leftOut = 0;
        for (size_t r = 1; r < csv.records.size(); ++r) {
            const CsvRecord& record = csv.records[r];
            QString fault;
            GroupChoice choice;
            if (record.fields.size() != fieldCount) {
                fault = QStringLiteral("%1 field(s) where %2 are %3")
                            .arg(record.fields.size())
                            .arg(listing ? QStringLiteral(
                                               "group_position,group,model_position,model,path")
                                         : QStringLiteral("group,name,path"))
                            .arg(fieldCount);
            } else if (listing && record.fields[2].isEmpty()) {
                // A group's line without models, or a row of no group.
                const GroupChoice line = lookup.choose(record.fields[0], GroupWord::Position);
                const bool groupLine = record.fields[3].isEmpty() && record.fields[4].isEmpty() &&
                                       line.error.isEmpty() &&
                                       groups[size_t(line.position)].toText() == record.fields[1];
                if (!groupLine) ++leftOut;
                continue;
            } else if (choice = lookup.choose(record.fields[groupField], header->how);
                       !choice.error.isEmpty()) {
                fault = choice.error;
                if (choice.ambiguous) {
                    fault += QStringLiteral(
                        "; head the column group_position or group_name to say which");
                }
            } else if (listing && groups[size_t(choice.position)].toText() != record.fields[1]) {
                fault = QStringLiteral("the group at position %1 is \"%2\" in %3, not \"%4\"")
                            .arg(choice.position)
                            .arg(groups[size_t(choice.position)].toText(), shown(file),
                                 record.fields[1]);
            } else if (record.fields[nameField].isEmpty()) {
                fault = QStringLiteral("the model name is empty");
            }
            if (!fault.isEmpty()) {
                faults << QStringLiteral("%1 line %2: %3")
                              .arg(shown(csvFile))
                              .arg(record.line)
                              .arg(fault);
                continue;
            }
            const QString& path = record.fields[pathField];
            models.push_back(
                {record.fields[nameField], path.isEmpty() ? Value() : Value(path), choice.position});
        }
        if (!faults.isEmpty()) {
            transaction.rollback();
            for (qsizetype i = 0; i < faults.size() && i < kMaxToldLines; ++i) {
                tellFailure(io, kCommand, faults[i]);
            }
            if (faults.size() > kMaxToldLines) {
                tellFailure(io, kCommand,
                            QStringLiteral("... and %1 more wrong line(s)")
                                .arg(faults.size() - kMaxToldLines));
            }
            tellFailure(io, kCommand, QStringLiteral("nothing was added to %1").arg(shown(file)));
            return kExitFailure;
        }
        appendModels(*db, models);
        transaction.commit();
        store::closeStore(db);
        io.out << QStringLiteral("Added %1 model(s) from %2 to %3")
                      .arg(models.size())
                      .arg(shown(csvFile), shown(file));
        if (leftOut > 0) {
            io.out << QStringLiteral("; %1 row(s) of no group were left out").arg(leftOut);
        }
        io.out << ".\n";
        return kExitOk;
    } catch (const Failure& e) {
        // The transaction was rolled back by its guard on the way here (or, should
        // that fail as well, is dropped with the connection).
        tellFailure(io, kCommand, e.message());
        tellFailure(io, kCommand, QStringLiteral("nothing was added to %1").arg(shown(file)));
        return kExitFailure;
    }
}

}  // namespace stervan::tool

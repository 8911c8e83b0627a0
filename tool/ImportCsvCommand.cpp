#include <QFile>
#include <QStringDecoder>
#include <stdexcept>

#include "platform/DbError.h"
#include "store/Store.h"
#include "tool/Commands.h"
#include "tool/Csv.h"
#include "tool/StoreAccess.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "import-csv";

const char kHelp[] = R"help(Usage: stervan-store import-csv STORE FILE

Adds the models listed in the CSV file FILE (UTF-8, RFC 4180 quoting) to
STORE. The first line is the header group,name,path; every other line names
one model: its group (position or exact name, as for add-model), its name
(not empty) and its path (stored as written; an empty field stores no path).
Empty lines are left out.

The import is one transaction: when any line is wrong, every wrong line is
told with its line number and nothing is added.
)help";

const int kMaxToldLines = 20;

}  // namespace

int importCsvCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {}, 2, 2, {QStringLiteral("STORE"), QStringLiteral("FILE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString csvFile = args.positional()[1];

    // The CSV is read whole before the store is opened: a file that is not CSV
    // never reaches the store.
    QFile input(csvFile);
    if (!input.open(QIODevice::ReadOnly)) {
        tellFailure(io, kCommand,
                    QStringLiteral("cannot read %1: %2").arg(shown(csvFile), input.errorString()));
        return kExitFailure;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(input.readAll());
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
    const QStringList expectedHeader{QStringLiteral("group"), QStringLiteral("name"),
                                     QStringLiteral("path")};
    QStringList header;
    if (!csv.records.empty()) {
        for (const QString& field : csv.records.front().fields) header << field.trimmed().toLower();
    }
    if (header != expectedHeader) {
        const int line = csv.records.empty() ? 1 : csv.records.front().line;
        tellFailure(io, kCommand,
                    QStringLiteral("%1 line %2: the header must be group,name,path; nothing was "
                                   "added to %3")
                        .arg(shown(csvFile))
                        .arg(line)
                        .arg(shown(file)));
        return kExitFailure;
    }

    store::DatabasePtr db = store::openStore(file);
    // The groups are read inside the transaction, so the positions the lines
    // are checked against are the ones the rows are written with.
    db->BeginTrans();
    try {
        const std::vector<Value> groups = readGroupNames(*db);
        std::vector<NewModel> models;
        QStringList faults;
        for (size_t r = 1; r < csv.records.size(); ++r) {
            const CsvRecord& record = csv.records[r];
            QString fault;
            GroupChoice choice;
            if (record.fields.size() != 3) {
                fault = QStringLiteral("%1 field(s) where group,name,path are 3")
                            .arg(record.fields.size());
            } else if (choice = chooseGroup(groups, record.fields[0]); !choice.error.isEmpty()) {
                fault = choice.error;
            } else if (record.fields[1].isEmpty()) {
                fault = QStringLiteral("the model name is empty");
            }
            if (!fault.isEmpty()) {
                faults << QStringLiteral("%1 line %2: %3")
                              .arg(shown(csvFile))
                              .arg(record.line)
                              .arg(fault);
                continue;
            }
            const QString& path = record.fields[2];
            models.push_back(
                {record.fields[1], path.isEmpty() ? Value() : Value(path), choice.position});
        }
        if (!faults.isEmpty()) {
            db->Rollback();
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
        db->CommitTrans();
        store::closeStore(db);
        io.out << QStringLiteral("Added %1 model(s) from %2 to %3.\n")
                      .arg(models.size())
                      .arg(shown(csvFile), shown(file));
        return kExitOk;
    } catch (const std::runtime_error& e) {
        // A transaction not committed is dropped with the connection, should
        // the rollback fail as well.
        try {
            if (db->inTransaction()) db->Rollback();
        } catch (const DbError&) {
        }
        tellFailure(io, kCommand, QString::fromStdString(e.what()));
        tellFailure(io, kCommand, QStringLiteral("nothing was added to %1").arg(shown(file)));
        return kExitFailure;
    }
}

}  // namespace stervan::tool

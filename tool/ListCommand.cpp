/*
 * Prints the groups and models of one store as a table, CSV or JSON. listCommand settles the
 * arguments and the output form before it opens the store, then hands the open database to one of
 * the three writers. Each writer receives its rows from store::walkStoreListing and adds them to
 * an OutputPieces. CSV and table share textFields, while JSON builds its own objects so that nulls
 * and numbers keep their kind.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/DBEngine.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"
#include "tool/Csv.h"
#include "tool/Output.h"
#include "tool/TextTable.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "list";

const char kHelp[] = R"help(Usage: stervan-store list STORE [--csv | --json]

Lists every group of STORE in group-position order, each with its models in
model-position order, exactly as the editor's lists show them: group position,
group name, model position, model name, path. A group without models takes
one line with no model. Rows whose District names no group (the editor never
shows them) follow at the end, marked "(no group)", their District in the
group-position column.

Options:
  --csv    CSV with the header group_position,group,model_position,model,path
  --json   a JSON array of objects with the keys group_position, group,
           model_position, model, path and in_group; a Null value is null,
           a number is a number, anything else text as the editor shows it;
           in_group is false for the rows of no group
Without an option the listing is a table; Nulls show as empty text.
)help";

// The listing's fields as text, as the table and the CSV show them.
QStringList textFields(const store::ListedLine& line) {
    // Position 0 is a real group, so only a negative number stands for a row of no group. With
    // groupPosition -1 and District 7 the first two fields are "7" and kNoGroup.
    const bool inGroup = line.groupPosition >= 0;
    // The order here must stay that of the CSV header and of the table's column titles, which are
    // written out separately.
    return {inGroup ? QString::number(line.groupPosition) : line.district.toText(),
            inGroup ? line.group.toText() : QString::fromLatin1(kNoGroup),
            line.modelPosition >= 0 ? QString::number(line.modelPosition) : QString(),
            line.name.toText(), line.path.toText()};
}

void writeCsv(Io& io, Database& db) {
    OutputPieces out(io);
    // Written before the walk, so a store without rows still gives the header.
    out.text() = QStringLiteral("group_position,group,model_position,model,path\n");
    store::walkStoreListing(db, [&](const store::ListedLine& line) {
        out.text() += csvLine(textFields(line));
        out.text() += u'\n';
        out.maybeWrite();
    });
}

// The array QJsonDocument would write, an object at a time.
void writeJson(Io& io, Database& db) {
    OutputPieces out(io);
    out.text() = QStringLiteral("[\n");
    bool first = true;
    store::walkStoreListing(db, [&](const store::ListedLine& line) {
        const bool inGroup = line.groupPosition >= 0;
        QJsonObject object;
        object.insert(QStringLiteral("group_position"),
                      jsonOf(inGroup ? Value(line.groupPosition) : line.district));
        object.insert(QStringLiteral("group"), jsonOf(line.group));
        // A group without models gets a null here, where the text forms leave the field empty.
        object.insert(QStringLiteral("model_position"),
                      jsonOf(line.modelPosition >= 0 ? Value(line.modelPosition) : Value()));
        object.insert(QStringLiteral("model"), jsonOf(line.name));
        object.insert(QStringLiteral("path"), jsonOf(line.path));
        object.insert(QStringLiteral("in_group"), inGroup);
        QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        text.chop(1);  // its line break
        // The comma goes before each object except the first, so none trails after the last.
        if (!first) out.text() += QStringLiteral(",\n");
        first = false;
        out.text() += QStringLiteral("    ");
        // Shifts the object's later lines under its first. A line break inside a value is already
        // escaped by JSON, so only layout breaks are touched.
        out.text() += text.replace(u'\n', QStringLiteral("\n    "));
        out.maybeWrite();
    });
    // The last object ends without a line break, so one is added before the bracket. Without rows
    // the output is "[", a line break and "]".
    out.text() += first ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
}

// Two passes in one state of the store: the columns' widths, then the lines.
void writeTable(Io& io, Database& db) {
    TextTable table({QStringLiteral("GROUP#"), QStringLiteral("GROUP"), QStringLiteral("MODEL#"),
                     QStringLiteral("MODEL"), QStringLiteral("PATH")});
    // Both walks must see the same rows: one changed in between could be wider than the column
    // measured for it.
    store::inReadTransaction(db, [&] {
        store::walkStoreListing(
            db, [&](const store::ListedLine& line) { table.measure(textFields(line)); });
        OutputPieces out(io);
        out.text() = table.headerLine();
        store::walkStoreListing(db, [&](const store::ListedLine& line) {
            out.text() += table.line(textFields(line));
            out.maybeWrite();
        });
    });
}

}  // namespace

int listCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {outputFormFlags(), {}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    // An empty result ends the command before the store is opened.
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;

    // Read-only: listing never writes, and works on a store that is
    // write-protected. Each line is written as it is read, so memory does not
    // grow with the store.
    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(args.positional()[0], false, true, QString());
    switch (*form) {
        case OutputForm::Csv:
            writeCsv(io, *db);
            break;
        case OutputForm::Json:
            writeJson(io, *db);
            break;
        case OutputForm::Table:
            writeTable(io, *db);
            break;
    }
    // An exception from a writer skips this call, and the unique_ptr then destroys the database.
    db->Close();
    return kExitOk;
}

}  // namespace stervan::tool

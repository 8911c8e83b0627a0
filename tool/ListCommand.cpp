#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/DBEngine.h"
#include "tool/Commands.h"
#include "tool/Csv.h"
#include "tool/Output.h"
#include "store/StoreAccess.h"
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

// One line of the listing, whatever its form.
struct Line {
    Value groupPosition;
    Value group;
    Value modelPosition;  // Null: a group without models, or a row of no group
    Value model;
    Value path;
    bool inGroup = true;
};

std::vector<Line> linesOf(const store::StoreListing& listing) {
    std::vector<Line> lines;
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const store::ListedGroup& group = listing.groups[g];
        if (group.models.empty()) {
            lines.push_back({Value(qint64(g)), group.name, {}, {}, {}, true});
        }
        for (size_t m = 0; m < group.models.size(); ++m) {
            lines.push_back({Value(qint64(g)), group.name, Value(qint64(m)), group.models[m].name,
                             group.models[m].path, true});
        }
    }
    for (const store::StrayModel& row : listing.stray) {
        lines.push_back({row.district, {}, {}, row.name, row.path, false});
    }
    return lines;
}

QStringList textFields(const Line& line) {
    return {line.groupPosition.toText(),
            line.inGroup ? line.group.toText() : QString::fromLatin1(kNoGroup),
            line.modelPosition.toText(), line.model.toText(), line.path.toText()};
}

// The CSV form, written as the listing is walked: the same lines as the
// table's, without a copy of every line in between (a big store's listing is
// long).
void writeCsv(Io& io, const store::StoreListing& listing) {
    QString text = QStringLiteral("group_position,group,model_position,model,path\n");
    const auto line = [&text](const QString& groupPosition, const QString& group,
                              const QString& modelPosition, const Value& model,
                              const Value& path) {
        text += groupPosition;
        text += u',';
        appendCsvField(text, group);
        text += u',';
        text += modelPosition;
        text += u',';
        appendCsvField(text, model.toText());
        text += u',';
        appendCsvField(text, path.toText());
        text += u'\n';
    };
    const auto flushSome = [&] {
        if (text.size() < 32768) return;
        io.out << text;
        text.clear();
    };
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const store::ListedGroup& group = listing.groups[g];
        const QString position = QString::number(g);
        const QString name = group.name.toText();
        if (group.models.empty()) line(position, name, QString(), Value(), Value());
        for (size_t m = 0; m < group.models.size(); ++m) {
            line(position, name, QString::number(m), group.models[m].name, group.models[m].path);
            flushSome();
        }
        flushSome();
    }
    for (const store::StrayModel& row : listing.stray) {
        line(row.district.toText(), QString::fromLatin1(kNoGroup), QString(), row.name, row.path);
        flushSome();
    }
    io.out << text;
}

}  // namespace

int listCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words,
        {{QStringLiteral("--csv"), QStringLiteral("--json")}, {}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const bool csv = args.has(QStringLiteral("--csv"));
    const bool json = args.has(QStringLiteral("--json"));
    if (csv && json) {
        return usageFault(io, kCommand, QStringLiteral("give --csv or --json, not both"));
    }

    // Read-only: listing never writes, and works on a store that is write-protected.
    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(args.positional()[0], false, true, QString());
    const store::StoreListing listing = store::readStoreListing(*db);
    db->Close();
    if (csv) {
        writeCsv(io, listing);
        return kExitOk;
    }
    const std::vector<Line> lines = linesOf(listing);

    if (json) {
        QJsonArray array;
        for (const Line& line : lines) {
            QJsonObject object;
            object.insert(QStringLiteral("group_position"), jsonOf(line.groupPosition));
            object.insert(QStringLiteral("group"), jsonOf(line.group));
            object.insert(QStringLiteral("model_position"), jsonOf(line.modelPosition));
            object.insert(QStringLiteral("model"), jsonOf(line.model));
            object.insert(QStringLiteral("path"), jsonOf(line.path));
            object.insert(QStringLiteral("in_group"), line.inGroup);
            array.append(object);
        }
        io.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return kExitOk;
    }

    const QStringList header{QStringLiteral("GROUP#"), QStringLiteral("GROUP"),
                             QStringLiteral("MODEL#"), QStringLiteral("MODEL"),
                             QStringLiteral("PATH")};
    std::vector<QStringList> rows;
    rows.reserve(lines.size());
    for (const Line& line : lines) rows.push_back(textFields(line));
    io.out << alignedTable(header, rows);
    return kExitOk;
}

}  // namespace stervan::tool

#include <QDir>

#include "platform/DBEngine.h"
#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"
#include "tool/Output.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "check";

const char kHelp[] = R"help(Usage: stervan-store check STORE [--base FOLDER] [--csv | --json]

Tells, for every model of STORE that has a path, whether the path names an
ordinary file, by the editor's own rule: spaces at both ends are left out, a
relative path is read against the base folder, "*" and "?" in the last part
match as wildcards, and folders, hidden files and special files name no file,
nor does a path of spaces only or one that ends in a separator.
The rows of no group are checked too.

Prints the models whose path names no file (group, model, the path as stored
and where it was looked for), then the line "N of M paths name no file".
Exit status 1 when any path names no file, 0 when all do.

Options:
  --csv           the models whose path names no file as CSV, with the header
                  group_position,group,model_position,model,path,looked_for,
                  unreadable (what the system would not let be read, if
                  that is why); no summary line
  --json          the same as a JSON array of objects; null for a Null value
  --base FOLDER   the folder relative paths are read against; by default the
                  parent of the folder that holds STORE, as in the editor
)help";

}  // namespace

int checkCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words, {outputFormFlags(), {QStringLiteral("--base")}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const QString file = args.positional()[0];

    const std::optional<QString> base = baseFolderOf(io, kCommand, args, file);
    if (!base) return kExitFailure;

    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(file, false, true, QString());
    const store::StoreListing listing = store::readStoreListing(*db);
    db->Close();

    int checked = 0;
    std::vector<std::vector<Value>> missing;
    // Each folder is read once however many patterns are looked up in it.
    FileLookupCache lookups;
    const auto check = [&](const Value& groupPosition, const Value& group,
                           const Value& modelPosition, const Value& model, const Value& path) {
        if (path.isNull() || path.toText().isEmpty()) return;
        ++checked;
        const store::PathLookup found = store::lookUpStoredPath(path, *base, lookups);
        if (found.namesFile) return;
        missing.push_back({groupPosition, group, modelPosition, model, path,
                           Value(shown(found.lookedFor)),
                           found.why.isEmpty() ? Value() : Value(found.why)});
    };
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const store::ListedGroup& group = listing.groups[g];
        for (size_t m = 0; m < group.models.size(); ++m) {
            check(Value(qint64(g)), group.name, Value(qint64(m)), group.models[m].name,
                  group.models[m].path);
        }
    }
    for (const store::StrayModel& row : listing.stray) {
        check(row.district, Value(kNoGroup), Value(), row.name, row.path);
    }

    if (*form == OutputForm::Table) {
        // What the system would not let the lookup read is said beside the
        // path, not taken for a missing file.
        for (std::vector<Value>& row : missing) {
            if (!row[6].isNull())
                row[5] = Value(QStringLiteral("%1 (%2)").arg(row[5].toText(), row[6].toText()));
            row.pop_back();
        }
        if (!missing.empty()) {
            writeRecords(io, *form,
                         {{"", "GROUP#"},
                          {"", "GROUP"},
                          {"", "MODEL#"},
                          {"", "MODEL"},
                          {"", "PATH"},
                          {"", "LOOKED FOR"}},
                         missing);
        }
        io.out << QStringLiteral("%1 of %2 paths name no file\n").arg(missing.size()).arg(checked);
    } else {
        writeRecords(io, *form,
                     {{"group_position", ""},
                      {"group", ""},
                      {"model_position", ""},
                      {"model", ""},
                      {"path", ""},
                      {"looked_for", ""},
                      {"unreadable", ""}},
                     missing);
    }
    return missing.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

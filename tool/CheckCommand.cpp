#include <QDir>

#include "platform/DBEngine.h"
#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "tool/Commands.h"
#include "store/StoreAccess.h"
#include "tool/TextTable.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "check";

const char kHelp[] = R"help(Usage: stervan-store check STORE [--base FOLDER]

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
  --base FOLDER   the folder relative paths are read against; by default the
                  parent of the folder that holds STORE, as in the editor
)help";

}  // namespace

int checkCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {QStringLiteral("--base")}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];

    const std::optional<QString> base = baseFolderOf(io, kCommand, args, file);
    if (!base) return kExitFailure;

    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(file, false, true, QString());
    const store::StoreListing listing = store::readStoreListing(*db);
    db->Close();

    int checked = 0;
    std::vector<QStringList> missing;
    // Each folder is read once however many patterns are looked up in it.
    FileLookupCache lookups;
    const auto check = [&](const QString& groupPosition, const QString& group,
                           const QString& modelPosition, const Value& model, const Value& path) {
        if (path.isNull() || path.toText().isEmpty()) return;
        ++checked;
        const store::PathLookup found = store::lookUpStoredPath(path, *base, lookups);
        if (found.namesFile) return;
        // A folder or file the system would not let the lookup read is said,
        // not taken for a missing file.
        missing.push_back({groupPosition, group, modelPosition, model.toText(), path.toText(),
                           found.why.isEmpty()
                               ? shown(found.lookedFor)
                               : QStringLiteral("%1 (%2)").arg(shown(found.lookedFor), found.why)});
    };
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const store::ListedGroup& group = listing.groups[g];
        for (size_t m = 0; m < group.models.size(); ++m) {
            check(QString::number(g), group.name.toText(), QString::number(m), group.models[m].name,
                  group.models[m].path);
        }
    }
    for (const store::StrayModel& row : listing.stray) {
        check(row.district.toText(), QString::fromLatin1(kNoGroup), QString(), row.name, row.path);
    }

    if (!missing.empty()) {
        io.out << alignedTable(
            {QStringLiteral("GROUP#"), QStringLiteral("GROUP"), QStringLiteral("MODEL#"),
             QStringLiteral("MODEL"), QStringLiteral("PATH"), QStringLiteral("LOOKED FOR")},
            missing);
    }
    io.out << QStringLiteral("%1 of %2 paths name no file\n").arg(missing.size()).arg(checked);
    return missing.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

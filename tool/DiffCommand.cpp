#include <QDir>

#include "platform/DBEngine.h"
#include "store/StoreDiff.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"
#include "tool/Output.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "diff";

const char kHelp[] = R"help(Usage: stervan-store diff APP_FOLDER [--csv | --json]

Lists every model added, removed or changed (its name, path or group) in the
application folder's store, Stervan.mdb, since the last close, when the editor
copied it over Default/Default.mdb. The two files' rows are matched by their
rowid (the default copy is a byte copy of the store, so a row keeps its rowid
in both), and shown by group and name, with the old and the new path. The
rows of no group are shown as "(no group)".
Exit status 1 when something changed, 0 when nothing did.

Options:
  --csv    CSV with the header change,group_position,group,model,old_path,new_path
  --json   a JSON array of objects with those keys; a Null value is null
)help";

// A model's group as the tool shows it, and its position: a row of no group
// shows its District and "(no group)".
std::vector<Value> groupCells(const store::ModelState& state) {
    if (state.groupPosition < 0) return {state.district, Value(kNoGroup)};
    return {Value(state.groupPosition), state.group};
}

}  // namespace

int diffCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {outputFormFlags(), {}, 1, 1, {QStringLiteral("APP_FOLDER")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const QString folder = QDir::toNativeSeparators(args.positional()[0]);

    // Both only read.
    const std::unique_ptr<Database> defaultCopy =
        DBEngine::instance().OpenDatabase(store::defaultCopyFile(folder), false, true, QString());
    const std::unique_ptr<Database> storeDb =
        DBEngine::instance().OpenDatabase(store::storeFile(folder), false, true, QString());
    const std::vector<store::ModelChange> changes = store::diffStores(*defaultCopy, *storeDb);
    storeDb->Close();
    defaultCopy->Close();

    std::vector<std::vector<Value>> records;
    for (const store::ModelChange& change : changes) {
        const bool removed = change.kind == store::ModelChange::Kind::Removed;
        const bool added = change.kind == store::ModelChange::Kind::Added;
        const store::ModelState& shown = removed ? change.before : change.after;
        std::vector<Value> record{Value(removed ? "removed" : added ? "added" : "changed")};
        for (Value& cell : groupCells(shown)) record.push_back(std::move(cell));
        record.push_back(shown.name);
        record.push_back(added ? Value() : change.before.path);
        record.push_back(removed ? Value() : change.after.path);
        records.push_back(std::move(record));
    }
    if (*form != OutputForm::Table || !records.empty()) {
        writeRecords(io, *form,
                     {{"change", "CHANGE"},
                      {"group_position", "GROUP#"},
                      {"group", "GROUP"},
                      {"model", "MODEL"},
                      {"old_path", "OLD PATH"},
                      {"new_path", "NEW PATH"}},
                     records);
    }
    if (*form == OutputForm::Table) {
        io.out << QStringLiteral("%1 model(s) changed since the last close\n").arg(records.size());
    }
    return records.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

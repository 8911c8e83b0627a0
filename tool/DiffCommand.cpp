/*
 * Compares the two databases that suiteFilesOf finds for one argument, the default copy and the
 * store, and prints what differs. Both are opened read-only, diffStores fills one StoreChanges
 * from them, and both are closed before anything is printed. Each change becomes a row of nine
 * cells, groups first and then models. The table form folds old group and model names into the
 * current cells and drops the last three; CSV and JSON keep them apart. The exit status depends on
 * whether there is any row.
 */
#include "platform/DBEngine.h"
#include "store/StoreDiff.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"
#include "tool/Output.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "diff";

const char kHelp[] = R"help(Usage: stervan-store diff APP_FOLDER|STORE [--csv | --json]

Lists every group and every model added, removed or changed (a model's name,
path or group) in the application folder's store, Stervan.mdb, since the
last close, when the editor copied it over Default/Default.mdb. STORE may be
given in place of its folder. Groups are matched by position (a renamed group
keeps its place). A row of the store is the default copy's row when both have
the same rowid and Index and the row kept its name or its group (a renamed or
a moved model); any other row is a model removed and one added, so a new
model that took a removed one's rowid is shown as what it is. Models are
shown by group and name, with the old and the new path and, for a renamed or
moved one, its old group and name. The rows of no group are shown as
"(no group)". A default copy none of whose groups is the store's group at its
position is another suite's, and refused.
Exit status 1 when something changed, 0 when nothing did.

Options:
  --csv    CSV with the header change,group_position,group,model,old_path,
           new_path,old_group_position,old_group,old_model (change: added,
           removed, changed, group added, group removed, group renamed)
  --json   a JSON array of objects with those keys; a Null value is null
)help";

// A model's group as the tool shows it, and its position: a row of no group
// shows its District and "(no group)".
std::vector<Value> groupCells(const store::ModelState& state) {
    // A negative position marks a row of no group; its District then fills the position cell.
    if (state.groupPosition < 0) return {state.district, Value(kNoGroup)};
    return {Value(state.groupPosition), state.group};
}

// The table's form of a cell that changed: "new (was old)".
Value withOld(const Value& now, const Value& old) {
    // Equal values stay plain: a model moved between two groups of the same name gets no "(was
    // ...)" in its group cell.
    if (now == old) return now;
    return Value(QStringLiteral("%1 (was %2)").arg(now.toText(), old.toText()));
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; Renamed leaves it for the return at the end.
const char* groupChangeWord(store::GroupChange::Kind kind) {
    switch (kind) {
        case store::GroupChange::Kind::Added:
            return "group added";
        case store::GroupChange::Kind::Removed:
            return "group removed";
        case store::GroupChange::Kind::Renamed:
            break;
    }
    return "group renamed";
}

}  // namespace

int diffCommand(const QStringList& words, Io& io) {
    const Arguments args(words,
                         {outputFormFlags(), {}, 1, 1, {QStringLiteral("APP_FOLDER|STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const SuiteFiles files = suiteFilesOf(args.positional()[0]);

    // Both only read.
    const std::unique_ptr<Database> defaultCopy =
        DBEngine::instance().OpenDatabase(files.defaultCopy, false, true, QString());
    const std::unique_ptr<Database> storeDb =
        DBEngine::instance().OpenDatabase(files.store, false, true, QString());
    // Filled by reference inside the callback, so the result outlives runEdit and is read after
    // both databases are closed.
    store::StoreChanges changes;
    const int refused =
        runEdit(io, kCommand, [&] { changes = store::diffStores(*defaultCopy, *storeDb); });
    // Closed before the status is looked at, so a refused comparison closes them too.
    storeDb->Close();
    defaultCopy->Close();
    if (refused != kExitOk) return refused;

    const bool table = *form == OutputForm::Table;
    std::vector<std::vector<Value>> records;
    for (const store::GroupChange& change : changes.groups) {
        const bool removed = change.kind == store::GroupChange::Kind::Removed;
        const bool renamed = change.kind == store::GroupChange::Kind::Renamed;
        const Value position(change.position);
        // A removed group has a name only on the before side.
        Value name = removed ? change.before : change.after;
        if (table && renamed) name = withOld(change.after, change.before);
        // The cells follow the order of the columns below. Group 3 renamed from A to B gives
        // "group renamed", 3, B, three empty cells, 3, A and an empty cell; the table shows "B
        // (was A)". The old position repeats the new one because groups are matched by position.
        records.push_back({Value(groupChangeWord(change.kind)), position, name, Value(), Value(),
                           Value(), renamed ? position : Value(), renamed ? change.before : Value(),
                           Value()});
    }
    for (const store::ModelChange& change : changes.models) {
        const bool removed = change.kind == store::ModelChange::Kind::Removed;
        const bool added = change.kind == store::ModelChange::Kind::Added;
        // A removed model is shown as it was, any other as it is now.
        const store::ModelState& shown = removed ? change.before : change.after;
        std::vector<Value> record{Value(removed ? "removed" : added ? "added" : "changed")};
        std::vector<Value> group = groupCells(shown);
        std::vector<Value> oldGroup = groupCells(change.before);
        // Position and name are compared together, so a difference in either counts as a move.
        // Added and removed models are ruled out first, having only one side to show.
        const bool moved = !added && !removed && !(group == oldGroup);
        const bool renamed = !added && !removed && !(change.before.name == change.after.name);
        // Only the name cell tells the old value; the position cell keeps the new number.
        if (table && moved) group[1] = withOld(group[1], oldGroup[1]);
        record.push_back(group[0]);
        record.push_back(group[1]);
        record.push_back(table && renamed ? withOld(shown.name, change.before.name) : shown.name);
        // Both paths are filled for a changed model, even when they are equal.
        record.push_back(added ? Value() : change.before.path);
        record.push_back(removed ? Value() : change.after.path);
        record.push_back(moved ? oldGroup[0] : Value());
        record.push_back(moved ? oldGroup[1] : Value());
        record.push_back(renamed ? change.before.name : Value());
        records.push_back(std::move(record));
    }
    // This six and the one for the columns below must stay the same, or cells and headings no
    // longer line up.
    if (table) {
        // The old group and name are in the cells already.
        for (std::vector<Value>& record : records) record.resize(6);
    }
    // CSV and JSON are written even without rows, so a program reading them still gets a valid
    // empty result.
    if (!table || !records.empty()) {
        // The last three have no table heading because the table cuts them off.
        std::vector<Column> columns{{"change", "CHANGE"},       {"group_position", "GROUP#"},
                                    {"group", "GROUP"},         {"model", "MODEL"},
                                    {"old_path", "OLD PATH"},   {"new_path", "NEW PATH"},
                                    {"old_group_position", ""}, {"old_group", ""},
                                    {"old_model", ""}};
        if (table) columns.resize(6);
        writeRecords(io, *form, columns, records);
    }
    // Kept out of CSV and JSON, where a sentence would break the parsing.
    if (table) {
        io.out << QStringLiteral("%1 model(s) and %2 group(s) changed since the last close\n")
                      .arg(changes.models.size())
                      .arg(changes.groups.size());
    }
    // Each change made exactly one row, so no rows means no change.
    return records.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

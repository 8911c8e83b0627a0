/*
 * Brings a model's path, or a whole removed model, back from the suite's default copy into its
 * store. The copy is opened for reading and the store for editing, and store::revertPath works on
 * both within one runEdit. Both are closed before the outcome is reported, as a sentence in the
 * table form or as one record in CSV or JSON.
 */
#include "platform/DBEngine.h"
#include "store/Store.h"
#include "store/StoreDiff.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"
#include "tool/Output.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "revert";

// STERVAN_POSITION_HELP must expand to a string literal, because the compiler joins it with the
// raw strings on either side.
const char kHelp[] =
    R"help(Usage: stervan-store revert APP_FOLDER|STORE GROUP MODEL [--csv | --json]
                             [--position N] [--by-position | --by-name]

Takes the path the model MODEL of a group had at the last close back into the
application folder's store (STORE may be given in place of its folder): the
path of the same row in Default/Default.mdb (paired as diff pairs rows) is
written into Stervan.mdb. GROUP and MODEL are read as for set-path. A model
removed since the last close is added again as it was. A model added since
the last close has no path to go back to and is refused, and so is a default
copy that is another suite's.

Options:
  --csv           what was written as CSV: group_position,group,model,old_path,new_path
  --json          the same as a JSON array of one object
)help" STERVAN_POSITION_HELP R"help(  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int revertCommand(const QStringList& words, Io& io) {
    const ModelCommand command(io, kCommand, kHelp, words,
                               {outputFormFlags(), {}, {}, QStringLiteral("APP_FOLDER|STORE")});
    if (command.done) return *command.done;
    const Arguments& args = command.args;
    // Giving both --csv and --json is refused here, before a database is opened, so a fault in the
    // output options cannot follow a change already made.
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const SuiteFiles files = suiteFilesOf(command.store());

    const std::unique_ptr<Database> defaultCopy =
        DBEngine::instance().OpenDatabase(files.defaultCopy, false, true, QString());
    store::DatabasePtr storeDb = store::openStore(files.store);
    store::Reverted reverted;
    const int status = runEdit(io, kCommand, [&] {
        reverted = store::revertPath(*storeDb, *defaultCopy, command.address);
    });
    store::closeStore(storeDb);
    defaultCopy->Close();
    if (status != kExitOk) return status;

    // Here path is the one the model had before the revert; the one now in the store is
    // restoredPath.
    const store::EditedModel& model = reverted.model;
    // A model added again had no row to replace, so this message has no \"was\" line. The CSV and
    // JSON forms do not branch on it and give the same five fields in both cases.
    if (*form == OutputForm::Table && reverted.addedAgain) {
        io.out << QStringLiteral(
                      "Took \"%1\" back into group %2 \"%3\" from %4, with its path: %5\n")
                      .arg(model.name.toText())
                      .arg(model.groupPosition)
                      .arg(model.group.toText(), shown(files.defaultCopy),
                           reverted.restoredPath.toText());
        return kExitOk;
    }
    if (*form == OutputForm::Table) {
        io.out << QStringLiteral(
                      "Took the path of \"%1\" in group %2 \"%3\" back from %4.\n"
                      "  was: %5\n  now: %6\n")
                      .arg(model.name.toText())
                      .arg(model.groupPosition)
                      .arg(model.group.toText(), shown(files.defaultCopy), model.path.toText(),
                           reverted.restoredPath.toText());
        return kExitOk;
    }
    // The captions are empty because the table form has returned by now and the other two forms
    // use the keys. The values must keep the order of the keys, and the position is passed as an
    // integer, so JSON shows it as a number.
    writeRecords(
        io, *form,
        {{"group_position", ""}, {"group", ""}, {"model", ""}, {"old_path", ""}, {"new_path", ""}},
        {{Value(qint64(model.groupPosition)), model.group, model.name, model.path,
          reverted.restoredPath}});
    return kExitOk;
}

}  // namespace stervan::tool

/*
 * Removes one model from a group and tells what was taken out. ModelCommand reads the words and
 * runs the edit; the callback's result is used only once the status is kExitOk.
 */
#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "remove-model";

const char kHelp[] = R"help(Usage: stervan-store remove-model STORE GROUP MODEL [--position N]
                                   [--by-position | --by-name]

Removes the model MODEL, and its path, from a group of STORE. GROUP is read as
for add-model.

Options:
)help" STERVAN_POSITION_HELP R"help(  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int removeModelCommand(const QStringList& words, Io& io) {
    const ModelCommand command(io, kCommand, kHelp, words, {});
    // Set when the words already settled the run, by help or a fault; the address must not be used
    // then.
    if (command.done) return *command.done;

    store::EditedModel edited;
    const int status =
        command.edit([&](Database& db) { edited = store::removeModel(db, command.address); });
    if (status != kExitOk) return status;
    const QString& file = command.store();
    // Name, path and group come from the removal's result, not from the typed words. A Null path
    // reads \"none\".
    io.out << QStringLiteral("Removed \"%1\" (path: %2) from group %3 \"%4\" in %5.\n")
                  .arg(edited.name.toText(),
                       edited.path.isNull() ? QStringLiteral("none") : edited.path.toText())
                  .arg(edited.groupPosition)
                  .arg(edited.group.toText(), shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

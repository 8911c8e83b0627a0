/*
 * Renames one model within its group. ModelCommand reads the shared words and runs the edit, while
 * the new name is checked here beforehand, so a refused name never reaches store::renameModel.
 */
#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "rename-model";

const char kHelp[] =
    R"help(Usage: stervan-store rename-model STORE GROUP MODEL NEW_NAME [--position N]
                                   [--by-position | --by-name]

Renames the model MODEL of a group of STORE to NEW_NAME (not empty, and no
other model of the group named so, letter case aside as the store compares
names). GROUP is read as for add-model. Its path stays as it is.

Options:
)help" STERVAN_POSITION_HELP R"help(  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int renameModelCommand(const QStringList& words, Io& io) {
    const ModelCommand command(io, kCommand, kHelp, words, {{}, {}, {QStringLiteral("NEW_NAME")}});
    if (command.done) return *command.done;
    const QString& file = command.store();
    const std::optional<QString> given =
        nameWordOf(io, kCommand, QStringLiteral("NEW_NAME"), command.after(0));
    if (!given) return kExitFailure;
    const QString& newName = *given;

    store::EditedModel edited;
    const int status = command.edit(
        [&](Database& db) { edited = store::renameModel(db, command.address, newName); });
    if (status != kExitOk) return status;
    // The result carries the name the model had before the edit, which is why the new one is taken
    // from newName.
    io.out << QStringLiteral("Renamed \"%1\" in group %2 \"%3\" to \"%4\" in %5.\n")
                  .arg(edited.name.toText())
                  .arg(edited.groupPosition)
                  .arg(edited.group.toText(), newName, shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

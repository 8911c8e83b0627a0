/*
 * Renames a group, found by its position or name, and reports the position it was found at. It
 * handles its own arguments and store instead of using ModelCommand, since no MODEL word is
 * involved. The new name is checked before the store is opened.
 */
#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "rename-group";

const char kHelp[] = R"help(Usage: stervan-store rename-group STORE GROUP NEW_NAME
                                   [--by-position | --by-name]

Renames a group of STORE to NEW_NAME, read as add-group reads a name (spaces
at both ends left out; not empty, no control character, not another group's
name). GROUP is read as for add-model. The group keeps its position and its models.

Options:
  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int renameGroupCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words, {groupWordFlags(),
                {},
                3,
                3,
                {QStringLiteral("STORE"), QStringLiteral("GROUP"), QStringLiteral("NEW_NAME")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<store::GroupWord> how = groupWordOf(io, kCommand, args);
    if (!how) return kExitFailure;
    const QString file = args.positional()[0];
    const std::optional<QString> given =
        groupNameWordOf(io, kCommand, QStringLiteral("NEW_NAME"), args.positional()[2]);
    if (!given) return kExitFailure;
    const QString& newName = *given;

    store::DatabasePtr db = store::openStore(file);
    qint16 position = -1;
    const int status = runEdit(io, kCommand, [&] {
        position = store::renameGroup(*db, args.positional()[1], *how, newName);
    });
    // The store is closed before the status is looked at, so an edit that ended with a failure
    // status closes it too.
    store::closeStore(db);
    if (status != kExitOk) return status;
    // The position goes in first and both texts in one arg call, so a new name such as \"A%3\" is
    // printed as it stands.
    io.out << QStringLiteral("Renamed the group at position %1 to \"%2\" in %3.\n")
                  .arg(position)
                  .arg(newName, shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

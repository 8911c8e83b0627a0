/*
 * Adds one group to a store. The words are checked and the name is accepted before the store is
 * opened, so a refused name never touches the file; the insertion then runs inside runEdit, which
 * turns its outcome into an exit status.
 */
#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "add-group";

const char kHelp[] = R"help(Usage: stervan-store add-group STORE NAME

Adds the group NAME to STORE after the last one: it takes the next group
position. Spaces at both ends of NAME are left out; what is left may not be
empty, hold a control character (a tab, a line break) or be another group's
name.
)help";

}  // namespace

int addGroupCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {}, 2, 2, {QStringLiteral("STORE"), QStringLiteral("NAME")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const std::optional<QString> given =
        groupNameWordOf(io, kCommand, QStringLiteral("NAME"), args.positional()[1]);
    if (!given) return kExitFailure;
    // Refers into `given`, which must live as long as the name is used.
    const QString& name = *given;

    store::DatabasePtr db = store::openStore(file);
    // Set by the edit through the reference capture; it is printed only when the edit succeeded.
    qint16 position = -1;
    const int status = runEdit(io, kCommand, [&] { position = store::addGroup(*db, name); });
    // Closed before the status is looked at, so that a failed edit closes the store as well.
    store::closeStore(db);
    if (status != kExitOk) return status;
    io.out << QStringLiteral("Added the group \"%1\" at position %2 in %3.\n")
                  .arg(name)
                  .arg(position)
                  .arg(shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

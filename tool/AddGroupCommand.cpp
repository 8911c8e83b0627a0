#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "add-group";

const char kHelp[] = R"help(Usage: stervan-store add-group STORE NAME

Adds the group NAME to STORE after the last one: it takes the next group
position. NAME may not be empty nor another group's name.
)help";

}  // namespace

int addGroupCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {}, 2, 2, {QStringLiteral("STORE"), QStringLiteral("NAME")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString name = args.positional()[1];

    store::DatabasePtr db = store::openStore(file);
    qint16 position = -1;
    const int status = runEdit(io, kCommand, [&] { position = store::addGroup(*db, name); });
    store::closeStore(db);
    if (status != kExitOk) return status;
    io.out << QStringLiteral("Added the group \"%1\" at position %2 in %3.\n")
                  .arg(name)
                  .arg(position)
                  .arg(shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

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
    const Arguments args(
        words, {groupWordFlags(),
                {QString::fromLatin1(kPositionOption)},
                3,
                3,
                {QStringLiteral("STORE"), QStringLiteral("GROUP"), QStringLiteral("MODEL")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<store::ModelAddress> address = modelAddressOf(io, kCommand, args, 1);
    if (!address) return kExitFailure;
    const QString file = args.positional()[0];

    store::DatabasePtr db = store::openStore(file);
    store::EditedModel edited;
    const int status = runEdit(io, kCommand, [&] { edited = store::removeModel(*db, *address); });
    store::closeStore(db);
    if (status != kExitOk) return status;
    io.out << QStringLiteral("Removed \"%1\" (path: %2) from group %3 \"%4\" in %5.\n")
                  .arg(edited.name.toText(),
                       edited.path.isNull() ? QStringLiteral("none") : edited.path.toText())
                  .arg(edited.groupPosition)
                  .arg(edited.group.toText(), shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

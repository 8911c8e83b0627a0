#include "store/Store.h"
#include "tool/Commands.h"
#include "tool/StoreAccess.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "add-model";

const char kHelp[] = R"help(Usage: stervan-store add-model STORE GROUP NAME [PATH]

Adds the model NAME to a group of STORE. GROUP is the group's position (all
digits, 0 for the first group) or its exact name; when several groups share
the name, give the position. PATH is stored exactly as given, with no test
(run 'stervan-store check' afterwards); without PATH the model has no path
(Null). The new row's Index is one above the highest Index in the table.
)help";

}  // namespace

int addModelCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words,
        {{}, {}, 3, 4, {QStringLiteral("STORE"), QStringLiteral("GROUP"), QStringLiteral("NAME")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];
    const QString groupWord = args.positional()[1];
    const QString name = args.positional()[2];
    if (name.isEmpty()) return usageFault(io, kCommand, QStringLiteral("NAME is empty"));
    Value path;
    if (args.positional().size() > 3) path = Value(args.positional()[3]);

    store::DatabasePtr db = store::openStore(file);
    const std::vector<Value> groups = readGroupNames(*db);
    const GroupChoice choice = chooseGroup(groups, groupWord);
    if (!choice.error.isEmpty()) {
        tellFailure(io, kCommand, QStringLiteral("%1: %2").arg(shown(file), choice.error));
        return kExitFailure;
    }
    appendModels(*db, {{name, path, choice.position}});
    store::closeStore(db);

    io.out << QStringLiteral("Added \"%1\" to group %2 \"%3\" in %4.\n")
                  .arg(name)
                  .arg(choice.position)
                  .arg(groups[size_t(choice.position)].toText(), shown(file));
    return kExitOk;
}

}  // namespace stervan::tool

#include <QDir>

#include "platform/DBEngine.h"
#include "store/Store.h"
#include "store/StoreDiff.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"
#include "tool/Output.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "revert";

const char kHelp[] = R"help(Usage: stervan-store revert APP_FOLDER GROUP MODEL [--csv | --json]
                             [--by-position | --by-name]

Takes the path the model MODEL of a group had at the last close back into the
application folder's store: the path of the same row (by its rowid) in
Default/Default.mdb is written into Stervan.mdb. GROUP and MODEL are read as
for set-path. A model added since the last close has no path to go back to
and is refused.

Options:
  --csv           what was written as CSV: group_position,group,model,old_path,new_path
  --json          the same as a JSON array of one object
  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int revertCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words, {groupWordFlags() + outputFormFlags(),
                {},
                3,
                3,
                {QStringLiteral("APP_FOLDER"), QStringLiteral("GROUP"), QStringLiteral("MODEL")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<store::GroupWord> how = groupWordOf(io, kCommand, args);
    if (!how) return kExitFailure;
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const QString folder = QDir::toNativeSeparators(args.positional()[0]);

    const std::unique_ptr<Database> defaultCopy =
        DBEngine::instance().OpenDatabase(store::defaultCopyFile(folder), false, true, QString());
    store::DatabasePtr storeDb = store::openStore(store::storeFile(folder));
    store::Reverted reverted;
    const int status = runEdit(io, kCommand, [&] {
        reverted = store::revertPath(*storeDb, *defaultCopy,
                                     {args.positional()[1], *how, args.positional()[2]});
    });
    store::closeStore(storeDb);
    defaultCopy->Close();
    if (status != kExitOk) return status;

    const store::EditedModel& model = reverted.model;
    if (*form == OutputForm::Table) {
        io.out << QStringLiteral(
                      "Took the path of \"%1\" in group %2 \"%3\" back from %4.\n"
                      "  was: %5\n  now: %6\n")
                      .arg(model.name.toText())
                      .arg(model.groupPosition)
                      .arg(model.group.toText(), shown(store::defaultCopyFile(folder)),
                           model.path.toText(), reverted.restoredPath.toText());
        return kExitOk;
    }
    writeRecords(
        io, *form,
        {{"group_position", ""}, {"group", ""}, {"model", ""}, {"old_path", ""}, {"new_path", ""}},
        {{Value(qint64(model.groupPosition)), model.group, model.name, model.path,
          reverted.restoredPath}});
    return kExitOk;
}

}  // namespace stervan::tool

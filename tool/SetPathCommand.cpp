/*
 * Stores a new catalog path for one model, after the checks the editor's Save would make. The
 * typed path is first brought into its saved form, and that same form is looked up, stored and
 * reported. The lookup comes before the edit, so a refused path leaves the store as it was.
 */
#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "store/CatalogPaths.h"
#include "store/Store.h"
#include "store/StoreEdits.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "set-path";

const char kHelp[] = R"help(Usage: stervan-store set-path STORE GROUP MODEL PATH [--no-check]
                               [--base FOLDER] [--position N]
                               [--by-position | --by-name]

Stores PATH as the catalog path of the model MODEL of a group of STORE, as the
editor's Save does: spaces at both ends are left out, a relative path is read
against the base folder and stored whole, and the path must name an existing
ordinary file (not a folder, not a hidden file). GROUP is read as for
add-model; MODEL is the model's name (letter case counts only where two
models differ by it alone).

Options:
  --no-check      store the path even when it names no file
  --base FOLDER   the folder a relative PATH is read against; by default the
                  parent of the folder that holds STORE, as in the editor
)help" STERVAN_POSITION_HELP R"help(  --by-position   GROUP is a group position
  --by-name       GROUP is a group's exact name
)help";

}  // namespace

int setPathCommand(const QStringList& words, Io& io) {
    const ModelCommand command(
        io, kCommand, kHelp, words,
        {{QStringLiteral("--no-check")}, {QStringLiteral("--base")}, {QStringLiteral("PATH")}});
    if (command.done) return *command.done;
    const Arguments& args = command.args;
    const QString& file = command.store();
    const QString& typed = command.after(0);
    // Trimming serves this test alone: a PATH of three spaces is refused, while any other goes on
    // as typed and pathAsSaved gives it its final form.
    if (trimSpaces(typed).isEmpty())
        return usageFault(io, kCommand, QStringLiteral("PATH is empty"));
    const std::optional<QString> base = baseFolderOf(io, kCommand, args, file);
    if (!base) return kExitFailure;

    // The base must be known by now, since a relative path is made whole against it. The lookup
    // below gets the same base.
    const QString path = store::pathAsSaved(typed, *base);
    if (!args.has(QStringLiteral("--no-check"))) {
        // The lookup takes a cache; with a single path to check, it lives just for this block.
        FileLookupCache lookups;
        const store::PathLookup found = store::lookUpStoredPath(Value(path), *base, lookups);
        if (!found.namesFile) {
            // The reason is added in brackets only when the lookup gave one, so the message has no
            // empty pair of brackets.
            tellFailure(
                io, kCommand,
                QStringLiteral("%1 names no ordinary file%2, so the editor would refuse "
                               "it (\"Bad file name or path.\"); nothing was stored. Give "
                               "--no-check to store it anyway")
                    .arg(shown(path),
                         found.why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(found.why)));
            return kExitFailure;
        }
    }

    store::EditedModel edited;
    const int status = command.edit(
        [&](Database& db) { edited = store::setModelPath(db, command.address, Value(path)); });
    if (status != kExitOk) return status;
    // The edit's result holds the path from before, which gives the \"was\" line; the \"now\" line
    // shows the saved form rather than the typed word.
    io.out << QStringLiteral(
                  "Set the path of \"%1\" in group %2 \"%3\" in %4.\n  was: %5\n  now: %6\n")
                  .arg(edited.name.toText())
                  .arg(edited.groupPosition)
                  .arg(edited.group.toText(), shown(file), edited.path.toText(),
                       readableName(path));
    return kExitOk;
}

}  // namespace stervan::tool

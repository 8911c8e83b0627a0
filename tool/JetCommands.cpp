/*
 * Turns the command lines of migrate and import-jet into calls of the conversion code, which does
 * all the work on files. Both commands take the same path: the words are parsed, a help request or
 * a usage fault ends the command with its status, the code page is checked into a JetOptions, and
 * the conversion's own status is returned. Nothing is caught here, so a ToolFailure thrown by the
 * conversion passes on to the caller.
 */
#include "jet/CodePages.h"
#include "tool/Commands.h"
#include "tool/JetMigration.h"

namespace stervan::tool {

namespace {

const char kMigrateHelp[] = R"help(Usage: stervan-store migrate APP_FOLDER [--code-page N]

Converts a suite's stores kept as Jet database files (Jet 3 or Jet 4) into
stores this program reads, in place: APP_FOLDER/Stervan.mdb and, when there,
APP_FOLDER/Default/Default.mdb, each only if it is a Jet file. Each original is
kept beside it as <name>.jet; the new store takes its name. Tables Category,
Stervan and trace are carried over with every row and value (Null stays Null,
the Yes/No first-run flag becomes -1 or 0); other tables and fields are left
behind and listed. All or nothing: when anything fails, both originals stay
where and as they were. An existing <name>.jet stops it before anything
changes. A run that was stopped (killed, or the machine stopped) leaves
APP_FOLDER/Stervan.mdb.migrating, and the next run finishes it first. Each new
store keeps the owner, group and permissions of the file it replaces.

Options:
  --code-page N   Jet 3 text is in code page N (437, 850, 874 or 1250 to
                  1258, the ones this program reads), whatever the file's
                  header says
)help";

const char kImportHelp[] = R"help(Usage: stervan-store import-jet JET_FILE NEW_STORE [--code-page N]

Makes the new store NEW_STORE from the Jet database file JET_FILE (Jet 3 or
Jet 4), carrying over tables Category, Stervan and trace as migrate does. An
existing NEW_STORE is never overwritten; JET_FILE is only read. The store is
made as NEW_STORE.converting and then given its name, so a stopped import-jet
leaves no half-made NEW_STORE; the next one removes what it left.

Options:
  --code-page N   Jet 3 text is in code page N (as for migrate), whatever the
                  file's header says
)help";

// Both the declaration of the option and its lookup use this one constant, so the two spellings
// cannot drift apart.
const QString kCodePage = QStringLiteral("--code-page");

// The --code-page value, or a usage fault's status.
std::optional<int> codePage(Io& io, const char* command, const Arguments& args,
                            JetOptions& options) {
    // Without the option, options.codePage keeps its initial value. An empty result means "go on",
    // not "no code page given".
    if (!args.has(kCodePage)) return std::nullopt;
    bool ok = false;
    // toInt clears ok for text that is no number and for one too large for an int, so both end in
    // the fault below.
    const int n = args.value(kCodePage).toInt(&ok);
    if (!ok || n <= 0 || n > 65535) {
        return usageFault(io, QLatin1String(command),
                          QStringLiteral("--code-page takes a code page number such as 1252, not "
                                         "\"%1\"")
                              .arg(args.value(kCodePage)));
    }
    // A number in range may still have no table here: 932 passes the test above and is refused at
    // this point, before any file is opened.
    if (jet::codePageUpperHalf(n) == nullptr) {
        return usageFault(
            io, QLatin1String(command),
            QStringLiteral("--code-page: code page %1 is not one this program reads (437, 850, "
                           "874 or 1250 to 1258)")
                .arg(n));
    }
    // Set only after both checks, so a fault leaves options as they were.
    options.codePage = n;
    return std::nullopt;
}

}  // namespace

int migrateCommand(const QStringList& words, Io& io) {
    const Arguments args(words, {{}, {kCodePage}, 1, 1, {QStringLiteral("APP_FOLDER")}});
    // This has to come before positional() is indexed below, since a wrong count of words ends the
    // command here.
    if (auto status = helpOrUsage(io, QStringLiteral("migrate"), kMigrateHelp, args))
        return *status;
    JetOptions options;
    if (auto status = codePage(io, "migrate", args, options)) return *status;
    return migrateSuite(args.positional()[0], options, io);
}

int importJetCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words, {{}, {kCodePage}, 2, 2, {QStringLiteral("JET_FILE"), QStringLiteral("NEW_STORE")}});
    if (auto status = helpOrUsage(io, QStringLiteral("import-jet"), kImportHelp, args)) {
        return *status;
    }
    JetOptions options;
    if (auto status = codePage(io, "import-jet", args, options)) return *status;
    // The order matters: the Jet file that is read comes first, the store to be made second.
    return importJet(args.positional()[0], args.positional()[1], options, io);
}

}  // namespace stervan::tool

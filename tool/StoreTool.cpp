/*
 * Runs one command of the tool from a list of words and turns its outcome into an exit status and
 * text on two streams. runStoreTool looks the first word up in kCommands, calls the entry's
 * function with the remaining words and hands the status to checkedOutput, which overrules it when
 * the results could not be written. The same table feeds the tool's help, the suggestion for a
 * mistyped name and commandHelps, so a new entry turns up in all of them. Usage faults return
 * early and write to the error stream alone.
 */
#include "tool/StoreTool.h"

#include <QIODevice>
#include <algorithm>
#include <exception>
#include <vector>

#include "platform/Failure.h"
#include "tool/Commands.h"

namespace stervan::tool {

namespace {

// The tool's help, around the table's lines.
const char kHelpHead[] = R"help(Usage: stervan-store COMMAND [ARGUMENTS]
       stervan-store --version

Looks after the store of the suite (Stervan.mdb): makes a new one, lists it,
adds and edits models and groups, finds paths that name no file and mends
them after a move, arms the first-run import and converts a suite's Jet
stores.

Commands:
)help";
// Opens with a line break, so that a blank line parts the last command's lines from this text.
const char kHelpTail[] = R"help(
'stervan-store COMMAND --help' tells more about a command.
Exit status: 0 done, 1 a check found problems, 2 bad usage or a failure.
)help";

using CommandFunction = int (*)(const QStringList&, Io&);

// The one table of the commands: what runs each, and its lines in the tool's
// help; each command's own help (--help) lives beside its code. The manual
// page and the shell completion are made from both (ToolDocs.h).
struct CommandEntry {
    // Matched exactly, case included, by findCommand; lower case is also what unknownCommand
    // compares with.
    const char* name;
    // Gets the words after the command's name. It must answer a lone --help, with no store named,
    // because commandHelps calls it that way and catches nothing.
    CommandFunction run;
    // False for relink, for one, since its dry run succeeds without writing.
    bool writesStore;  // whenever it succeeds (else it says so in Io::storeChanged)
    // Put into the help as it stands, so it brings its own indentation and closing line break.
    const char* overview;
};

// The order here is the order of the help and of commandHelps, and it settles ties in
// unknownCommand.
const CommandEntry kCommands[] = {
    {"init", initCommand, true,
     "  init STORE [--groups NAMES]         make a new store with these groups\n"},
    {"list", listCommand, false,
     "  list STORE [--csv | --json]         every group and its models, as the editor\n"
     "                                      shows them\n"},
    {"add-model", addModelCommand, true,
     "  add-model STORE GROUP NAME [PATH]   add one model to a group\n"},
    {"import-csv", importCsvCommand, true,
     "  import-csv STORE FILE|-             add the models of a CSV file, all or none\n"},
    {"check", checkCommand, false,
     "  check STORE [--csv | --json]        find the paths that name no file\n"},
    {"first-run", firstRunCommand, true,
     "  first-run STORE on|off              set or clear the first-run flag\n"},
    {"relink", relinkCommand, false,
     "  relink STORE --from OLD --to NEW    rewrite the paths under a moved folder\n"
     "  relink STORE --search FOLDER        find the files of broken paths anew\n"
     "                                      (both a dry run unless --apply)\n"},
    {"set-path", setPathCommand, true,
     "  set-path STORE GROUP MODEL PATH     store a model's path, as the editor saves\n"},
    {"rename-model", renameModelCommand, true,
     "  rename-model STORE GROUP MODEL NEW  rename a model\n"},
    {"remove-model", removeModelCommand, true,
     "  remove-model STORE GROUP MODEL      remove a model\n"},
    {"add-group", addGroupCommand, true,
     "  add-group STORE NAME                add a group after the last\n"},
    {"rename-group", renameGroupCommand, true,
     "  rename-group STORE GROUP NEW        rename a group\n"},
    {"diff", diffCommand, false,
     "  diff APP_FOLDER [--csv | --json]    what changed since the last close\n"},
    {"revert", revertCommand, true,
     "  revert APP_FOLDER GROUP MODEL       take a model's path back from the\n"
     "                                      default copy\n"},
    {"migrate", migrateCommand, true,
     "  migrate APP_FOLDER                  convert the folder's Jet stores in place\n"},
    {"import-jet", importJetCommand, true,
     "  import-jet JET_FILE NEW_STORE       make a new store from a Jet file\n"},
};

QString toolHelp() {
    QString help = QString::fromUtf8(kHelpHead);
    for (const CommandEntry& entry : kCommands) help += QString::fromUtf8(entry.overview);
    return help + QString::fromUtf8(kHelpTail);
}

// Returns a pointer into the static table, or null for an unknown name; callers test for null
// before they use it.
const CommandEntry* findCommand(const QString& name) {
    for (const CommandEntry& entry : kCommands) {
        if (name == QLatin1String(entry.name)) return &entry;
    }
    return nullptr;
}

// The number of single-letter edits between two words.
int editDistance(const QString& a, const QString& b) {
    // One row of the edit-distance table is enough: after round i, row[j] is the distance between
    // the first i letters of a and the first j of b. The start row is the distance from an empty
    // a, which is j insertions.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value for j - 1, which the loop below overwrites before the
        // next column needs it.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            // The cheapest of dropping a letter of a, inserting one of b, and replacing one (free
            // when they match). Two swapped letters cost 2: "lsit" to "list".
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// "unknown command "x"", with the command meant when one is near it.
QString unknownCommand(const QString& name) {
    QString message = QStringLiteral("unknown command \"%1\"").arg(name);
    const CommandEntry* nearest = nullptr;
    // The comparison below is strict, so among equally near names the first in the table wins:
    // "lsit" is two edits from both init and list, and init is offered.
    int best = 3;  // at most two letters off
    for (const CommandEntry& entry : kCommands) {
        // Lower case here lets "LIST" find list at distance 0, although findCommand rejects it.
        const int distance = editDistance(name.toLower(), QLatin1String(entry.name));
        if (distance < best) {
            best = distance;
            nearest = &entry;
        }
    }
    if (nearest != nullptr) {
        message += QStringLiteral(" (did you mean \"%1\"?)").arg(QLatin1String(nearest->name));
    }
    return message;
}

// The results must reach their file whole: a write that failed (a full disk,
// /dev/full, a closed pipe) fails the command, whatever else it did.
int checkedOutput(Io& io, const QString& command, int status, bool storeChanged) {
    // The stream buffers its text, so a full disk may show in the status only after this flush.
    io.out.flush();
    if (io.out.status() == QTextStream::Ok) return status;
    const QIODevice* device = io.out.device();
    // A stream that writes to a string has no device, hence the test for null.
    const QString why = device != nullptr && !device->errorString().isEmpty()
                            ? device->errorString()
                            : QStringLiteral("the write failed");
    const QString message =
        QStringLiteral("cannot write to standard output (%1); the output is incomplete").arg(why);
    // The name is empty for the tool's own help and version, where no command ran.
    if (command.isEmpty()) {
        io.err << kToolName << ": " << message << '\n';
        io.err.flush();
    } else {
        // A change to the store stays in place when the output fails, so the message has to
        // mention it.
        tellFailure(
            io, command,
            storeChanged ? message + QStringLiteral(", but the store was changed") : message);
    }
    // Replaces any status, even the 1 of a check that found problems, since its list may be cut
    // short.
    return kExitFailure;
}

// Flushes by itself, because its callers return at once and skip the flush at the end of
// runStoreTool.
int globalUsageFault(Io& io, const QString& message) {
    io.err << kToolName << ": " << message << '\n' << "Try '" << kToolName << " --help'.\n";
    io.err.flush();
    return kExitFailure;
}

}  // namespace

QString storeToolHelp() { return toolHelp(); }

std::vector<CommandHelp> commandHelps() {
    std::vector<CommandHelp> helps;
    for (const CommandEntry& entry : kCommands) {
        // Declared before the streams that write to them, so they are destroyed after them. The
        // error text and the returned status are dropped.
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        Io io{outStream, errStream};
        entry.run({QStringLiteral("--help")}, io);
        outStream.flush();
        helps.push_back({QString::fromLatin1(entry.name), out});
    }
    return helps;
}

int runStoreTool(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    Io io{out, err};
    if (arguments.isEmpty()) return globalUsageFault(io, QStringLiteral("no command given"));

    const QString& name = arguments.first();
    // "/?" asks for the help as well, as it does of Windows programs.
    if (name == u"--help" || name == u"-h" || name == u"help" || name == u"/?") {
        // "help COMMAND" is the command's own help.
        if (name == u"help" && arguments.size() > 1) {
            // Keeps the call below to one level: a word that passes is a command's name, so it
            // cannot be a help word again. "help help" ends here as an unknown command.
            if (findCommand(arguments[1]) == nullptr) {
                return globalUsageFault(io, unknownCommand(arguments[1]));
            }
            // Further words are dropped: "help list more" answers as "list --help" does.
            return runStoreTool({arguments[1], QStringLiteral("--help")}, out, err);
        }
        out << toolHelp();
        return checkedOutput(io, QString(), kExitOk, false);
    }
    if (name == u"--version") {
        out << kToolName << ' ' << STERVAN_VERSION << '\n';
        return checkedOutput(io, QString(), kExitOk, false);
    }

    const CommandEntry* command = findCommand(name);
    if (command == nullptr) {
        return globalUsageFault(io, unknownCommand(name));
    }
    // Stands when the command throws, since the assignment in the try block is then never reached.
    int status = kExitFailure;
    try {
        status = command->run(arguments.mid(1), io);
    } catch (const std::exception& e) {
        tellFailure(io, name, messageOf(e));
    }
    // Runs after a failed command too. The store counts as changed when a writing command
    // succeeded or when the command itself set storeChanged.
    status = checkedOutput(io, name, status,
                           (command->writesStore && status == kExitOk) || io.storeChanged);
    err.flush();
    return status;
}

}  // namespace stervan::tool

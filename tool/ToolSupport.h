#pragma once

#include <QString>
#include <QTextStream>
#include <functional>
#include <optional>

#include "store/StoreAccess.h"
#include "store/StoreEdits.h"
#include "tool/Arguments.h"

namespace stervan::tool {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // a check found problems
inline constexpr int kExitFailure = 2;   // bad usage, or the command failed

inline constexpr char kToolName[] = "stervan-store";

// What the tool shows in place of a group for a row whose District names none.
inline constexpr char kNoGroup[] = "(no group)";

// Where a command writes: results to `out`, messages to `err`.
struct Io {
    QTextStream& out;
    QTextStream& err;
    // Set by a command that writes the store only at times (relink --apply)
    // once it has: a failure to write its output then says so.
    bool storeChanged = false;
};

// "stervan-store COMMAND: message" on the error stream.
void tellFailure(Io& io, const QString& command, const QString& message);

// "stervan-store COMMAND: warning: message" on the error stream: something
// the user should know that did not stop the command.
void tellWarning(Io& io, const QString& command, const QString& message);

// The help when it was asked for (kExitOk), the fault in the words and a
// pointer to the help when they do not fit (kExitFailure), else nothing: the
// command goes on.
std::optional<int> helpOrUsage(Io& io, const QString& command, const char* help,
                               const Arguments& args);

// A usage fault found after the words were parsed.
int usageFault(Io& io, const QString& command, const QString& message);

// A file name as the user should read it: native separators.
QString shown(const QString& file);

// The options that say how a GROUP word is read, for Arguments::Shape::flags.
QStringList groupWordFlags();
// How the GROUP word is read by those options; nullopt (and a usage fault
// told) when both are given.
std::optional<store::GroupWord> groupWordOf(Io& io, const QString& command, const Arguments& args);
// What a refusal to read a GROUP word as either adds: how to say which.
inline constexpr char kSayWhichGroup[] = "; give --by-position or --by-name to say which";

// The option that gives a model's position in its group (as the editor lists
// the group, 0 for the first), for Arguments::Shape::valueOptions: it tells
// apart models that share a name.
inline constexpr char kPositionOption[] = "--position";
// Its line in a command's help.
#define STERVAN_POSITION_HELP                                                       \
    "  --position N    the model at position N of its group (0 for the first, as\n" \
    "                  the editor lists them), which must answer to MODEL: for\n"   \
    "                  models that share a name\n"
// The model that the GROUP and MODEL words (positional()[groupWord] and the
// one after it), the group flags and --position name; nullopt (and a usage
// fault told) when they do not fit.
std::optional<store::ModelAddress> modelAddressOf(Io& io, const QString& command,
                                                  const Arguments& args, int groupWord);

// The preamble of every command that names one model: STORE GROUP MODEL,
// then the positional words `after` names, with the group flags and
// --position beside the command's own flags and options. The words are
// parsed, the help shown or a usage fault told (then `done` holds the exit
// status and the command ends), and the model's address read.
struct ModelWordsShape {
    QStringList flags;
    QStringList valueOptions;
    QStringList after;  // the names of the positional words after MODEL
    QString storeWord = QStringLiteral("STORE");
};
class ModelCommand {
public:
    ModelCommand(Io& io, const QString& command, const char* help, const QStringList& words,
                 const ModelWordsShape& shape);

    std::optional<int> done;
    const Arguments args;
    store::ModelAddress address;

    const QString& store() const { return args.positional()[0]; }
    // Positional word `n` after MODEL.
    const QString& after(int n) const { return args.positional()[3 + n]; }
    // Opens the store, runs `change` on it as runEdit runs an edit, and
    // closes it again: the exit status.
    int edit(const std::function<void(Database& db)>& change) const;

private:
    Io& io_;
    QString command_;
};

// A word of the command line that is to be stored as a name (`what` names
// it in messages: "NAME", "--groups"): the text the user meant. A word's
// bytes that are not UTF-8 (the system's arguments keep them as they were)
// are read in the encoding of the system's locale when that is another;
// when they are no text in it either, nullopt, with a usage fault naming
// each such byte.
std::optional<QString> nameWordOf(Io& io, const QString& command, const QString& what,
                                  const QString& word);
// The same for a group's name, then read by the store's rule for group
// names (store::groupNameFrom): refused as a usage fault when it is none.
std::optional<QString> groupNameWordOf(Io& io, const QString& command, const QString& what,
                                       const QString& word);

// The store and its default copy that a word names: the application folder
// that holds them, or the store itself (as the other commands take it).
struct SuiteFiles {
    QString store;
    QString defaultCopy;
};
SuiteFiles suiteFilesOf(const QString& word);

// The folder relative paths are read against: --base FOLDER when given (it
// must be a folder: else nullopt, the fault told), else the editor's own for
// `storeFile`.
std::optional<QString> baseFolderOf(Io& io, const QString& command, const Arguments& args,
                                    const QString& storeFile);

// Runs an edit of the store; a refusal (store::EditRefused) is told, with how
// to say which group is meant when the word was ambiguous: kExitFailure.
int runEdit(Io& io, const QString& command, const std::function<void()>& edit);

}  // namespace stervan::tool

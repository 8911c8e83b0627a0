#include <QDir>
#include <QTemporaryDir>

#include "jet/JetCheck.h"
#include "platform/DBEngine.h"
#include "platform/DbError.h"
#include "platform/FileKind.h"
#include "platform/FileLookup.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "store/CatalogPaths.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"
#include "tool/JetMigration.h"
#include "tool/Output.h"
#include "tool/ToolFailure.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "check";

const char kHelp[] = R"help(Usage: stervan-store check STORE [--base FOLDER] [--csv | --json]

Checks first that STORE holds together as a file (a Jet store by its pages,
rows, long values and free space, a SQLite store by SQLite's quick check):
when it does not, lists each problem, checks no path and exits with status 1.

Then tells, for every model of STORE that has a path, whether the path names an
ordinary file, by the editor's own rule: spaces at both ends are left out, a
relative path is read against the base folder, "*" and "?" in the last part
match as wildcards, and folders, hidden files and special files name no file,
nor does a path of spaces only or one that ends in a separator.
The rows of no group are checked too.

Prints the models whose path names no file (group, model, the path as stored,
where it was looked for and why it names no file: there is no such file, it
is a folder, a hidden file, ...), then the line "N of M paths name no file".
Exit status 1 when any path names no file, 0 when all do.

Options:
  --csv           the models whose path names no file as CSV, with the header
                  group_position,group,model_position,model,path,looked_for,
                  unreadable (what the system would not let be read, if
                  that is why),why (in a few words); no summary line; the problems of a file that
                  does not hold together go to standard error
  --json          the same as a JSON array of objects; null for a Null value
  --base FOLDER   the folder relative paths are read against; by default the
                  parent of the folder that holds STORE, as in the editor
)help";

// What the check of the file itself found: each problem, none when it holds
// together; and, when it does, what the window would show of it.
struct CheckedStore {
    QStringList problems;
    store::StoreListing listing;
};

// A store of this program: its listing is read first, so that a kind of
// table this program refuses is told as such (SQLite's check misjudges some).
CheckedStore checkedSqliteStore(const QString& file) {
    CheckedStore checked;
    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(file, false, true, QString());
    try {
        checked.listing = store::readStoreListing(*db);
    } catch (const DbError& e) {
        if (!e.notADatabase()) throw;
        checked.problems = db->quickCheck();
        if (checked.problems.isEmpty()) throw;
        return checked;
    }
    checked.problems = db->quickCheck();
    db->Close();
    return checked;
}

// A Jet store: its paths are read through the store's own queries, from a
// copy converted as the migration converts it; the Jet file is only read.
CheckedStore checkedJetStore(const QString& file) {
    CheckedStore checked;
    checked.problems = jet::checkJetFile(file);
    if (!checked.problems.isEmpty()) return checked;
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw ToolFailure(QStringLiteral("cannot make a folder to read %1 in: %2")
                              .arg(shown(file), scratch.errorString()));
    }
    const QString copy = scratch.filePath(QStringLiteral("Stervan.mdb"));
    try {
        convertJetStore(file, copy, {});
    } catch (const ToolFailure& e) {
        QString message = e.message();
        message.remove(QStringLiteral("; nothing was converted"));
        throw ToolFailure(message);
    }
    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(copy, false, true, QString());
    checked.listing = store::readStoreListing(*db);
    db->Close();
    return checked;
}

// Each problem of a file that does not hold together: with the table form,
// as the results, else on the error stream, so that the CSV or JSON read by
// a program keeps its one shape.
int tellProblems(Io& io, OutputForm form, const QString& file, const QStringList& problems) {
    const QString summary =
        QStringLiteral("%1 does not hold together (%2 problem(s)); no path was checked")
            .arg(shown(file))
            .arg(problems.size());
    if (form == OutputForm::Table) {
        for (const QString& problem : problems) io.out << problem << '\n';
        io.out << summary << '\n';
    } else {
        for (const QString& problem : problems) tellFailure(io, kCommand, problem);
        tellFailure(io, kCommand, summary);
    }
    return kExitProblems;
}

}  // namespace

int checkCommand(const QStringList& words, Io& io) {
    const Arguments args(
        words, {outputFormFlags(), {QStringLiteral("--base")}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const std::optional<OutputForm> form = outputFormOf(io, kCommand, args);
    if (!form) return kExitFailure;
    const QString file = args.positional()[0];

    const std::optional<QString> base = baseFolderOf(io, kCommand, args, file);
    if (!base) return kExitFailure;

    const CheckedStore checkedFile =
        isJetDatabaseFile(file) ? checkedJetStore(file) : checkedSqliteStore(file);
    if (!checkedFile.problems.isEmpty()) {
        return tellProblems(io, *form, file, checkedFile.problems);
    }
    const store::StoreListing& listing = checkedFile.listing;

    int checked = 0;
    std::vector<std::vector<Value>> missing;
    // Each folder is read once however many patterns are looked up in it.
    FileLookupCache lookups;
    const auto check = [&](const Value& groupPosition, const Value& group,
                           const Value& modelPosition, const Value& model, const Value& path) {
        if (path.isNull() || path.toText().isEmpty()) return;
        ++checked;
        const store::PathLookup found = store::lookUpStoredPath(path, *base, lookups);
        if (found.namesFile) return;
        missing.push_back(
            {groupPosition, group, modelPosition, model, path, Value(shown(found.lookedFor)),
             found.why.isEmpty() ? Value() : Value(found.why), Value(store::whyNoFile(found))});
    };
    for (size_t g = 0; g < listing.groups.size(); ++g) {
        const store::ListedGroup& group = listing.groups[g];
        for (size_t m = 0; m < group.models.size(); ++m) {
            check(Value(qint64(g)), group.name, Value(qint64(m)), group.models[m].name,
                  group.models[m].path);
        }
    }
    for (const store::StrayModel& row : listing.stray) {
        check(row.district, Value(kNoGroup), Value(), row.name, row.path);
    }

    if (*form == OutputForm::Table) {
        // Why it names no file is said beside where it was looked for (what
        // the system would not let the lookup read among the reasons).
        for (std::vector<Value>& row : missing) {
            row[5] = Value(QStringLiteral("%1 (%2)").arg(row[5].toText(), row[7].toText()));
            row.resize(6);
        }
        if (!missing.empty()) {
            writeRecords(io, *form,
                         {{"", "GROUP#"},
                          {"", "GROUP"},
                          {"", "MODEL#"},
                          {"", "MODEL"},
                          {"", "PATH"},
                          {"", "LOOKED FOR"}},
                         missing);
        }
        io.out << QStringLiteral("%1 of %2 paths name no file\n").arg(missing.size()).arg(checked);
    } else {
        writeRecords(io, *form,
                     {{"group_position", ""},
                      {"group", ""},
                      {"model_position", ""},
                      {"model", ""},
                      {"path", ""},
                      {"looked_for", ""},
                      {"unreadable", ""},
                      {"why", ""}},
                     missing);
    }
    return missing.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

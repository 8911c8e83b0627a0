/*
 * Turns the command's words into a RelinkRequest, has a Relinker work out the steps, and prints
 * them as up to three tables. Both modes share showPlan: planAndShow runs it on a store opened for
 * reading, applyAndShow runs it and then the write on a store opened for editing. The counts that
 * come back feed the closing summary and the exit status. Walks and write must stay within one
 * transaction, or the widths, the rows and the written paths could come from different states of
 * the store.
 */
#include "platform/DBEngine.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "store/Relink.h"
#include "store/Store.h"
#include "store/StoreAccess.h"
#include "tool/Commands.h"
#include "tool/Output.h"
#include "tool/TextTable.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "relink";

const char kHelp[] =
    R"help(Usage: stervan-store relink STORE --from OLD_PREFIX --to NEW_PREFIX [--apply] [--force]
       stervan-store relink STORE --search FOLDER [--apply]
                            [--base FOLDER]

Makes the stored catalog paths of STORE name files again after the suite, or
its catalog folder, moved.

  --from OLD_PREFIX --to NEW_PREFIX
      every path under OLD_PREFIX (the prefix itself, or it followed by a
      separator) is rewritten onto NEW_PREFIX, the rest of it kept; a path
      that names its file while its rewritten form names none is kept as it
      is and listed (a slip in NEW_PREFIX breaks nothing)
  --search FOLDER
      every path that names no file takes the one file of the same name
      (letter case as the system compares names) under FOLDER and the
      folders below it (a relative FOLDER is read against the current
      folder), stored whole as the editor stores a saved path; a
      name with several such files is listed with all of them, not guessed;
      a path that still names its file, relative or whole, stays as it is

Without --apply nothing is written: the models whose path would change are
listed (group, model, old path, new path), then the paths that would still
name no file and why. --apply makes the same plan again and writes it in one
transaction, then lists what it wrote.
Exit status 1 when some paths still name no file or were kept, 0 otherwise.

Options:
  --apply         write the new paths
  --force         with --from: rewrite every path under OLD_PREFIX, whether
                  its new form names a file or not; nothing is looked up
  --base FOLDER   the folder relative paths are read against; by default the
                  parent of the folder that holds STORE, as in the editor
)help";

// A negative group position marks a model without a group, which is listed under kNoGroup; the
// group value is not read then.
QString groupOf(const store::RelinkModel& model) {
    return model.groupPosition < 0 ? QString::fromLatin1(kNoGroup) : model.group.toText();
}

// Gives the four cells of a step's row. The last one depends on the kind: the reason for a Broken
// step, the new path for the others, matching the last header of each table in showPlan.
QStringList rowOf(const store::RelinkStep& step) {
    const QString last =
        step.kind == store::RelinkStep::Kind::Broken ? step.why : readableName(step.newPath);
    return {groupOf(step.model), step.model.name.toText(), step.path.toText(), last};
}

// One tally for each kind of step. They start as the planned numbers; with --apply, changes is
// replaced by what the write returns.
struct RelinkCounts {
    qint64 changes = 0;
    qint64 kept = 0;
    qint64 broken = 0;
};

// The plan's three tables, each aligned, written as the plan is found: one
// walk in the table's own order measures them, then one walk in the
// listing's order writes each table that has rows, so that nothing of the
// plan is held. Inside the caller's transaction: every walk
// reads the same state of the store.
RelinkCounts showPlan(Io& io, Database& db, store::Relinker& relinker) {
    using Kind = store::RelinkStep::Kind;
    const QStringList pathHeader{QStringLiteral("GROUP"), QStringLiteral("MODEL"),
                                 QStringLiteral("PATH")};
    TextTable changes({QStringLiteral("GROUP"), QStringLiteral("MODEL"), QStringLiteral("OLD PATH"),
                       QStringLiteral("NEW PATH")});
    TextTable kept(pathHeader + QStringList{QStringLiteral("NEW PATH")});
    TextTable broken(pathHeader + QStringList{QStringLiteral("WHY")});
    // A kind that is neither Change nor Kept lands in the broken table. The tally in measure makes
    // the same choice, so a table has rows exactly when its count is above zero.
    const auto table = [&](Kind kind) -> TextTable& {
        return kind == Kind::Change ? changes : kind == Kind::Kept ? kept : broken;
    };
    RelinkCounts counts;
    const auto measure = [&] {
        // The walk may run twice, so the tallies start again each time; otherwise 3 changes would
        // be reported as 6 after a second measuring.
        counts = {};
        relinker.walk(
            db,
            [&](const store::RelinkStep& step) {
                // Measuring and writing both build the row with rowOf. A cell formed differently
                // in one of them could be wider than its column.
                table(step.kind).measure(rowOf(step));
                ++(step.kind == Kind::Change ? counts.changes
                   : step.kind == Kind::Kept ? counts.kept
                                             : counts.broken);
            },
            store::Relinker::Order::Rowid);
    };
    measure();
    // The searched folder was read during it, and its note that part of it
    // could not be read lengthens the reasons measured before.
    if (relinker.whyGrewInLastWalk()) measure();

    // Walks the plan again for one kind and passes over the other steps. With rows of all three
    // kinds and a single measuring, that makes four walks in total; the price in time keeps the
    // memory use small.
    const auto show = [&](Kind kind, const char* heading) {
        // Its destructor writes the text still below kPiece when show returns, so one table is
        // fully out before the next heading. At about 100 characters a row, a piece goes out
        // roughly every 328 rows.
        OutputPieces out(io);
        out.text() = QString::fromLatin1(heading) + table(kind).headerLine();
        relinker.walk(db, [&](const store::RelinkStep& step) {
            if (step.kind != kind) return;
            out.text() += table(kind).line(rowOf(step));
            out.maybeWrite();
        });
    };
    // A table without rows is left out together with its heading. The headings below start with an
    // empty line only when another table came before them.
    if (counts.changes > 0) show(Kind::Change, "");
    if (counts.kept > 0) {
        show(Kind::Kept,
             counts.changes > 0
                 ? "\nKept: the new path names no file (--force rewrites them anyway):\n"
                 : "Kept: the new path names no file (--force rewrites them anyway):\n");
    }
    if (counts.broken > 0) {
        show(Kind::Broken, counts.changes > 0 || counts.kept > 0 ? "\nStill naming no file:\n"
                                                                 : "Still naming no file:\n");
    }
    return counts;
}

RelinkCounts planAndShow(Io& io, const QString& file, const store::RelinkRequest& request) {
    // A dry run only reads, so a write-protected store can be planned for.
    const std::unique_ptr<Database> db =
        DBEngine::instance().OpenDatabase(file, false, true, QString());
    store::Relinker relinker(request);
    RelinkCounts counts;
    // The callback hands the counts out by reference, and the database is closed only after the
    // transaction has ended.
    store::inReadTransaction(*db, [&] { counts = showPlan(io, *db, relinker); });
    db->Close();
    return counts;
}

// The plan is shown and then written in one write transaction, so that what
// is shown is what is written.
RelinkCounts applyAndShow(Io& io, const QString& file, const store::RelinkRequest& request) {
    store::DatabasePtr db = store::openStore(file);
    store::Relinker relinker(request);
    RelinkCounts counts;
    store::inWriteTransaction(*db, [&] {
        counts = showPlan(io, *db, relinker);
        // An empty plan skips the write. Otherwise the planned number gives way to the one write
        // returns, so the summary tells what was written.
        if (counts.changes > 0) counts.changes = relinker.write(*db);
    });
    store::closeStore(db);
    // Reached only when the transaction and the close have come back without throwing; a plan with
    // no changes sets it to false.
    io.storeChanged = counts.changes > 0;
    return counts;
}

}  // namespace

// Settles the mode and checks the options before either helper opens the store, so a wrong
// combination ends the run with no plan shown.
int relinkCommand(const QStringList& words, Io& io) {
    const QString from = QStringLiteral("--from"), to = QStringLiteral("--to"),
                  search = QStringLiteral("--search"), apply = QStringLiteral("--apply"),
                  force = QStringLiteral("--force");
    const Arguments args(words, {{apply, force},
                                 {from, to, search, QStringLiteral("--base")},
                                 1,
                                 1,
                                 {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString file = args.positional()[0];

    store::RelinkRequest request;
    // The presence of --search selects the mode. Either prefix option beside it is refused rather
    // than ignored, and so is --force, which is read only in the prefix branch.
    if (args.has(search)) {
        if (args.has(from) || args.has(to)) {
            return usageFault(io, kCommand,
                              QStringLiteral("give --search or --from and --to, not both"));
        }
        if (args.has(force)) {
            return usageFault(io, kCommand, QStringLiteral("--force goes with --from and --to"));
        }
        request.kind = store::RelinkRequest::Kind::Search;
        request.folder = args.value(search);
        // A folder that does not exist is told here, before any path of the store is looked at.
        if (!fileStatus(request.folder).isFolder) {
            tellFailure(io, kCommand,
                        QStringLiteral("%1 is not a folder to search").arg(shown(request.folder)));
            return kExitFailure;
        }
    } else if (args.has(from) && args.has(to)) {
        request.from = args.value(from);
        request.to = args.value(to);
        request.force = args.has(force);
        if (request.from.isEmpty())
            return usageFault(io, kCommand, QStringLiteral("--from is empty"));
    } else {
        return usageFault(io, kCommand,
                          QStringLiteral("say how to relink: --from OLD_PREFIX --to NEW_PREFIX, or "
                                         "--search FOLDER"));
    }
    const std::optional<QString> base = baseFolderOf(io, kCommand, args, file);
    if (!base) return kExitFailure;
    request.base = *base;

    const bool writing = args.has(apply);
    const RelinkCounts counts =
        writing ? applyAndShow(io, file, request) : planAndShow(io, file, request);
    // The number is filled in before the file name, so a name that holds \"%1\" is not taken for a
    // place still to be filled.
    QString summary =
        writing
            ? QStringLiteral("Wrote %1 new path(s) into %2").arg(counts.changes).arg(shown(file))
            : QStringLiteral("%1 path(s) of %2 would change (nothing written: give --apply)")
                  .arg(counts.changes)
                  .arg(shown(file));
    // Under --force nothing is looked up, so a number of paths naming no file would have no
    // meaning and the note replaces it.
    if (request.force) {
        summary += QStringLiteral("; --force: no path was looked up");
    } else {
        // The arg call applies to the added clause alone, not to the summary, which already holds
        // the file name.
        summary += (writing ? QStringLiteral("; %1 path(s) still name no file")
                            : QStringLiteral("; %1 path(s) would still name no file"))
                       .arg(counts.broken);
    }
    if (counts.kept > 0) {
        summary += QStringLiteral("; %1 path(s) kept as they are, their new path naming no file")
                       .arg(counts.kept);
    }
    io.out << summary << ".\n";
    // The status speaks of the paths left over, not of the writing: a run that wrote 5 paths and
    // left 1 broken still ends with kExitProblems.
    return counts.broken == 0 && counts.kept == 0 ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

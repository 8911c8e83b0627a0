#include "platform/DBEngine.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "store/Relink.h"
#include "store/Store.h"
#include "tool/Commands.h"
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

QString groupOf(const store::RelinkModel& model) {
    return model.groupPosition < 0 ? QString::fromLatin1(kNoGroup) : model.group.toText();
}

}  // namespace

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
    store::RelinkPlan plan;
    if (writing) {
        store::DatabasePtr db = store::openStore(file);
        plan = store::applyRelink(*db, request);
        store::closeStore(db);
        io.storeChanged = !plan.changes.empty();
    } else {
        // A dry run only reads, so a write-protected store can be planned for.
        const std::unique_ptr<Database> db =
            DBEngine::instance().OpenDatabase(file, false, true, QString());
        plan = store::planRelink(*db, request);
        db->Close();
    }

    if (!plan.changes.empty()) {
        std::vector<QStringList> rows;
        for (const store::RelinkChange& change : plan.changes) {
            rows.push_back({groupOf(change.model), change.model.name.toText(),
                            change.oldPath.toText(), readableName(change.newPath)});
        }
        io.out << alignedTable({QStringLiteral("GROUP"), QStringLiteral("MODEL"),
                                QStringLiteral("OLD PATH"), QStringLiteral("NEW PATH")},
                               rows);
    }
    if (!plan.kept.empty()) {
        if (!plan.changes.empty()) io.out << '\n';
        io.out << "Kept: the new path names no file (--force rewrites them anyway):\n";
        std::vector<QStringList> rows;
        for (const store::RelinkChange& kept : plan.kept) {
            rows.push_back({groupOf(kept.model), kept.model.name.toText(), kept.oldPath.toText(),
                            readableName(kept.newPath)});
        }
        io.out << alignedTable({QStringLiteral("GROUP"), QStringLiteral("MODEL"),
                                QStringLiteral("PATH"), QStringLiteral("NEW PATH")},
                               rows);
    }
    if (!plan.broken.empty()) {
        if (!plan.changes.empty() || !plan.kept.empty()) io.out << '\n';
        io.out << "Still naming no file:\n";
        std::vector<QStringList> rows;
        for (const store::StillBroken& broken : plan.broken) {
            rows.push_back({groupOf(broken.model), broken.model.name.toText(), broken.path.toText(),
                            broken.why});
        }
        io.out << alignedTable({QStringLiteral("GROUP"), QStringLiteral("MODEL"),
                                QStringLiteral("PATH"), QStringLiteral("WHY")},
                               rows);
    }
    QString summary =
        writing ? QStringLiteral("Wrote %1 new path(s) into %2")
                      .arg(plan.changes.size())
                      .arg(shown(file))
                : QStringLiteral("%1 path(s) of %2 would change (nothing written: give --apply)")
                      .arg(plan.changes.size())
                      .arg(shown(file));
    if (request.force) {
        summary += QStringLiteral("; --force: no path was looked up");
    } else {
        summary += (writing ? QStringLiteral("; %1 path(s) still name no file")
                            : QStringLiteral("; %1 path(s) would still name no file"))
                       .arg(plan.broken.size());
    }
    if (!plan.kept.empty()) {
        summary += QStringLiteral("; %1 path(s) kept as they are, their new path naming no file")
                       .arg(plan.kept.size());
    }
    io.out << summary << ".\n";
    return plan.broken.empty() && plan.kept.empty() ? kExitOk : kExitProblems;
}

}  // namespace stervan::tool

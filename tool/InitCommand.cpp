#include <QDir>
#include <QFile>
#include <QSet>

#include "platform/DatabaseFile.h"
#include "platform/DbError.h"
#include "platform/FileMoves.h"
#include "platform/FileSystem.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/BackupCopy.h"
#include "store/Store.h"
#include "store/StoreAccess.h"
#include "store/StoreEdits.h"
#include "store/StoreFiles.h"
#include "tool/Commands.h"
#include "tool/ToolFailure.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "init";

const char kHelp[] = R"help(Usage: stervan-store init STORE [--groups NAMES]

Makes a new store at STORE with the tables the editor needs: table Category
holds the groups given, in the order given (their IDs 1, 2, 3, ... so the first
is group position 0), table Stervan is empty, and the first-run flag in table
trace is off. An existing file is never overwritten. The store is made as
STORE.initializing beside STORE and put in place whole (with its default
copy made first), so a stopped init leaves no half-made store; the next init
removes what a stopped one left.

A store named Stervan.mdb is the store of an application folder: its default
copy Default/Default.mdb is made beside it too (a copy of the new store; one
that exists is left alone), and init warns when the suite's companion is not
in the folder yet. It must be there before the editor's first close, which
starts it (and fails as a run-time error without it).

Options:
  --groups NAMES   the group names, separated by commas ("Cars,Trucks");
                   spaces around each name are left out, as add-group leaves
                   them out; a name may not be empty, hold a control
                   character (a tab, a line break) or be given twice
)help";

// The name the new store is made under, beside its own: a name the next init
// knows, so that what a stopped one left is found and removed.
QString makingName(const QString& file) { return file + QStringLiteral(".initializing"); }

// Removes what an init stopped midway left beside `file` (which does not
// exist): the store it was making with its journal and, when it had made it
// already, the default copy of that store (the same bytes), and a new default
// copy the back-up copy had not put in place yet. Says what it removed.
void removeStoppedInit(Io& io, const QString& file, const QString& defaultCopy) {
    const QString making = makingName(file);
    QStringList removed;
    const auto remove = [&](const QString& name) {
        QString why;
        if (!removeFile(name, &why)) {
            throw ToolFailure(QStringLiteral("%1, left by an init that was stopped, cannot be "
                                             "removed: %2")
                                  .arg(shown(name), why));
        }
        removed << shown(name);
    };
    if (entryExists(making)) {
        if (!defaultCopy.isEmpty() && fileStatus(defaultCopy).isFile && fileStatus(making).isFile) {
            QFile a, b;
            QString why;
            if (openFile(a, making, QIODevice::ReadOnly, &why) &&
                openFile(b, defaultCopy, QIODevice::ReadOnly, &why) && a.size() == b.size() &&
                a.readAll() == b.readAll()) {
                a.close();
                b.close();
                remove(defaultCopy);
            }
        }
        if (entryExists(journalOf(making))) {
            remove(journalOf(making));
        }
        remove(making);
    }
    if (!defaultCopy.isEmpty() && fileStatus(folderOf(defaultCopy)).isFolder) {
        // The back-up copy's new file, never put in place: no editor writes
        // there while the folder has no store.
        const QString prefix = lastElement(defaultCopy) + u'.';
        for (const QString& entry : folderEntries(folderOf(defaultCopy))) {
            if (entry.startsWith(prefix) && entry.endsWith(QLatin1String(".tmp")) &&
                entry.size() == prefix.size() + 10) {
                remove(QDir::toNativeSeparators(folderOf(defaultCopy) + u'/' + entry));
            }
        }
    }
    if (!removed.isEmpty()) {
        io.out << QStringLiteral("Removed what an init that was stopped left: %1.\n")
                      .arg(removed.join(QStringLiteral(", ")));
    }
}

// A store named as the editor's lays out the rest of its application folder:
// the default copy, which the editor's close writes over (a copy of the new
// store `made`, as a close would leave it; one already there is left alone),
// made before the store is put in place.
void makeDefaultCopy(Io& io, const QString& made, const QString& file, const QString& defaultCopy) {
    if (entryExists(defaultCopy)) {
        io.out
            << QStringLiteral("%1 exists already and was left as it is.\n").arg(shown(defaultCopy));
        return;
    }
    const QString folder = folderOf(defaultCopy);
    QString why;
    if (!fileStatus(folder).isFolder && !makeFolder(folder, &why)) {
        throw ToolFailure(QStringLiteral("the folder %1 for the default copy of %2 could not be "
                                         "made: %3")
                              .arg(shown(folder), shown(file), why));
    }
    store::backupCopy(made, defaultCopy);
    io.out << QStringLiteral("Made its default copy %1.\n").arg(shown(defaultCopy));
}

// A word on the companion, which the editor's close starts and fails without.
void warnOfCompanion(Io& io, const QString& appFolder) {
    const QString companion = store::companionFile(appFolder);
    if (!fileStatus(companion).isFile) {
        tellWarning(io, kCommand,
                    QStringLiteral("the suite's companion %1 is not there; put it in %2 before "
                                   "the editor's first close, which starts it and fails without "
                                   "it")
                        .arg(shown(companion), shown(appFolder)));
    }
}

}  // namespace

int initCommand(const QStringList& words, Io& io) {
    const Arguments args(words,
                         {{}, {QStringLiteral("--groups")}, 1, 1, {QStringLiteral("STORE")}});
    if (auto status = helpOrUsage(io, kCommand, kHelp, args)) return *status;
    const QString& given = args.positional()[0];

    QStringList groups;
    if (args.has(QStringLiteral("--groups"))) {
        QSet<QString> seen;
        for (const QString& part : args.value(QStringLiteral("--groups")).split(u',')) {
            if (part.trimmed().isEmpty()) {
                return usageFault(io, kCommand,
                                  QStringLiteral("--groups holds an empty group name"));
            }
            const std::optional<QString> given =
                groupNameWordOf(io, kCommand, QStringLiteral("--groups"), part);
            if (!given) return kExitFailure;
            const QString& name = *given;
            if (seen.contains(name)) {
                return usageFault(io, kCommand,
                                  QStringLiteral("--groups names \"%1\" twice").arg(name));
            }
            seen.insert(name);
            groups << name;
        }
        if (groups.size() > store::kMaxGroups) {
            return usageFault(io, kCommand,
                              QStringLiteral("%1 groups given; a store addresses at most %2")
                                  .arg(groups.size())
                                  .arg(store::kMaxGroups));
        }
    }

    if (given.isEmpty()) {
        return usageFault(io, kCommand, QStringLiteral("STORE is empty: give the new file's name"));
    }
    // Named whole, as its default copy and its folder are in what init says.
    const QString file = QDir::toNativeSeparators(absoluteName(given));
    // Stopped after the new store took its name: only the making name is left over.
    if (entryExists(makingName(file)) && sameFile(makingName(file), file)) {
        removeFile(makingName(file));
    }
    if (entryExists(file)) {
        tellFailure(
            io, kCommand,
            QStringLiteral("%1 already exists; init never overwrites a file").arg(shown(file)));
        return kExitFailure;
    }
    if (!fileStatus(folderOf(file)).isFolder) {
        tellFailure(io, kCommand,
                    QStringLiteral("cannot make %1: its folder %2 does not exist")
                        .arg(shown(file), shown(folderOf(file))));
        return kExitFailure;
    }
    const bool suiteStore =
        lastElement(file).compare(QLatin1String(store::kStoreName), kNameCase) == 0;
    const QString appFolder = QDir::toNativeSeparators(folderOf(file));
    const QString defaultCopy = suiteStore ? store::defaultCopyFile(appFolder) : QString();
    removeStoppedInit(io, file, defaultCopy);

    const QString making = makingName(file);
    const auto removeMaking = [&] {
        removeFile(journalOf(making));
        return removeFile(making);
    };
    store::DatabasePtr db;
    try {
        db = store::createStore(making);
    } catch (const DbError& e) {
        tellFailure(io, kCommand,
                    QStringLiteral("cannot make the store %1 (it is made as %2 first): %3")
                        .arg(shown(file), shown(making), e.message()));
        return kExitFailure;
    }
    try {
        store::addGroups(*db, groups);
        store::closeStore(db);
    } catch (const Failure& e) {
        db.reset();
        const bool removed = removeMaking();
        tellFailure(io, kCommand,
                    QStringLiteral("cannot make the store %1: %2%3")
                        .arg(shown(file), e.message(),
                             removed ? QStringLiteral("; the half-made file was removed")
                                     : QStringLiteral("; the half-made file could not be "
                                                      "removed")));
        return kExitFailure;
    }
    try {
        if (suiteStore) makeDefaultCopy(io, making, file, defaultCopy);
        // The whole store takes its name in one step, never over a file made
        // there meanwhile.
        QString why;
        if (!keepAs(making, file, &why)) {
            throw ToolFailure(
                QStringLiteral("the new store cannot take the name %1: %2").arg(shown(file), why));
        }
        removeFile(making);
        syncFolder(appFolder);
    } catch (const Failure& e) {
        removeMaking();
        tellFailure(io, kCommand,
                    QStringLiteral("cannot make the store %1: %2; nothing was made")
                        .arg(shown(file), e.message()));
        return kExitFailure;
    }
    io.out << QStringLiteral("Made the store %1 with %2 group(s).\n")
                  .arg(shown(file))
                  .arg(groups.size());
    if (suiteStore) warnOfCompanion(io, appFolder);
    return kExitOk;
}

}  // namespace stervan::tool

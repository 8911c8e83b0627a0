#include <QDir>
#include <QSet>

#include "platform/DbError.h"
#include "platform/NativePaths.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/BackupCopy.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "store/StoreAccess.h"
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
trace is off. An existing file is never overwritten.

A store named Stervan.mdb is the store of an application folder: its default
copy Default/Default.mdb is made beside it too (a copy of the new store; one
that exists is left alone), and init warns when the suite's companion is not
in the folder yet. It must be there before the editor's first close, which
starts it (and fails as a run-time error without it).

Options:
  --groups NAMES   the group names, separated by commas ("Cars,Trucks");
                   spaces around each name are left out; a name may not be
                   empty or given twice
)help";

// Writes the groups into the store just made, in one transaction.
void writeGroups(Database& db, const QStringList& groups) {
    Transaction transaction(db);
    const store::RecordsetPtr rs = db.OpenRecordset(QLatin1String(store::kCategoryTableQuery));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        rs->AddNew();
        rs->Fields(QStringLiteral("ID")) = Value(qint64{i + 1});
        rs->Fields(QStringLiteral("name")) = Value(groups[i]);
        rs->Update();
    }
    rs->Close();
    transaction.commit();
}

// A store named as the editor's lays out the rest of its application folder:
// the default copy, which the editor's close writes over (a copy of the new
// store, as a close would leave it; one already there is left alone), and a
// word on the companion, which the close starts and fails without.
void layOutSuite(Io& io, const QString& appFolder) {
    const QString defaultCopy = store::defaultCopyFile(appFolder);
    if (entryExists(defaultCopy)) {
        io.out
            << QStringLiteral("%1 exists already and was left as it is.\n").arg(shown(defaultCopy));
    } else {
        const QString folder = folderOf(defaultCopy);
        QString why;
        if (!fileStatus(folder).isFolder && !makeFolder(folder, &why)) {
            throw ToolFailure(QStringLiteral("the store %1 was made, but the folder %2 for its "
                                             "default copy could not be made: %3")
                                  .arg(shown(store::storeFile(appFolder)), shown(folder), why));
        }
        store::backupCopy(store::storeFile(appFolder), defaultCopy);
        io.out << QStringLiteral("Made its default copy %1.\n").arg(shown(defaultCopy));
    }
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
    const QString file = args.positional()[0];

    QStringList groups;
    if (args.has(QStringLiteral("--groups"))) {
        QSet<QString> seen;
        for (const QString& part : args.value(QStringLiteral("--groups")).split(u',')) {
            const QString name = part.trimmed();
            if (name.isEmpty()) {
                return usageFault(io, kCommand,
                                  QStringLiteral("--groups holds an empty group name"));
            }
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

    if (file.isEmpty()) {
        return usageFault(io, kCommand, QStringLiteral("STORE is empty: give the new file's name"));
    }
    if (entryExists(file)) {
        tellFailure(
            io, kCommand,
            QStringLiteral("%1 already exists; init never overwrites a file").arg(shown(file)));
        return kExitFailure;
    }
    store::DatabasePtr db;
    try {
        db = store::createStore(file);
    } catch (const DbError& e) {
        tellFailure(io, kCommand, e.message());
        return kExitFailure;
    }
    try {
        writeGroups(*db, groups);
        store::closeStore(db);
    } catch (const Failure& e) {
        db.reset();
        removeFile(file + QStringLiteral("-journal"));
        const bool removed = removeFile(file);
        tellFailure(io, kCommand,
                    QStringLiteral("cannot make the store %1: %2%3")
                        .arg(shown(file), e.message(),
                             removed ? QStringLiteral("; the half-made file was removed")
                                     : QStringLiteral("; the half-made file could not be "
                                                      "removed")));
        return kExitFailure;
    }
    io.out << QStringLiteral("Made the store %1 with %2 group(s).\n")
                  .arg(shown(file))
                  .arg(groups.size());
    if (lastElement(file).compare(QLatin1String(store::kStoreName), kNameCase) == 0) {
        layOutSuite(io, QDir::toNativeSeparators(folderOf(file)));
    }
    return kExitOk;
}

}  // namespace stervan::tool

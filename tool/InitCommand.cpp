#include <QSet>

#include "platform/DbError.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"
#include "store/Store.h"
#include "tool/Commands.h"
#include "tool/StoreAccess.h"

namespace stervan::tool {

namespace {

const char kCommand[] = "init";

const char kHelp[] = R"help(Usage: stervan-store init STORE [--groups NAMES]

Makes a new store at STORE with the tables the editor needs: table Category
holds the groups given, in the order given (their IDs 1, 2, 3, ... so the first
is group position 0), table Stervan is empty, and the first-run flag in table
trace is off. An existing file is never overwritten.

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
        if (groups.size() > kMaxGroups) {
            return usageFault(io, kCommand,
                              QStringLiteral("%1 groups given; a store addresses at most %2")
                                  .arg(groups.size())
                                  .arg(kMaxGroups));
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
    return kExitOk;
}

}  // namespace stervan::tool

#include "store/Store.h"

#include "platform/DBEngine.h"
#include "platform/DbError.h"
#include "platform/FileKind.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"
#include "store/Schema.h"

namespace stervan::store {

namespace {

// Steps from the first row to the row at `position`, testing for the end of
// the rows before every move and after the last one. A 32-bit counter runs
// from 0 up to position - 1, so position 0 makes no move. RowFound::No (and
// `rs` closed) when the position names no row.
RowFound moveToPosition(Recordset& rs, qint32 position) {
    if (position >= 0) {
        for (qint32 i = 0; i < position && !rs.Eof(); ++i) rs.MoveNext();
        if (!rs.Eof()) return RowFound::Yes;
    }
    rs.Close();
    return RowFound::No;
}

// Whether the current row of `rs`, reached at the two positions, is the row
// `listed` showed there; `name` is its Name as text, or null when the query
// does not read the name. Closes `rs` when it is not.
RowFound checkListed(Recordset& rs, qint32 groupPosition, qint32 modelPosition,
                     const ModelListing& listed, const QString* name) {
    const auto m = static_cast<size_t>(modelPosition);
    const bool same = groupPosition == listed.groupPosition && m < listed.rowIds.size() &&
                      rs.rowId() == listed.rowIds[m] &&
                      (name == nullptr || *name == listed.names[modelPosition]);
    if (same) return RowFound::Yes;
    rs.Close();
    return RowFound::No;
}

// The models query at the two positions, checked against the listing; on Yes
// the row is current in `pathRs`.
RowFound readListed(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition,
                    qint32 modelPosition, const ModelListing& listed) {
    openModels(pathDb, pathRs, groupPosition);
    if (moveToPosition(*pathRs, modelPosition) == RowFound::No) return RowFound::No;
    const QString name = pathRs->Fields(QStringLiteral("name")).value().toText();
    return checkListed(*pathRs, groupPosition, modelPosition, listed, &name);
}

}  // namespace

DatabasePtr openStore(const QString& file) { return openSuiteFile(file, folderOf(file)); }

DatabasePtr openSuiteFile(const QString& file, const QString& appFolder) {
    try {
        return DBEngine::instance().OpenDatabase(file, false, false, QString());
    } catch (const DbError& e) {
        if (!isJetDatabaseFile(file)) throw;
        throw DbError(QStringLiteral("%1 is a Jet database file, a kind this program does not "
                                     "read. Convert it with: stervan-store migrate %2")
                          .arg(shownName(file), shownName(appFolder)),
                      e.code());
    }
}

DatabasePtr createStore(const QString& file) {
    return DBEngine::instance().CreateDatabase(file, kSchemaSql);
}

void closeStore(DatabasePtr& pathDb) {
    if (pathDb) pathDb->Close();
    pathDb.reset();
}

void openGroups(Database& pathDb, RecordsetPtr& pathRs) {
    pathRs = pathDb.OpenRecordset(QLatin1String(kGroupsQuery));
}

void openModels(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition) {
    pathRs = pathDb.OpenRecordset(modelsQuery(groupPosition));
}

ModelListing readListing(Recordset& rs, qint32 groupPosition) {
    ModelListing listed;
    listed.groupPosition = groupPosition;
    const FieldRef name = rs.Fields(QStringLiteral("name"));  // looked up once, read per row
    while (!rs.Eof()) {
        listed.names << name.value().toText();
        listed.rowIds.push_back(rs.rowId());
        rs.MoveNext();
    }
    rs.Close();
    return listed;
}

RowFound positionalRead(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition,
                        qint32 modelPosition, const ModelListing& listed) {
    return readListed(pathDb, pathRs, groupPosition, modelPosition, listed);
}

RowFound WritePath(Database& pathDb, RecordsetPtr& pathRs, const QString& path,
                   qint32 groupPosition, qint32 modelPosition, const ModelListing& listed) {
    if (groupPosition < 0 || modelPosition < 0) return RowFound::No;
    Transaction transaction(pathDb);
    // The path query reads no name: the models query checks it first.
    if (readListed(pathDb, pathRs, groupPosition, modelPosition, listed) == RowFound::No) {
        return RowFound::No;
    }
    pathRs->Close();
    pathRs = pathDb.OpenRecordset(pathQuery(groupPosition));
    if (moveToPosition(*pathRs, modelPosition) == RowFound::No ||
        checkListed(*pathRs, groupPosition, modelPosition, listed, nullptr) == RowFound::No) {
        return RowFound::No;
    }
    pathRs->Edit();
    pathRs->Fields(0) = Value(path);
    pathRs->Update();
    pathRs->Close();
    transaction.commit();
    return RowFound::Yes;
}

bool userCanMend(const DbError& failure) {
    return failure.lockedElsewhere() || failure.writeProtected() || failure.diskFull();
}

bool lockedByAnotherProgram(const DbError& failure) { return failure.lockedElsewhere(); }

bool storeReplaced(const DbError& failure) { return failure.fileReplaced(); }

}  // namespace stervan::store

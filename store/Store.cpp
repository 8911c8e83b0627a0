#include "store/Store.h"

#include "platform/DBEngine.h"
#include "store/Queries.h"

namespace stervan::store {

namespace {

// Steps from the first row to the row at `position`, testing for the end of
// the rows before every move and after the last one. A 16-bit counter runs
// from 0 up to position - 1, so position 0 makes no move. RowFound::No (and
// `pathRs` closed) when the position names no row.
RowFound moveToPosition(Recordset& rs, qint16 position) {
    if (position >= 0) {
        const qint16 last = static_cast<qint16>(position - 1);
        for (qint16 i = 0; i <= last && !rs.Eof(); ++i) rs.MoveNext();
        if (!rs.Eof()) return RowFound::Yes;
    }
    rs.Close();
    return RowFound::No;
}

}  // namespace

DatabasePtr openStore(const QString& file) {
    return DBEngine::instance().OpenDatabase(file, false, false, QString());
}

void closeStore(DatabasePtr& pathDb) {
    if (pathDb) pathDb->Close();
    pathDb.reset();
}

void openGroups(Database& pathDb, RecordsetPtr& pathRs) {
    pathRs = pathDb.OpenRecordset(QLatin1String(kGroupsQuery));
}

void openModels(Database& pathDb, RecordsetPtr& pathRs, qint16 groupPosition) {
    pathRs = pathDb.OpenRecordset(modelsQuery(groupPosition));
}

RowFound positionalRead(Database& pathDb, RecordsetPtr& pathRs, qint16 groupPosition,
                        qint16 modelPosition) {
    openModels(pathDb, pathRs, groupPosition);
    return moveToPosition(*pathRs, modelPosition);
}

RowFound WritePath(Database& pathDb, RecordsetPtr& pathRs, const QString& path,
                   qint16 groupPosition, qint16 modelPosition) {
    pathRs = pathDb.OpenRecordset(pathQuery(groupPosition));
    if (moveToPosition(*pathRs, modelPosition) == RowFound::No) return RowFound::No;
    pathRs->Edit();
    pathRs->Fields(0) = Value(path);
    pathRs->Update();
    pathRs->Close();
    return RowFound::Yes;
}

}  // namespace stervan::store

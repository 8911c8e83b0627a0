#include "store/Store.h"

#include <QFile>
#include <QtEndian>

#include "platform/DBEngine.h"
#include "platform/DbError.h"
#include "platform/FileKind.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "platform/Transaction.h"
#include "store/Queries.h"
#include "store/Schema.h"
#include "store/StoreAccess.h"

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
        throw e.withMessage(QStringLiteral("%1 is a Jet database file, a kind this program does "
                                           "not read. Convert it with: stervan-store migrate %2")
                                .arg(shownName(file), shownName(appFolder)));
    }
}

StoreMark markStore(Database& pathDb) { return {pathDb.openedIdentity(), pathDb.fileHeader()}; }

void refreshMark(StoreMark& mark, Database& pathDb) {
    if (!(pathDb.openedIdentity() == mark.identity)) return;
    try {
        mark.header = pathDb.fileHeader();
    } catch (const DbError&) {
        // The header as read before: the change counter only goes on from it.
    }
}

namespace {

quint32 headerWord(const QByteArray& header, int offset) {
    return qFromBigEndian<quint32>(header.constData() + offset);
}

// Whether `now` is a header SQLite writers can have made of `seen`.
bool sameStoreContent(const QByteArray& seen, const QByteArray& now) {
    constexpr int kSize = 100;
    if (seen.size() < kSize) return seen == now;  // not a database when marked
    if (now.size() < kSize) return false;
    // The magic string and page size, the text encoding, the application id.
    if (seen.left(18) != now.left(18) || seen.mid(56, 4) != now.mid(56, 4) ||
        seen.mid(68, 4) != now.mid(68, 4)) {
        return false;
    }
    // Every commit that changes the header steps the file change counter on.
    const quint32 counterSeen = headerWord(seen, 24);
    const quint32 counterNow = headerWord(now, 24);
    if (counterNow == counterSeen) return now == seen;
    if (counterNow < counterSeen) return false;
    // The window never changes the schema: a change of the schema cookie is
    // another file's or another program's doing.
    return headerWord(seen, 40) == headerWord(now, 40);
}

}  // namespace

bool stillTheMarkedStore(const StoreMark& mark, const QString& file) {
    if (!mark.identity.known) return true;
    if (!(fileIdentity(file) == mark.identity)) return false;
    QFile read;
    if (!openFile(read, file, QIODevice::ReadOnly, nullptr)) return false;
    return sameStoreContent(mark.header, read.read(100));
}

DatabasePtr reopenStore(const QString& file, const StoreMark& mark) {
    const QString doing =
        QStringLiteral("Could not open the database \"%1\" again").arg(readableName(file));
    if (!stillTheMarkedStore(mark, file)) throw fileReplacedError(doing, file);
    DatabasePtr db = openStore(file);
    // Another file put in its place while it was opened.
    if (mark.identity.known && !(db->openedIdentity() == mark.identity)) {
        db->Close();
        throw fileReplacedError(doing, file);
    }
    return db;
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

DataStamp openListedModels(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition) {
    // Taken before the rows: a change between the two makes the stamp older
    // than the rows, which the next click then reads afresh.
    DataStamp stamp = DataStamp::of(pathDb);
    openModels(pathDb, pathRs, groupPosition);
    return stamp;
}

ModelListing readListing(Recordset& rs, qint32 groupPosition, DataStamp readIn) {
    ModelListing listed;
    listed.groupPosition = groupPosition;
    listed.readIn = std::move(readIn);
    const FieldRef name = rs.Fields(QStringLiteral("name"));  // looked up once, read per row
    while (!rs.Eof()) {
        listed.names << name.value().toText();
        listed.rowIds.push_back(rs.rowId());
        rs.MoveNext();
    }
    rs.Close();
    return listed;
}

PositionalRow positionalRead(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition,
                             qint32 modelPosition, const ModelListing& listed) {
    PositionalRow read;
    const auto m = static_cast<size_t>(modelPosition);
    if (groupPosition >= 0 && groupPosition == listed.groupPosition && modelPosition >= 0 &&
        m < listed.rowIds.size()) {
        // One state of the store for the stamp and the row.
        inReadTransaction(pathDb, [&] {
            if (!listed.readIn.standsFor(pathDb)) return;
            const std::optional<std::vector<Value>> row =
                readRowById(pathDb, QStringLiteral("Stervan"), listed.rowIds[m],
                            {QStringLiteral("Name"), QStringLiteral("Path")});
            if (!row || (*row)[0].toText() != listed.names[modelPosition]) return;
            read = {RowFound::Yes, (*row)[0], (*row)[1]};
        });
        if (read.found == RowFound::Yes) {
            if (pathRs) pathRs->Close();
            return read;
        }
    }
    if (readListed(pathDb, pathRs, groupPosition, modelPosition, listed) == RowFound::No) {
        return read;
    }
    read = {RowFound::Yes, pathRs->Fields(QStringLiteral("Name")).value(),
            pathRs->Fields(QStringLiteral("Path")).value()};
    pathRs->Close();
    return read;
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

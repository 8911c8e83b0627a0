#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/Database.h"
#include "platform/KeyedRead.h"
#include "platform/Recordset.h"

namespace stervan::store {

// The store operations the window's handlers call, with the window's own
// `pathDb` and `pathRs`. Each operation that opens a query into `pathRs` closes
// it again before it returns (the first-run check excepted, see FirstRun.h).
// Every failure of the engine is a DbError.

using DatabasePtr = std::unique_ptr<Database>;
using RecordsetPtr = std::unique_ptr<Recordset>;

// Opens the store file shared and read-write through the process's engine.
// A Jet file in its place fails as openSuiteFile says.
DatabasePtr openStore(const QString& file);

// Opens a file of the suite whose application folder is `appFolder` (the
// store or its default copy). A Jet file, which a suite moved from elsewhere
// may still hold, fails with a DbError that names the command converting it.
DatabasePtr openSuiteFile(const QString& file, const QString& appFolder);

// Makes a new store file at `file` with the store's tables (schema.sql: no
// group, no model, the first-run flag off), open for reading and writing.
// Nothing may exist at that name. A DbError naming the file and the cause when
// it cannot; no half-made file is left then.
DatabasePtr createStore(const QString& file);

// Closes the store and releases it; `pathDb` then refers to no database.
void closeStore(DatabasePtr& pathDb);

// The groups query into `pathRs`, rows left for the caller to read and close.
void openGroups(Database& pathDb, RecordsetPtr& pathRs);

// The models query for a group position into `pathRs`, rows left for the
// caller to read and close.
void openModels(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition);

// What a group click listed: the group position, and for each model position
// the row that stood there (its rowid) and the name shown for it. Another
// program may change the store under the list; the reads and writes by
// position check against this that they reach the row the user saw there.
struct ModelListing {
    qint32 groupPosition = -1;
    std::vector<qint64> rowIds;
    QStringList names;  // the Name of each row as text, as the list shows it
    // Where the store stood when the rows were read (taken before them):
    // while it stands there, the row at each position is the row listed.
    DataStamp readIn;
};

// The group click's opening of the models query: as openModels, and the
// stamp of the store taken first, for readListing.
DataStamp openListedModels(Database& pathDb, RecordsetPtr& pathRs, qint32 groupPosition);

// Reads the rows of the models query opened into `rs` for `groupPosition`
// (openModels) to their end, then closes it. `readIn`: the stamp taken
// before the query was opened (openListedModels), none when it was not.
ModelListing readListing(Recordset& rs, qint32 groupPosition, DataStamp readIn = {});

// Whether a positional read or write found the row it addresses.
enum class RowFound { Yes, No };

// What the positional read found: on Yes the model's Name and Path.
struct PositionalRow {
    RowFound found = RowFound::No;
    Value name;
    Value path;
};

// The positional read: the model at `modelPosition` of the group as the models
// query orders it. RowFound::No when that position names no row (below 0, at
// or past the group's models), or when the row there is not the one `listed`
// showed at that place of that group (another row, or the same row under
// another name). While the store stands where it stood when `listed` was read
// (its stamp, checked in one read with the row), the row listed there is read
// by its key; otherwise the models query is opened into `pathRs` and read
// afresh. `pathRs` is closed on return.
[[nodiscard]] PositionalRow positionalRead(Database& pathDb, RecordsetPtr& pathRs,
                                           qint32 groupPosition, qint32 modelPosition,
                                           const ModelListing& listed);

// The positional write: replaces the Path of the model at the two positions
// with `path` and commits. The row is checked as by the positional read, and
// again where the path query reaches it, in one transaction with the write, so
// no other program changes the rows in between. RowFound::No when the
// positions name no row or not the listed one: nothing is written. `pathRs` is
// closed on return either way; on a failure nothing is written either.
[[nodiscard]] RowFound WritePath(Database& pathDb, RecordsetPtr& pathRs, const QString& path,
                                 qint32 groupPosition, qint32 modelPosition,
                                 const ModelListing& listed);

// Whether a failed save is one the user can mend and try again with the
// window as it is: the store locked by another program, write-protected, or
// on a full disk. Any other failure is one the program cannot go on from.
bool userCanMend(const DbError& failure);

// Whether a failed read by a click is one the user can try again after, with
// the window as it was before the click: the store locked by another program.
bool lockedByAnotherProgram(const DbError& failure);

// What a window knows of the store it opened, to tell it again for the
// window's whole life, also after it closed the store and opened it again:
// the file's identity at the first opening, and SQLite's header as this
// window last read it.
struct StoreMark {
    FileIdentity identity;  // not known until taken
    QByteArray header;
};

// The mark of the store open as `pathDb`, or `mark` brought up to date
// after this window's own write (its header read anew, kept as it was when
// that read fails; the identity kept).
StoreMark markStore(Database& pathDb);
void refreshMark(StoreMark& mark, Database& pathDb);

// Whether the file at `file` is still the store `mark` was taken of: the same
// file (not removed, no other renamed over it), and its content changed only
// as SQLite writers change it (the change counter never goes back, the
// header never changes without it, the schema, page size and encoding stay).
// A file copied over the store in place fails the second. Reads the header
// by a handle of its own: the window's own connection must be closed. True
// when no mark was taken.
bool stillTheMarkedStore(const StoreMark& mark, const QString& file);

// Opens the store again after this window closed it, when it is still the
// store `mark` was taken of; otherwise fails as a replaced store does
// (storeReplaced), having read and written nothing.
DatabasePtr reopenStore(const QString& file, const StoreMark& mark);

// Whether the failure is the store's file found replaced or removed by
// another program since it was opened (see Database::stillTheFileOpened):
// nothing was read or written, and only a new start reaches the new file.
bool storeReplaced(const DbError& failure);

}  // namespace stervan::store

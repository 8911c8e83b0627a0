#pragma once

#include <QString>
#include <memory>

#include "platform/Database.h"
#include "platform/Recordset.h"

namespace stervan::store {

// The store operations the window's handlers call, with the window's own
// `pathDb` and `pathRs`. Each operation that opens a query into `pathRs` closes
// it again before it returns (the first-run check excepted, see FirstRun.h).
// Every failure of the engine is a DbError.

using DatabasePtr = std::unique_ptr<Database>;
using RecordsetPtr = std::unique_ptr<Recordset>;

// Opens the store file shared and read-write through the process's engine.
DatabasePtr openStore(const QString& file);

// Closes the store and releases it; `pathDb` then refers to no database.
void closeStore(DatabasePtr& pathDb);

// The groups query into `pathRs`, rows left for the caller to read and close.
void openGroups(Database& pathDb, RecordsetPtr& pathRs);

// The models query for a group position into `pathRs`, rows left for the
// caller to read and close.
void openModels(Database& pathDb, RecordsetPtr& pathRs, qint16 groupPosition);

// Whether a positional read or write found the row it addresses.
enum class RowFound { Yes, No };

// The positional read: opens the models query for the group and makes the model
// at `modelPosition` current. RowFound::No when that position names no row
// (below 0, at or past the group's models); `pathRs` is then closed. On Yes the
// caller reads "Path" and closes `pathRs`.
[[nodiscard]] RowFound positionalRead(Database& pathDb, RecordsetPtr& pathRs, qint16 groupPosition,
                                      qint16 modelPosition);

// The positional write: replaces the Path of the model at the two positions
// with `path` and commits at once. RowFound::No when the positions name no row:
// nothing is written. `pathRs` is closed on return either way.
[[nodiscard]] RowFound WritePath(Database& pathDb, RecordsetPtr& pathRs, const QString& path,
                                 qint16 groupPosition, qint16 modelPosition);

}  // namespace stervan::store

#pragma once

#include <QString>
#include <functional>

#include "platform/Value.h"
#include "store/Store.h"

namespace stervan::store {

// The first-run check: reads the flag from the first row of the flag query
// into `pathRs`; when it is set (any non-zero value), clears it, commits, closes
// `pathRs` and returns true: the caller then runs the import. Otherwise returns
// false and leaves `pathRs` open, for the groups query to replace.
bool firstRunCheck(Database& pathDb, RecordsetPtr& pathRs);

// Where a replacement of the models hands each new row: its Index, Name,
// Path and District, as they are to be stored.
using ModelRowSink = std::function<void(const Value& index, const Value& name, const Value& path,
                                        const Value& district)>;

// Replaces every row of the store's table Stervan with the rows `rows` gives
// the sink it is handed, in the order given, inside the caller's transaction
// (a failure leaves the rows to its rollback). A store whose table lacks one
// of the four fields is refused with a DbError naming it. The first-run
// import and the conversion of a Jet store both write their models so.
void replaceModels(Database& pathDb, const std::function<void(const ModelRowSink& add)>& rows);

// The first-run import from an existing default copy: every row of its table
// Stervan replaces the store's, four values as read. One transaction: on any
// failure the store's rows are as they were and a DbError is raised.
void importDefaultCopy(Database& pathDb, const QString& defaultCopy);

}  // namespace stervan::store

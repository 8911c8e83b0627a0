#pragma once

#include <QString>

#include "store/Store.h"

namespace stervan::store {

// The first-run check: reads the flag from the first row of the flag query
// into `pathRs`; when it is set (any non-zero value), clears it, commits, closes
// `pathRs` and returns true: the caller then runs the import. Otherwise returns
// false and leaves `pathRs` open, for the groups query to replace.
bool firstRunCheck(Database& pathDb, RecordsetPtr& pathRs);

// The first-run import from an existing default copy: every row of its table
// Stervan replaces the store's, four values as read. One transaction: on any
// failure the store's rows are as they were and a DbError is raised.
void importDefaultCopy(Database& pathDb, const QString& defaultCopy);

}  // namespace stervan::store

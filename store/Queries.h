#pragma once

#include <QString>

namespace stervan::store {

// Every text the program sends to a database, exactly as sent.
inline const char kFlagQuery[] = "select firstflag from trace";
inline const char kGroupsQuery[] = "select name from Category order by ID";
inline const char kWholeTableQuery[] = "Select * from Stervan";
// The pass before models are added: the highest Index, and which names each
// group holds.
inline const char kAppendScanQuery[] = "select Index, District, Name from Stervan";
inline const char kCategoryTableQuery[] = "Select * from Category";
inline const char kClearingStatement[] = "Delete * from Stervan";
// The migration's: every row of the three tables written, and the new
// store's own first-run row cleared before the converted one goes in.
inline const char kWholeCategoryQuery[] = "Select * from Category";
inline const char kWholeTraceQuery[] = "Select * from trace";
inline const char kTraceClearingStatement[] = "Delete * from trace";
// The tool's listing: every row, each group's rows together in the order of
// that group's models query.
inline const char kListingQuery[] = "select * from Stervan order by District, Name";

// "select * from Stervan where district=" N " order by name", N the group
// position in decimal: the only varying part of any text, and only a number.
QString modelsQuery(qint32 groupPosition);
// "select path from Stervan where district=" N " order by name".
QString pathQuery(qint32 groupPosition);
// "select Name from Stervan where District=" N " and Name='" name "'", the
// name's quotes doubled: a group's models of that name, as the store
// compares names.
QString modelNamedQuery(qint32 groupPosition, const QString& name);

}  // namespace stervan::store

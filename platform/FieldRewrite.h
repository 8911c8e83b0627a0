#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Value.h"

namespace stervan {

class Database;

// Gives one field of a table a new value in every row where `rewrite` says
// so, as one statement over the whole table: `rewrite` is asked of each row's
// value and answers the new one, or nullopt to leave the row as it is (it is
// not written). Runs inside the caller's write transaction, which a failure
// leaves to the caller to roll back; a failure thrown by `rewrite` ends the
// statement and is passed on as it was. Returns how many rows were written.
// A DbError for a table or field the file does not hold, or outside a
// transaction.
qint64 rewriteField(Database& db, const QString& table, const QString& field,
                    const std::function<std::optional<Value>(const Value&)>& rewrite);

}  // namespace stervan

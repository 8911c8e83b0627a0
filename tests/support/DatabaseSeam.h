#pragma once

#include <QString>
#include <QStringList>

#include "platform/DatabaseInternals.h"

namespace stervan {

// What a test may reach inside an open Database, and nothing else: its SQLite
// connection (to trace the statements run, to count the rows written) and the
// table fields as the engine reads them.
struct DatabaseSeam {
    static sqlite3* connection(const Database& db) { return DatabaseInternals::handle(db); }
    static QStringList tableFields(const Database& db, const QString& table) {
        return DatabaseInternals::tableFields(db, table, QString());
    }
};

}  // namespace stervan

#pragma once

#include <QString>
#include <QStringList>

#include "platform/Database.h"

namespace stervan {

// What a test may reach inside an open Database, and nothing else: its SQLite
// connection (to trace the statements run, to count the rows written) and the
// table fields as the engine reads them.
struct DatabaseSeam {
    static sqlite3* connection(const Database& db) { return db.handle(); }
    static QStringList tableFields(const Database& db, const QString& table) {
        return db.tableFields(table, QString());
    }
};

}  // namespace stervan

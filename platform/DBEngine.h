#pragma once

#include <QString>
#include <memory>

namespace stervan {

class Database;

// The one database engine of the process, created at its first use and kept
// until the process ends.
class DBEngine {
public:
    static DBEngine& instance();

    // Opens an existing database file, shared with other processes. Never
    // creates a file: a missing file, a folder, a zero-length file or a file
    // that is not a database fails here with a DbError. `options` and
    // `connect` are accepted for the callers' sake and must be false and "".
    // A file whose permission bits (or, on POSIX, its folder's) forbid
    // writing is opened for reading only, whatever `readOnly` says: every
    // write to it then fails with a DbError that says it is write-protected.
    std::unique_ptr<Database> OpenDatabase(const QString& name, bool options = false,
                                           bool readOnly = false, const QString& connect = {});
    // Whether OpenDatabase opens the file at `name` for reading only now,
    // whatever `readOnly` says (judged by the permission bits).
    static bool opensForReadingOnly(const QString& name);

    // Makes a new database file at `name` (nothing may exist there: an
    // existing file is never written into) and runs `schemaSql`, SQL
    // statements separated by ';', in one write transaction; the database is
    // then open for reading and writing. A DbError when it cannot, naming the
    // file and the cause; nothing it made is left behind then.
    std::unique_ptr<Database> CreateDatabase(const QString& name, const char* schemaSql);

    DBEngine(const DBEngine&) = delete;
    DBEngine& operator=(const DBEngine&) = delete;

private:
    DBEngine() = default;
};

}  // namespace stervan

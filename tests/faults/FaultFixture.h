#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "tests/support/StoreFixture.h"

namespace stervan::testing {

// Writes `bytes` as the whole file (made or replaced); false on failure.
bool writeFile(const QString& file, const QByteArray& bytes);

// Opens the file the way the next start of the program would (read-write, the
// schema read), so that a journal a failed write left behind is rolled back
// before anything is judged. Empty text when that worked, else SQLite's word.
QString settle(const QString& file);

// Lays out at `file` what a writer that died mid-transaction on `scratch` (a
// database of committed rows) leaves: the file with some of the
// transaction's pages in it and its journal beside it, hot. `scratch` ends
// rolled back, holding the committed rows.
void leaveHotJournal(const QString& scratch, const QString& file);

// Makes a store of about `megabytes` MB: the small store's two groups, then
// rows of long paths spread over 40 districts.
void buildLargeStore(const QString& file, int megabytes);

// Every file and folder below `root`, relative path to a digest of its bytes
// and its permission bits, so that a change to any file shows.
QMap<QString, QByteArray> treeDigests(const QString& root);
// The entries that differ between two digests, for a readable failure.
QString describeChanges(const QMap<QString, QByteArray>& before,
                        const QMap<QString, QByteArray>& after);

// Empty text when `message` is one a user can act on: it says what failed,
// names `file` (its last element is enough) and gives a reason. Otherwise what
// is wrong with it.
QString unreadableBecause(const QString& message, const QString& file);

// The files in `folder` other than `keep` (the back-up copy's temporary files
// and anything else left there).
QStringList strayFiles(const QString& folder, const QString& keep);

// Adds one line to the figures of this run: `kind` of fault, how many were
// injected, how many lost or damaged anything. The file is named by the
// environment variable STERVAN_FAULTS_TALLY (set by ctest); without it, nothing.
void tally(const QString& kind, int injected, int damaged);

// What the tables of bad files lay out in place of a database (besides
// jetDatabaseStart):
// a database made from `spec`, then cut to its first `bytes` bytes;
void buildTruncated(const QString& file, const StoreSpec& spec, qsizetype bytes);
// a database made from `spec`, then changed by `sql`.
void buildAltered(const QString& file, const StoreSpec& spec, const QString& sql);

// Permission bits that say nobody may write (judged by the bits themselves:
// the tests run as root).
inline constexpr QFile::Permissions kReadOnlyFile =
    QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
inline constexpr QFile::Permissions kReadOnlyFolder =
    kReadOnlyFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// The helper process holding a lock on a database file (FaultHelper's "lock")
// until release() or its end.
class LockHolder {
public:
    LockHolder() = default;
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // `mode` "exclusive" (nobody may read), "reserved" (nobody may write),
    // "journal" (reserved, with a change begun and its journal beside the
    // file) or "read" (a read transaction: in WAL mode its snapshot keeps the
    // log from being written into the file).
    // Empty text once the lock is held, else why not.
    QString take(const QString& file, const QString& mode);
    // Lets the lock go and waits for the helper; true when it ended well.
    bool release();

private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace stervan::testing

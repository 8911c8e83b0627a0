/*
 * Lays out large, cut, altered, locked or half-written store files for the fault tests, and judges
 * what a faulty run left behind. The builders make a whole store first and then extend, change or
 * cut it, while the hot journal comes from copying the files of a transaction still open. Digests
 * of a folder tree taken before and after a step are compared to show what it touched. A lock is
 * held by a separate helper process, steered through one line of its output and the closing of its
 * input. Where a check or a lock returns text, empty text means success.
 */
#include "FaultFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "ChildProcess.h"
#include "platform/SqliteFile.h"
#include "store/Schema.h"
#include "tests/support/StartProcess.h"

namespace stervan::testing {

bool writeFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString settle(const QString& file) {
    // Opening reads the schema: a journal left behind is rolled back.
    return openSqliteFile(file).reason;
}

// Needs a scratch database in rollback journal mode, with enough rows that the update outgrows a
// one-page cache. The ASSERT macros only return from this function, so a caller that must not go
// on has to check for a fatal failure itself.
void leaveHotJournal(const QString& scratch, const QString& file) {
    const QByteArray committed = fileBytes(scratch);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(scratch.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // A cache too small for the transaction: changed pages go into the file
    // before the commit.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA cache_size = 1; BEGIN; "
                           "UPDATE Stervan SET Path = Path || ' uncommitted';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // Copied while the writer is in the middle of it: its file and journal are
    // what it would leave if it died now. (Reading the file through a handle
    // of our own drops the writer's locks, which no longer matter.)
    const QByteArray torn = fileBytes(scratch);
    const QByteArray journal = fileBytes(scratch + QStringLiteral("-journal"));
    // Only after both copies are in memory: the rollback puts the committed pages back and ends
    // the journal.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // With no changed page in the file there would be nothing to roll back, and a test built on it
    // would prove nothing.
    ASSERT_NE(torn, committed) << "no page of the transaction reached the file";
    ASSERT_FALSE(journal.isEmpty());
    ASSERT_TRUE(writeFile(file, torn));
    ASSERT_TRUE(writeFile(file + QStringLiteral("-journal"), journal));
}

void buildLargeStore(const QString& file, int megabytes) {
    StoreSpec spec;
    spec.groups = {{1, "One"}, {2, "Two"}};
    spec.models = {{1, "a", "one.cat", 0}, {2, "b", "two.cat", 1}};
    buildStore(file, spec);
    // About 3300 rows of 300 bytes to the megabyte, made by SQLite itself.
    const int rows = megabytes * 3300;
    // The recursion counts i from 0 to rows - 1, hence the argument below: 2 MB gives 6600 rows, i
    // from 0 to 6599. Index starts at 10, clear of the two small models, and each path gets 220
    // letters p from the 110 zero bytes written as hex.
    execSql(file, QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < %1) "
                      "INSERT INTO Stervan (\"Index\", Name, Path, District) "
                      "SELECT i + 10, 'model ' || i, 'C:\\catalogs\\' || "
                      "replace(hex(zeroblob(110)), '0', 'p') || '\\' || i || '.cat', i % 40 FROM n")
                      .arg(rows - 1));
}

QMap<QString, QByteArray> treeDigests(const QString& root) {
    QMap<QString, QByteArray> digests;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(path);
        const QByteArray mode = QByteArray::number(int(info.permissions()), 16);
        // Links are tested first because isDir and isFile look through a link at its target. The
        // iterator does not enter linked folders, so only the target's name counts.
        if (info.isSymLink()) {
            digests.insert(name, "link to " + QFile::encodeName(info.symLinkTarget()));
            continue;
        }
        if (info.isDir()) {
            digests.insert(name, "folder " + mode);
            continue;
        }
        // A pipe or a device is never opened: that could wait for ever.
        if (!info.isFile()) {
            digests.insert(name, "special " + mode);
            continue;
        }
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The hash reads the file in pieces, so a large store is not loaded whole.
        if (f.open(QIODevice::ReadOnly)) hash.addData(&f);
        digests.insert(name, hash.result().toHex() + " " + mode);
    }
    return digests;
}

QString describeChanges(const QMap<QString, QByteArray>& before,
                        const QMap<QString, QByteArray>& after) {
    QStringList changes;
    // Removed and changed entries come first, then added ones, each in name order: {a:1, b:2}
    // against {b:3, c:4} gives "removed a, changed b, added c". A renamed file shows as one
    // removed and one added.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key())) {
            changes << QStringLiteral("removed ") + it.key();
        } else if (after.value(it.key()) != it.value()) {
            changes << QStringLiteral("changed ") + it.key();
        }
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key())) changes << QStringLiteral("added ") + it.key();
    }
    return changes.join(QStringLiteral(", "));
}

QString unreadableBecause(const QString& message, const QString& file) {
    if (message.trimmed().isEmpty()) return QStringLiteral("the message is empty");
    const QString name = QFileInfo(file).fileName();
    if (!message.contains(name, Qt::CaseInsensitive)) {
        return QStringLiteral("it does not name the file %1").arg(name);
    }
    if (message.contains(QLatin1String("(null)")) || message.contains(QLatin1String("%1"))) {
        return QStringLiteral("it holds an unfilled place");
    }
    // Beyond the file's name there must be words of a reason.
    QString rest = message;
    // The full path goes before the bare name: taking the name out first would break the path
    // apart, and the letters of its folders would count as a reason.
    rest.remove(file, Qt::CaseInsensitive);
    rest.remove(QDir::toNativeSeparators(file), Qt::CaseInsensitive);
    rest.remove(name, Qt::CaseInsensitive);
    int letters = 0;
    for (QChar c : rest) letters += c.isLetter() ? 1 : 0;
    // "Cannot open Store.mdb" leaves 10 letters and fails; "Cannot open Store.mdb: file is not a
    // database" leaves 28 and passes.
    if (letters < 20) return QStringLiteral("it gives no reason");
    return {};
}

QStringList strayFiles(const QString& folder, const QString& keep) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(keep);
    return names;
}

void tally(const QString& kind, int injected, int damaged) {
    const QByteArray file = qgetenv("STERVAN_FAULTS_TALLY");
    if (file.isEmpty()) return;
    // Kind, injected and damaged are split by tabs, so kind itself must hold no tab or newline.
    const QByteArray line = kind.toUtf8() + '\t' + QByteArray::number(injected) + '\t' +
                            QByteArray::number(damaged) + '\n';
    // One short write with O_APPEND: lines of tests run in parallel never mix.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

void buildTruncated(const QString& file, const StoreSpec& spec, qsizetype bytes) {
    buildStore(file, spec);
    const QByteArray whole = fileBytes(file);
    // A cut at or beyond the end would leave a whole database, so that is an error in the test's
    // own figures.
    if (whole.size() <= bytes) throw std::logic_error("the database is too small to be cut");
    if (!writeFile(file, whole.left(bytes))) throw std::runtime_error("cannot cut the database");
}

void buildAltered(const QString& file, const StoreSpec& spec, const QString& sql) {
    buildStore(file, spec);
    execSql(file, sql);
}

LockHolder::~LockHolder() { release(); }

QString LockHolder::take(const QString& file, const QString& mode) {
    // One holder has at most one helper: a lock taken earlier is let go before the new one is
    // asked for.
    release();
    process_ = std::make_unique<QProcess>();
    // The helper's error output goes straight to the test's own, so it cannot be mistaken for the
    // answer read below.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startProcess(*process_, helperProgram(), {QStringLiteral("lock"), file, mode}))
        return process_->errorString();
    // Waits for a whole line, as the answer may arrive in pieces; the 20 seconds apply to each
    // wait, not to the sum. After a failure the helper stays until release(), the next take() or
    // the destructor ends it.
    while (!process_->canReadLine()) {
        if (!process_->waitForReadyRead(20000)) return QStringLiteral("the helper said nothing");
    }
    const QByteArray line = process_->readLine().trimmed();
    return line == "locked" ? QString()
                            : QStringLiteral("the helper said ") + QString::fromUtf8(line);
}

bool LockHolder::release() {
    if (!process_) return true;
    // The helper holds the lock until its input closes.
    process_->closeWriteChannel();
    const bool ended = process_->waitForFinished(20000);
    // A helper that ignores its closed input is killed, which frees the lock too, but the result
    // is still false.
    if (!ended) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // Read before the reset below, which destroys the process object.
    const bool well =
        ended && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    process_.reset();
    return well;
}

}  // namespace stervan::testing

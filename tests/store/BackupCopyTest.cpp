#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "platform/WindowsApi.h"
#include "store/BackupCopy.h"
#include "store/StoreFiles.h"
#include "tests/support/ByteNames.h"
#include "tests/support/ShortLockWait.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestSeed.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <unistd.h>
#endif

namespace stervan::store {
namespace {

using testing::ModelRow;
using testing::StoreSpec;

StoreSpec smallStore(const char* path) {
    StoreSpec contents;
    contents.groups = {{1, "One"}, {2, "Two"}};
    contents.models = {{1, "a", path, 0}, {2, "b", Value(), 1}, {3, "c", "orphan.cat", 9}};
    return contents;
}

// A store of roughly `megabytes` MB.
StoreSpec largeStore(int megabytes) {
    StoreSpec contents = smallStore("large");
    const QString padding(220, QChar('p'));
    const int rows = megabytes * 3300;
    for (int i = 0; i < rows; ++i) {
        contents.models.push_back({i + 10, QStringLiteral("model %1").arg(i),
                                   QStringLiteral("C:\\catalogs\\%1\\%2.cat").arg(padding).arg(i),
                                   i % 40});
    }
    return contents;
}

// The names in a folder, joined for readable comparisons.
std::string entries(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
        .join(", ")
        .toStdString();
}

[[maybe_unused]] std::string integrity(const QString& file) {
    return testing::integrityCheck(file).toStdString();
}

void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite_.isValid());
        source_ = suite_.storeFile();
        target_ = suite_.defaultCopyFile();
    }

    testing::TempSuite suite_;
    QString source_;
    QString target_;
};

TEST_F(Backup, CreatesAByteForByteCopy) {
    testing::buildStore(source_, smallStore("C:\\one.cat"));
    backupCopy(source_, target_);
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(testing::readModels(target_), smallStore("C:\\one.cat").models);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

TEST_F(Backup, ReplacesTheDefaultCopyAndKeepsItsPermissions) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, largeStore(1));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target_, mode));
    // On Windows the mode is the read-only attribute alone, shown for everyone.
    const auto before = QFileInfo(target_).permissions() & 0x7077;
    if constexpr (kNativeStyle == PathStyle::Posix) {
        ASSERT_EQ(before, mode);
    }
    backupCopy(source_, target_);
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(QFileInfo(target_).permissions() & 0x7077, before);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

TEST_F(Backup, MissingDefaultFolderFailsAndCreatesNothing) {
    testing::buildStore(source_, smallStore("x.cat"));
    ASSERT_TRUE(QDir(suite_.defaultFolder()).removeRecursively());
    try {
        backupCopy(source_, target_);
        FAIL() << "no failure";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains("does not exist")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(suite_.defaultFolder())) << e.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(suite_.defaultFolder()));
}

// The causes a user can mend are refused as such (BackupRefused), each naming
// its file: the copy may then be tried again.
TEST_F(Backup, ADefaultFolderThatIsAFileIsToldAsSuch) {
    testing::buildStore(source_, smallStore("x.cat"));
    ASSERT_TRUE(QDir(suite_.defaultFolder()).removeRecursively());
    writeBytes(suite_.defaultFolder(), "not a folder");
    try {
        backupCopy(source_, target_);
        FAIL() << "no failure";
    } catch (const BackupRefused& e) {
        EXPECT_TRUE(e.message().startsWith(QDir::toNativeSeparators(suite_.defaultFolder()) +
                                           " is a file, not a folder"))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("does not exist")) << e.message().toStdString();
    }
    EXPECT_EQ(testing::fileBytes(suite_.defaultFolder()), "not a folder");
}

// Another connection in the middle of a change to the default copy holds its
// write lock, with no journal yet: the copy waits for that lock as any writer
// would, and replaces nothing while it is held.
TEST_F(Backup, AWriteLockOnTheDefaultCopyIsWaitedForAndKept) {
    // The writer keeps its lock until the copy is refused: sat out in a short wait.
    const testing::ShortLockWait shortWait;
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(target_.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_FALSE(QFileInfo::exists(target_ + "-journal"));
    QString message;
    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "the default copy was replaced under a writer's lock";
    } catch (const BackupRefused& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains("is in use by another program")) << message.toStdString();
    // The writer goes on with its change: it lands in the old copy, which is
    // still the one in place (its bytes are not read here: a second handle on
    // the file in this process would drop the writer's lock).
    EXPECT_EQ(sqlite3_exec(writer, "UPDATE Stervan SET Path = 'written'; COMMIT", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(writer);
    EXPECT_EQ(testing::readModels(target_)[0].path, Value("written"));
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

TEST_F(Backup, AWriteLockLetGoDuringTheWaitLetsTheCopyThrough) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(target_.toUtf8().constData(), &writer), SQLITE_OK);
    // Its commit waits out the moments the copy's own tries hold a read lock.
    sqlite3_busy_timeout(writer, 10000);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    int committed = -1;
    std::thread finisher([writer, &committed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        committed = sqlite3_exec(writer, "UPDATE Stervan SET Path = 'written'; COMMIT", nullptr,
                                 nullptr, nullptr);
        // On Windows a file still open in another connection cannot be renamed over.
        sqlite3_close(writer);
    });
    QString failure;
    try {
        backupCopy(source_, target_);
    } catch (const BackupError& e) {
        failure = e.message();
    }
    finisher.join();
    EXPECT_EQ(committed, SQLITE_OK);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

TEST_F(Backup, WriteProtectedDefaultCopyKeepsItsBytes) {
    testing::buildStore(source_, smallStore("x.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    ASSERT_TRUE(
        QFile::setPermissions(target_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    try {
        backupCopy(source_, target_);
        FAIL() << "no failure";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains("write-protected")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(target_)) << e.message().toStdString();
    }
    EXPECT_EQ(testing::fileBytes(target_), before);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

#ifndef Q_OS_WIN

// The default copy keeps what makes it the file it is.

struct stat statOf(const QString& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0) << file.toStdString();
    return info;
}

// A symbolic link stays a link: the file it names (in another folder) is
// replaced, in its own folder.
TEST_F(Backup, FollowsASymbolicLinkAndKeepsIt) {
    testing::buildStore(source_, smallStore("new.cat"));
    const QString elsewhere = QDir(suite_.root()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString real = QDir(elsewhere).filePath(QStringLiteral("Real.mdb"));
    testing::buildStore(real, smallStore("old.cat"));
    const QByteArray link = "../../elsewhere/Real.mdb";
    ASSERT_EQ(::symlink(link.constData(), QFile::encodeName(target_).constData()), 0);

    backupCopy(source_, target_);

    EXPECT_TRUE(QFileInfo(target_).isSymbolicLink());
    char read[256] = {};
    EXPECT_EQ(::readlink(QFile::encodeName(target_).constData(), read, sizeof read - 1),
              link.size());
    EXPECT_EQ(QByteArray(read), link);
    EXPECT_EQ(testing::fileBytes(real), testing::fileBytes(source_));
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
    EXPECT_EQ(entries(elsewhere), "Real.mdb");
}

// Owner, group and mode (set-group bit included) carry over to the new copy.
TEST_F(Backup, KeepsTheOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    ASSERT_EQ(::chown(QFile::encodeName(target_).constData(), 1234, 4321), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target_).constData(), 02640), 0);

    backupCopy(source_, target_);

    const struct stat after = statOf(target_);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 4321u);
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
}

// A Default folder whose bits forbid writing takes no new file: a default
// copy that may be written is written in place (the same file, its bytes the
// store's); one that may not is left as it was.
class WriteProtectedFolder : public Backup {
protected:
    void TearDown() override {
        QFile::setPermissions(suite_.defaultFolder(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void protectFolder() {
        ASSERT_TRUE(QFile::setPermissions(
            suite_.defaultFolder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
};

TEST_F(WriteProtectedFolder, WritesAWritableDefaultCopyInPlaceOnlyWhenAllowed) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, largeStore(1));
    const ino_t inode = statOf(target_).st_ino;
    const QByteArray before = testing::fileBytes(target_);
    protectFolder();

    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "written in place unasked";
    } catch (const InPlaceOnly& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The Default folder %1 is write-protected, so the default copy %2 "
                                 "can only be overwritten in place; a crash during that would "
                                 "leave it damaged.")
                      .arg(suite_.defaultFolder(), target_));
    }
    EXPECT_EQ(testing::fileBytes(target_), before);

    backupCopy(source_, target_, InPlace::Allowed);

    EXPECT_EQ(statOf(target_).st_ino, inode) << "the default copy was replaced, not written";
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(integrity(target_), "ok");
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

TEST_F(WriteProtectedFolder, LeavesAWriteProtectedDefaultCopy) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    ASSERT_TRUE(
        QFile::setPermissions(target_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    protectFolder();
    EXPECT_THROW(backupCopy(source_, target_), BackupError);
    EXPECT_EQ(testing::fileBytes(target_), before);
}

// A file system of 256 KiB of its own mounted on `folder` (named by its
// bytes) while the object lives.
class SmallDisk {
public:
    explicit SmallDisk(QByteArray folder) : folder_(std::move(folder)) {
        // An ordinary folder's mode: tmpfs's own (1777) is sticky, where the
        // store's journal is kept after each change.
        const QByteArray mount =
            "mount -t tmpfs -o size=256k,mode=0755 tmpfs '" + folder_ + "' 2>/dev/null";
        mounted_ = ::system(mount.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) static_cast<void>(::system(("umount '" + folder_ + "'").constData()));
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

// A full disk is told as such: a small file system of its own holds the
// Default folder, too small for the store.
TEST_F(Backup, FullDiskIsToldAsSuch) {
    testing::buildStore(source_, largeStore(2));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    ASSERT_TRUE(QFile::rename(target_, source_ + QStringLiteral(".old")));
    const SmallDisk disk(QFile::encodeName(suite_.defaultFolder()));
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    ASSERT_TRUE(QFile::copy(source_ + QStringLiteral(".old"), target_));

    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "the copy went onto a full disk";
    } catch (const BackupRefused& e) {
        // The user is asked whether to close without it: a cause to mend.
        const std::string said = e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("the disk is full"))) << said;
        EXPECT_FALSE(e.message().contains(QLatin1String("Unknown error"))) << said;
        // The default copy and the disk are named, not the temporary file
        // that is gone by then, and no bracket holds another.
        EXPECT_TRUE(e.message().contains(QStringLiteral("the default copy ") + target_)) << said;
        EXPECT_FALSE(e.message().contains(QLatin1String(".tmp"))) << said;
        EXPECT_FALSE(e.message().contains(QRegularExpression(QStringLiteral("\\([^)]*\\("))))
            << said;
    }
    EXPECT_EQ(testing::fileBytes(target_), before);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

// A store in WAL mode copied to a disk with room for the copy and a little
// more, but not for the log and its index that opening the copy for writing
// would make beside it: the copy is checked without them, and nothing else is
// left in the folder.
TEST_F(Backup, WalStoreOnTheEdgeOfTheDisk) {
    testing::buildStore(source_, largeStore(0));
    testing::execSql(source_, QStringLiteral("PRAGMA journal_mode = WAL"));
    const qint64 size = QFileInfo(source_).size();
    ASSERT_GT(size, 0);
    ASSERT_FALSE(QFile::exists(source_ + QStringLiteral("-wal")));
    ASSERT_TRUE(QFile::remove(target_) || !QFile::exists(target_));
    const SmallDisk disk(QFile::encodeName(suite_.defaultFolder()));
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    // Room for the copy and 8 KiB, less than the copy and 32 KiB.
    const QString filler = QDir(suite_.defaultFolder()).filePath(QStringLiteral("filler"));
    DiskSpace space = diskSpace(suite_.defaultFolder());
    ASSERT_TRUE(space.known);
    writeBytes(filler, QByteArray(int(space.bytesFree - size - 8192), 'f'));
    space = diskSpace(suite_.defaultFolder());
    ASSERT_GE(space.bytesFree, size);
    ASSERT_LT(space.bytesFree, size + 32768);

    backupCopy(source_, target_);

    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb, filler");
}

// A copy written in place and cut short (here by a full disk, as by a crash)
// cannot pass for a whole one: its header was cleared first and is written
// last, so the file is no database, never part old, part new rows.
TEST_F(WriteProtectedFolder, ACutInPlaceCopyIsNoDatabase) {
    testing::buildStore(source_, largeStore(1));
    const SmallDisk disk(QFile::encodeName(suite_.defaultFolder()));
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    testing::buildStore(target_, largeStore(0));
    protectFolder();

    try {
        backupCopy(source_, target_, InPlace::Allowed);
        ADD_FAILURE() << "the copy went onto a full disk";
    } catch (const BackupRefused& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("the disk is full")))
            << e.message().toStdString();
    }
    const QByteArray cut = testing::fileBytes(target_);
    ASSERT_GT(cut.size(), 16);
    EXPECT_EQ(cut.left(16), QByteArray(16, '\0')) << "the cut copy still reads as a database";
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(target_);
    ASSERT_EQ(sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
              SQLITE_NOTADB);
    sqlite3_close(db);
}

// The same in a suite folder whose name holds the byte 0xE9, which is not
// UTF-8: the disk is asked by the folder's bytes, and named with "é".
TEST(BackupInAFolderNamedInBytes, FullDiskIsToldAsSuch) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testing::ForeignFolderGuard suite(testing::foreignFolderName(dir.path()));
    ASSERT_TRUE(suite.made());
    const QByteArray folder = suite.bytes() + "/Default";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QString source = fromSystemName(suite.bytes() + "/Stervan.mdb");
    const QString target = fromSystemName(folder + "/Default.mdb");
    testing::buildStore(source, largeStore(2));
    const SmallDisk disk(folder);
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
    testing::buildStore(target, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target);
    ASSERT_FALSE(before.isEmpty());

    try {
        backupCopy(source, target);
        ADD_FAILURE() << "the copy went onto a full disk";
    } catch (const BackupError& e) {
        const QString said = e.message();
        EXPECT_TRUE(said.contains(QLatin1String("the disk is full"))) << said.toStdString();
        const QString root = dir.path() + QString::fromUtf16(u"/caf\u00e9/Default");
        EXPECT_TRUE(said.contains("free on " + root + ")")) << said.toStdString();
    }
    EXPECT_EQ(testing::fileBytes(target), before);
    EXPECT_EQ(folderEntries(fromSystemName(folder)), QStringList{"Default.mdb"});
}

#endif

// Sources that are no store: the default copy must stay as it was.
struct BadSource {
    const char* name;
    void (*make)(const QString& file);
};

void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

class BadSources : public Backup, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSources, FailAndLeaveTheDefaultCopy) {
    GetParam().make(source_);
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    const QByteArray sourceBefore = testing::fileBytes(source_);
    try {
        backupCopy(source_, target_);
        FAIL() << "no failure";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains(source_)) << e.message().toStdString();
    }
    EXPECT_EQ(testing::fileBytes(target_), before);
    EXPECT_EQ(testing::fileBytes(source_), sourceBefore);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadSources,
    ::testing::Values(BadSource{"TextFile",
                                [](const QString& f) {
                                    writeBytes(f,
                                               QByteArray("not a database at all\n").repeated(500));
                                }},
                      BadSource{"ZeroLength", [](const QString& f) { writeBytes(f, {}); }},
                      BadSource{"Missing", [](const QString&) {}},
                      BadSource{"Folder", [](const QString& f) { QDir().mkpath(f); }},
                      // The first pages of a store whose header counts many more.
                      BadSource{"TruncatedStore",
                                [](const QString& f) {
                                    testing::buildStore(f, largeStore(1));
                                    const QByteArray whole = testing::fileBytes(f);
                                    QFile::remove(f);
                                    writeBytes(f, whole.left(whole.size() / 2));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef Q_OS_WIN

// A child process must not outlive a test that fails or is stopped.
void dieWithTheTest() {
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// A connection of the test's own through SQLite's C API.
struct RawConnection {
    explicit RawConnection(const QString& file) {
        EXPECT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    }
    ~RawConnection() { sqlite3_close(db); }
    void exec(const char* sql) const {
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3* db = nullptr;
};

// What a program that died while writing the old default copy leaves beside
// it. Each is made on a scratch file in the old copy's state, whose files are
// copied while the scratch connection is still open, as a dead program leaves
// them.
struct Leftover {
    const char* name;
    const char* setUp;               // run on the scratch copy before the copies are taken
    std::vector<const char*> files;  // the scratch files copied beside the old copy
    const char* leftOpen;            // run last, its effect never finished
};

void PrintTo(const Leftover& c, std::ostream* os) { *os << c.name; }

const Leftover kLeftovers[] = {
    // A rollback journal of an unfinished transaction whose pages already
    // reached the file.
    {"HotJournal",
     "PRAGMA cache_size = 1;",
     {"", "-journal"},
     "BEGIN; UPDATE Stervan SET Path = Path || 'unfinished'; DELETE FROM Stervan WHERE rowid % 3 = "
     "0;"},
    // A log of committed transactions not yet taken into the file.
    {"CommittedLog",
     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
     "UPDATE Stervan SET Path = 'logged ' || Path; DELETE FROM Stervan WHERE rowid % 2 = 0;",
     {"", "-wal", "-shm"},
     ""},
    // The log's shared-memory index alone.
    {"SharedMemoryAlone",
     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
     "UPDATE Stervan SET Path = 'logged ' || Path;",
     {"", "-shm"},
     ""},
};

class LeftBesideTheOldCopy : public Backup, public ::testing::WithParamInterface<Leftover> {};

TEST_P(LeftBesideTheOldCopy, NeverReachesTheNewCopy) {
    const Leftover& leftover = GetParam();
    testing::buildStore(source_, largeStore(1));
    StoreSpec old = smallStore("old.cat");
    for (int i = 0; i < 400; ++i) {
        old.models.push_back({100 + i, QStringLiteral("old %1").arg(i),
                              QStringLiteral("/old/%1/%2.cat").arg(QString(200, u'o')).arg(i), 0});
    }
    const QString scratch = QDir(suite_.root()).filePath(QStringLiteral("scratch.mdb"));
    testing::buildStore(scratch, old);
    {
        RawConnection writer(scratch);
        writer.exec(leftover.setUp);
        if (*leftover.leftOpen) writer.exec(leftover.leftOpen);
        for (const char* suffix : leftover.files) {
            writeBytes(target_ + suffix, testing::fileBytes(scratch + suffix));
        }
        ASSERT_FALSE(HasFatalFailure());
        if (*leftover.leftOpen) writer.exec("ROLLBACK");
    }
    ASSERT_TRUE(QFileInfo::exists(target_ + leftover.files.back()));

    backupCopy(source_, target_);

    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    // What every later reader sees: an ordinary open of the default copy.
    EXPECT_EQ(integrity(target_), "ok");
    EXPECT_EQ(testing::readModels(target_), testing::readModels(source_));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftBesideTheOldCopy, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Backup, RemovesTemporaryFilesLeftByAKilledCopy) {
    testing::buildStore(source_, smallStore("x.cat"));
    const QDir folder(suite_.defaultFolder());
    writeBytes(folder.filePath("Default.mdb.Ab12Cd.tmp"), "half a copy");
    writeBytes(folder.filePath("notes.txt"), "not ours");
    // A copy in progress elsewhere holds its temporary file locked.
    const QString live = folder.filePath("Default.mdb.Zz99Yy.tmp");
    writeBytes(live, "another copy at work");
    const int fd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    backupCopy(source_, target_);
    ::close(fd);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb, Default.mdb.Zz99Yy.tmp, notes.txt");
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
}

// A store whose latest commits are still in its log: the copy holds them.
// A reader of another program keeps the log from being written into the store:
// the copy is refused as one the user can mend, saying so from that program's
// read (not what SQLite's finalize says, "not an error", nor that the store
// cannot be read as a database), and the default copy stays as it was.
TEST_F(Backup, ALogThatCannotBeWrittenIntoTheStoreIsToldAsSuch) {
    // The reader keeps its read until the copy is refused: sat out in a short wait.
    const testing::ShortLockWait shortWait;
    testing::buildStore(source_, smallStore("before.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    sqlite3* reader = nullptr;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source_.toUtf8().constData(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(source_.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The reader's snapshot predates the writer's commit, which stays in the log.
    ASSERT_EQ(
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Stervan", nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(writer, "UPDATE Stervan SET Path='in the log'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    QString message;
    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "the copy went past a log it could not write into the store";
    } catch (const BackupRefused& e) {
        message = e.message();
    }
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    sqlite3_close(writer);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Another program is reading the store ")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("cannot be read as a database")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("not an error"))) << message.toStdString();
    EXPECT_TRUE(message.contains(source_)) << message.toStdString();
    EXPECT_EQ(testing::fileBytes(target_), before);
}

TEST_F(Backup, CopiesAStoreInLogModeWithItsLatestCommits) {
    testing::buildStore(source_, smallStore("before.cat"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source_.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; UPDATE Stervan SET Path='in the log' "
                           "WHERE \"Index\"=1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    backupCopy(source_, target_);
    sqlite3_close(db);
    std::vector<ModelRow> expected = smallStore("in the log").models;
    EXPECT_EQ(testing::readModels(target_), expected);
    EXPECT_EQ(integrity(target_), "ok");
}

// A copy killed at a random moment: the default copy is the old one or the
// store, whole, and the next copy clears what the killed one left.
TEST_F(Backup, ACopyKilledHalfwayLeavesAWholeDefaultCopy) {
    testing::buildStore(source_, largeStore(30));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray oldBytes = testing::fileBytes(target_);
    const QByteArray storeBytes = testing::fileBytes(source_);

    // How long one copy takes here, to spread the kills over it.
    const QString scratch = QDir(suite_.root()).filePath("scratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    QElapsedTimer timer;
    timer.start();
    backupCopy(source_, QDir(scratch).filePath("Default.mdb"));
    const qint64 copyMicros = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);

    const unsigned seed = testing::testSeed();
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delay(0, copyMicros * 3 / 2);
    int old = 0, replaced = 0, leftovers = 0;
    for (int run = 0; run < 10; ++run) {
        writeBytes(target_, oldBytes);
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dieWithTheTest();
            (void)!::write(started[1], "x", 1);
            try {
                backupCopy(source_, target_);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        // The delay counts from the start of the copy, not of the process.
        char byte = 0;
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        ::close(started[1]);
        ::usleep(useconds_t(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "seed " << seed;

        const QByteArray now = testing::fileBytes(target_);
        ASSERT_TRUE(now == oldBytes || now == storeBytes)
            << "run " << run << ", seed " << seed << ": " << now.size() << " bytes";
        ASSERT_EQ(integrity(target_), "ok") << "run " << run << ", seed " << seed;
        (now == oldBytes ? old : replaced)++;
        leftovers += int(QDir(suite_.defaultFolder()).entryList(QDir::Files).size()) - 1;
    }
    std::cout << "killed copies: " << old << " left the old default copy, " << replaced
              << " the new one, " << leftovers << " left a temporary file\n";

    backupCopy(source_, target_);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
    EXPECT_EQ(testing::fileBytes(target_), storeBytes);
}

// Another program writes to the store all the while: every copy is one
// committed state of it, never a mix of two. Each of the writer's commits
// stamps its round into rows spread over every page of the table; a copy that
// took some pages before a commit and some after holds two rounds.
TEST_F(Backup, CopiesWhileAnotherProcessWritesAreWhole) {
    const StoreSpec contents = largeStore(8);
    testing::buildStore(source_, contents);
    // One row in kStampEvery carries the round (about one a page).
    constexpr int kStampEvery = 50;
    const auto stamped = [](const ModelRow& row) {
        return row.index.toInteger() % kStampEvery == 0;
    };
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        dieWithTheTest();
        ::close(ready[0]);
        sqlite3* db = nullptr;
        if (sqlite3_open(source_.toUtf8().constData(), &db) != SQLITE_OK) ::_exit(2);
        sqlite3_busy_timeout(db, 20000);
        for (unsigned round = 0;; ++round) {
            // The stamp's length changes from round to round, so that rows
            // move within and between pages.
            const QByteArray sql = QStringLiteral(
                                       "BEGIN IMMEDIATE; UPDATE Stervan SET Path = 'round %1:' || "
                                       "hex(randomblob(%2)) WHERE \"Index\" % %3 = 0; COMMIT;")
                                       .arg(round)
                                       .arg(round % 7 * 8)
                                       .arg(kStampEvery)
                                       .toUtf8();
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            } else if (round == 0) {
                (void)!::write(ready[1], "x", 1);
            }
            ::usleep(1000);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    std::set<QString> roundsCopied;
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(::testing::Message() << "copy " << run);
        backupCopy(source_, target_);
        EXPECT_EQ(integrity(target_), "ok");
        const std::vector<ModelRow> copied = testing::readModels(target_);
        ASSERT_EQ(copied.size(), contents.models.size());
        std::set<QString> rounds;
        for (size_t i = 0; i < copied.size(); ++i) {
            if (stamped(copied[i])) {
                rounds.insert(copied[i].path.toText().section(u':', 0, 0));
            } else {
                EXPECT_EQ(copied[i], contents.models[i]) << "a row the writer never touches";
            }
        }
        EXPECT_EQ(rounds.size(), 1u)
            << "the copy mixes rounds: "
            << QStringList(rounds.begin(), rounds.end()).join(u", ").toStdString();
        roundsCopied.insert(rounds.begin(), rounds.end());
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // The writer really committed between the copies.
    EXPECT_GE(roundsCopied.size(), 2u);
}

#else

TEST_F(Backup, KilledAndConcurrentCopiesArePosixOnly) {
    GTEST_SKIP() << "the cases of a killed copy, a locked left-over and a concurrent writer "
                    "use fork, flock and signals";
}

#endif

// ---- Windows: the store's other spelling, attributes, the system's words ----

class WindowsBackup : public Backup {
protected:
    void SetUp() override {
        if constexpr (kNativeStyle != PathStyle::Windows) {
            GTEST_SKIP() << "Windows only: names that differ in letter case, file attributes";
        }
        Backup::SetUp();
    }
};

TEST_F(WindowsBackup, StoreSpelledStervanMDBIsTheStore) {
    testing::buildStore(source_, smallStore("C:\\one.cat"));
    const QString spelled = storeCopySource(QDir::toNativeSeparators(suite_.appFolder()));
    ASSERT_TRUE(spelled.endsWith("\\Stervan.MDB")) << spelled.toStdString();
    backupCopy(spelled, target_);
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(entries(suite_.appFolder()), "Stervan.mdb");
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

#ifdef Q_OS_WIN
std::wstring wideName(const QString& file) { return QDir::toNativeSeparators(file).toStdWString(); }

TEST_F(WindowsBackup, ReadOnlyAttributeProtectsTheDefaultCopy) {
    testing::buildStore(source_, smallStore("x.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    ASSERT_TRUE(SetFileAttributesW(wideName(target_).c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "no failure";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains("write-protected")) << e.message().toStdString();
    }
    SetFileAttributesW(wideName(target_).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(testing::fileBytes(target_), before);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

// A hidden or system default copy is replaced and keeps those attributes; the
// store's own attributes do not pass to it.
TEST_F(WindowsBackup, HiddenAndSystemDefaultCopyIsReplacedAndKeepsItsAttributes) {
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    testing::buildStore(source_, smallStore("new.cat"));
    for (const DWORD attributes :
         {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM), kept}) {
        SCOPED_TRACE(attributes);
        testing::buildStore(target_, smallStore("old.cat"));
        ASSERT_TRUE(SetFileAttributesW(wideName(target_).c_str(), attributes));
        backupCopy(source_, target_);
        EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
        EXPECT_EQ(GetFileAttributesW(wideName(target_).c_str()) & kept, attributes);
        EXPECT_EQ(GetFileAttributesW(wideName(source_).c_str()) & kept, 0u);
        EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
        ASSERT_TRUE(SetFileAttributesW(wideName(target_).c_str(), FILE_ATTRIBUTE_NORMAL));
        ASSERT_TRUE(QFile::remove(target_));
    }
}

// Another program holds the default copy open without sharing it: the copy
// waits for it as for a lock, once, then is refused saying that another
// program has the default copy open (not "access denied", which points at
// permissions); no temporary file stays behind.
TEST_F(WindowsBackup, DefaultCopyHeldOpenIsWaitedForThenToldAsInUse) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    const QByteArray before = testing::fileBytes(target_);
    HANDLE held = CreateFileW(wideName(target_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    QString message;
    try {
        backupCopy(source_, target_);
        ADD_FAILURE() << "no failure";
    } catch (const BackupRefused& e) {
        message = e.message();
    }
    CloseHandle(held);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Another program has the default copy ") +
                                   QDir::toNativeSeparators(target_) + " open"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("(waited 5 s)"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("denied"))) << message.toStdString();
    EXPECT_EQ(testing::fileBytes(target_), before);
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}

// Let go during the wait, the default copy is replaced.
TEST_F(WindowsBackup, DefaultCopyClosedDuringTheWaitIsReplaced) {
    testing::buildStore(source_, smallStore("new.cat"));
    testing::buildStore(target_, smallStore("old.cat"));
    HANDLE held = CreateFileW(wideName(target_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread closer([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        CloseHandle(held);
    });
    backupCopy(source_, target_);
    closer.join();
    EXPECT_EQ(testing::fileBytes(target_), testing::fileBytes(source_));
    EXPECT_EQ(entries(suite_.defaultFolder()), "Default.mdb");
}
#endif

}  // namespace
}  // namespace stervan::store

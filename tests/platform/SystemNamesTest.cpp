// File names as the system's bytes: the lossless reading and writing of a
// name, and the file-system queries on a real folder whose name is not UTF-8.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/SystemNames.h"
#include "tests/support/ByteNames.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stervan {
namespace {

// The name becomes part of the test's name, so it must be unique and hold letters and digits only.
// The bytes are read from a C string, which ends at the first zero byte, so a row can't test a
// name with a zero in it.
struct NameCase {
    const char* name;
    QByteArray bytes;
    bool validUtf8;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the struct's own namespace.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// A hex escape takes in every hex digit after it, so the character behind one must not be 0-9 or
// a-f, like the z after \x82. LowSurrogateInUtf8 is the sharpest case: read loosely, ed b2 a9 is
// U+DCA9, the very unit that stands for a lone byte a9, and three bytes would be written back as
// one.
const NameCase kNames[] = {
    {"Ascii", "/tmp/x/cars.cat", true},
    {"TwoByteUtf8", "/tmp/caf\xc3\xa9", true},
    {"FourByteUtf8", "/m\xf0\x9f\x9a\x97", true},
    {"LoneE9", "/tmp/x/caf\xe9", false},
    {"E9AtTheEnd", "caf\xe9", false},
    {"TruncatedTwoByte", "a\xc3", false},
    {"TruncatedThreeByte", "a\xe2\x82z", false},
    {"TruncatedFourByte", "\xf0\x9f\x9a", false},
    {"OverlongSlash", "a\xc0\xaf-z", false},
    {"OverlongThreeByte", "\xe0\x80\xaf", false},
    {"SurrogateInUtf8", "x\xed\xa0\x80y", false},
    {"LowSurrogateInUtf8", "\xed\xb2\xa9", false},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", false},
    {"ByteFF", "\xff", false},
    {"LoneContinuation", "\x80\xbf", false},
    {"Mixed", "/d/\xc3\xa9t\xe9/\xe2\x82\xac\xff\xf0\x9f\x9a\x97.cat", false},
};

class SystemNameRoundTrip : public ::testing::TestWithParam<NameCase> {};

TEST_P(SystemNameRoundTrip, GivesBackTheSameBytes) {
    const NameCase& c = GetParam();
    const QString name = fromSystemName(c.bytes);
    EXPECT_EQ(toSystemName(name), c.bytes);
    EXPECT_EQ(holdsForeignBytes(name), !c.validUtf8);
#ifndef Q_OS_WIN
    // Qt's names are UTF-8 here (on Windows its 8-bit names are the ANSI code
    // page's, and no file name is bytes).
    if (c.validUtf8) {
        // An ordinary name reads as Qt reads it.
        EXPECT_EQ(name, QFile::decodeName(c.bytes));
        EXPECT_EQ(toSystemName(name), QFile::encodeName(name));
    } else {
        // Checks the row itself: Qt puts U+FFFD for a broken sequence, so its reading can't give
        // the bytes back.
        EXPECT_NE(QFile::encodeName(QFile::decodeName(c.bytes)), c.bytes)
            << "Qt's own reading would keep this name";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Names, SystemNameRoundTrip, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemNames, EachByteOfAnInvalidSequenceIsKeptOnItsOwn) {
    // A kept byte becomes the unit 0xDC00 plus the byte: 0xDC00 + 0xE9 = 0xDCE9.
    EXPECT_EQ(fromSystemName("caf\xe9"), QString::fromUtf16(u"caf\xdce9"));
    EXPECT_EQ(fromSystemName("\xc0\xaf"), QString::fromUtf16(u"\xdcc0\xdcaf"));
    // The valid sequence after a broken one is read as it is.
    EXPECT_EQ(fromSystemName("\xe2\x82\xc3\xa9"), QString::fromUtf16(u"\xdce2\xdc82\u00e9"));
}

TEST(SystemNames, TextThatNoNameGivesIsWrittenAsUtf8) {
    // A lone surrogate that is no kept byte, and a pair across a kept byte.
    EXPECT_EQ(toSystemName(QString::fromUtf16(u"a\xd800-")), QByteArray("a\xef\xbf\xbd-"));
    // The two units combine to U+1F697, so one sequence of four bytes is written, not one for each
    // unit.
    EXPECT_EQ(toSystemName(QString::fromUtf16(u"\xd83d\xde97")), QByteArray("\xf0\x9f\x9a\x97"));
}

TEST(SystemNames, ShownNameReadsKeptBytesAsWindows1252) {
    // Byte 80 tells Windows-1252 from Latin-1: it is the euro sign in the first and a control
    // character in the second, while e9 is the same letter in both.
    EXPECT_EQ(shownName(fromSystemName("/a/caf\xe9/x\x80.cat")),
              QDir::toNativeSeparators(QString::fromUtf16(u"/a/caf\u00e9/x\u20ac.cat")));
    EXPECT_EQ(shownName(QStringLiteral("/plain")), QDir::toNativeSeparators("/plain"));
}

#ifndef Q_OS_WIN

// A real folder named with the byte 0xE9, made and read with its bytes.
class ForeignFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folderBytes_ = testing::foreignFolderName(dir_.path());
        ASSERT_EQ(::mkdir(folderBytes_.constData(), 0755), 0);
        folder_ = fromSystemName(folderBytes_);
    }
    // The folder is removed by its bytes before dir_ is destroyed, since a removal through Qt's
    // names would not reach it.
    void TearDown() override { testing::removeTree(folderBytes_); }

    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    void writeBytes(const QByteArray& file, const QByteArray& content) {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }

    QTemporaryDir dir_;
    // The same folder in two forms: the bytes go to the system calls, folder_ to the functions
    // under test.
    QByteArray folderBytes_;
    QString folder_;
};

TEST_F(ForeignFolder, QueriesReachTheFolderAndItsFiles) {
    ASSERT_FALSE(QFileInfo(folder_).isDir()) << "Qt reaches the folder: the case shows nothing";
    writeBytes(folderBytes_ + "/cars.cat", "1234");
    // The target is relative to the link's own folder, yet symLinkTarget is expected below to give
    // the full name.
    ASSERT_EQ(::symlink("cars.cat", (folderBytes_ + "/link.cat").constData()), 0);

    const FileStatus folder = fileStatus(folder_);
    EXPECT_TRUE(folder.exists && folder.isFolder && folder.ownerMayWrite);
    const FileStatus file = fileStatus(folder_ + "/cars.cat");
    EXPECT_TRUE(file.exists && file.isFile && !file.isSymLink);
    EXPECT_EQ(file.size, 4);
    EXPECT_FALSE(file.mayExecute);
    const FileStatus link = fileStatus(folder_ + "/link.cat");
    // Both hold at once: isSymLink tells of the entry itself, isFile of what it points to.
    EXPECT_TRUE(link.isSymLink && link.isFile);
    EXPECT_EQ(symLinkTarget(folder_ + "/link.cat"), folder_ + "/cars.cat");
    EXPECT_FALSE(fileStatus(folder_ + "/none.cat").exists);

    QStringList entries = folderEntries(folder_);
    // The system lists a folder in no fixed order.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"cars.cat", "link.cat"}));
    EXPECT_EQ(folderOf(folder_ + "/cars.cat"), folder_);
    EXPECT_EQ(lastElement(folder_), QString::fromUtf16(u"caf\xdce9"));
    // There is no folder x, so the name has to be tidied as text; resolving it on disk would fail.
    EXPECT_EQ(absoluteName(folder_ + "/./x/../cars.cat"), folder_ + "/cars.cat");

    QFile read;
    QString reason;
    ASSERT_TRUE(openFile(read, folder_ + "/cars.cat", QIODevice::ReadOnly, &reason))
        << reason.toStdString();
    EXPECT_EQ(read.readAll(), "1234");
    read.close();

    EXPECT_TRUE(removeFile(folder_ + "/link.cat"));
    EXPECT_FALSE(removeFile(folder_ + "/link.cat", &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(fileStatus(folder_ + "/cars.cat").exists) << "the link's target went too";

    // The folder's removal of the link made durable, by the name's own bytes.
    EXPECT_TRUE(syncFolder(folder_, &reason)) << reason.toStdString();
    // Emptied so that the check below can't pass on the text left by the failed removal.
    reason.clear();
    EXPECT_FALSE(syncFolder(folder_ + "/none", &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(ForeignFolder, RelativeNamesAreReadAgainstTheCurrentFolder) {
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(folderBytes_.constData()), 0);
    const QString absolute = absoluteName(QStringLiteral("sub/../cars.cat"));
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(::chdir(before.constData()), 0);
    EXPECT_EQ(toSystemName(absolute), folderBytes_ + "/cars.cat");
}

TEST_F(ForeignFolder, NewOnlyMakesAFileAndNeverOpensAnExistingOne) {
    const QString name = folder_ + "/new.mdb";
    QFile made;
    QString reason;
    ASSERT_TRUE(openFile(made, name, QIODevice::WriteOnly | QIODevice::NewOnly, &reason));
    EXPECT_EQ(made.write("abc"), 3);
    // QFile buffers what is written; closing it brings the three bytes to disk before the size is
    // read below.
    made.close();
    QFile again;
    EXPECT_FALSE(openFile(again, name, QIODevice::WriteOnly | QIODevice::NewOnly, &reason));
    EXPECT_FALSE(reason.isEmpty());
    struct stat info;
    // WriteOnly would normally empty an existing file, so a size still at 3 shows that the refused
    // open left it alone.
    ASSERT_EQ(::stat((folderBytes_ + "/new.mdb").constData(), &info), 0);
    EXPECT_EQ(info.st_size, 3);
}

TEST_F(ForeignFolder, TemporaryFileIsMadeThereAndGoesUnlessKept) {
    // Declared outside the block, so that the name outlives the TemporaryFile whose destructor
    // removes the file.
    QString gone;
    {
        TemporaryFile temp;
        QString reason;
        ASSERT_TRUE(temp.open(folder_ + "/Default.mdb.XXXXXX.tmp", &reason))
            << reason.toStdString();
        gone = temp.fileName();
        EXPECT_TRUE(gone.startsWith(folder_ + "/Default.mdb."));
        EXPECT_TRUE(gone.endsWith(".tmp"));
        // Each X is replaced by one character, so the length stays the same.
        EXPECT_EQ(gone.size(), (folder_ + "/Default.mdb.XXXXXX.tmp").size());
        EXPECT_EQ(temp.device().write("x"), 1);
        EXPECT_TRUE(fileStatus(gone).isFile);
    }
    EXPECT_FALSE(entryExists(gone));
    QString kept;
    {
        TemporaryFile temp;
        QString reason;
        ASSERT_TRUE(temp.open(folder_ + "/k.XXXXXX", &reason));
        kept = temp.fileName();
        temp.keep();
    }
    // The kept file goes with the folder in TearDown.
    EXPECT_TRUE(fileStatus(kept).isFile);
}

TEST(SystemArguments, AreArgvsBytesKept) {
    // Arrays and not literals, because argv's elements point to writable char.
    char program[] = "stervan-store";
    char store[] = "/tmp/caf\xe9/Stervan.mdb";
    char* argv[] = {program, store, nullptr};
    const QStringList arguments = systemArguments(2, argv);
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(toSystemName(arguments[1]), QByteArray(store));
}

#endif

}  // namespace
}  // namespace stervan

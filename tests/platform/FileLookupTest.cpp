// The file-name lookup over a real folder tree, and its wildcard rule.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "platform/FileLookup.h"
#include "platform/NativePaths.h"

#include "platform/WindowsApi.h"
#include "tests/support/Unprivileged.h"

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace stervan {
namespace {

namespace fs = std::filesystem;

struct LookupCase {
    const char* name;
    const char* path;  // below the tree's root
    const char* expected;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.path; }

#ifndef Q_OS_WIN

// One folder tree for every lookup case, built once:
//   plain.cat  Upper.CAT  abxc  q  br[1].cat      ordinary files
//   .hidden.cat                                    hidden
//   folder.cat/                                    a folder
//   fifo.cat  sock.cat                             a pipe, a socket
//   link.cat -> plain.cat  dangling.cat -> (none)  symbolic links
//   sub/inner.cat
//   mix/  .a.cat  b.cat/  c.cat (pipe)  d.cat (dangling)  e.cat (socket)  f.cat  g.cat
//   hidden-only/  .x  sub/
//   empty/
class FindFirstFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        for (const char* name :
             {"plain.cat", "Upper.CAT", "abxc", "q", "br[1].cat", ".hidden.cat", "sub/inner.cat",
              "mix/.a.cat", "mix/f.cat", "mix/g.cat", "hidden-only/.x"}) {
            makeFile(name);
        }
        for (const char* name : {"folder.cat", "mix/b.cat", "hidden-only/sub", "empty"}) {
            ASSERT_TRUE(QDir(root()).mkpath(name));
        }
        makeFifo("fifo.cat");
        makeFifo("mix/c.cat");
        makeSocket("sock.cat");
        makeSocket("mix/e.cat");
        fs::create_symlink("plain.cat", at("link.cat"));
        fs::create_symlink("nowhere.cat", at("dangling.cat"));
        fs::create_symlink("nowhere.cat", at("mix/d.cat"));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static QString root() { return dir_->path(); }
    static fs::path at(const char* name) {
        return fs::path(QFile::encodeName(root()).toStdString()) / name;
    }
    static void makeFile(const char* name) {
        QFile file(root() + "/" + name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    static void makeFifo(const char* name) { ASSERT_EQ(::mkfifo(at(name).c_str(), 0644), 0); }
    static void makeSocket(const char* name) {
        const std::string path = at(name).string();
        sockaddr_un address{};
        ASSERT_LT(path.size(), sizeof(address.sun_path)) << "temporary folder path too long";
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::close(fd);
        ASSERT_EQ(bound, 0);
    }

    static std::unique_ptr<QTemporaryDir> dir_;
};
std::unique_ptr<QTemporaryDir> FindFirstFileTest::dir_;

const LookupCase kLookupCases[] = {
    {"PlainFile", "plain.cat", "plain.cat"},
    {"GivesLastElementOnly", "sub/inner.cat", "inner.cat"},
    {"DoubledSeparator", "sub//inner.cat", "inner.cat"},
    {"Missing", "nothing.cat", ""},
    {"MissingFolder", "nofolder/plain.cat", ""},
    {"MissingFolderWildcard", "nofolder/*", ""},
    {"FolderOfThatName", "folder.cat", ""},
    {"HiddenFile", ".hidden.cat", ""},
    {"Fifo", "fifo.cat", ""},
    {"Socket", "sock.cat", ""},
    {"SymlinkToFile", "link.cat", "link.cat"},
    {"DanglingSymlink", "dangling.cat", ""},
    {"FileFollowedBySeparator", "plain.cat/", ""},
    // Sorted by name: "br[1].cat" < "link.cat" < "plain.cat"; "Upper.CAT" differs in case.
    {"StarExtension", "*.cat", "br[1].cat"},
    {"StarAloneSortsByName", "*", "Upper.CAT"},
    {"QuestionMarkIsOneChar", "?", "q"},
    {"SeveralStars", "a*b*c", "abxc"},
    {"StarsMatchNothingHere", "z*", ""},
    {"WildcardInFolderIsLiteral", "s*/inner.cat", ""},
    {"QuestionMarkInFolderIsLiteral", "su?/inner.cat", ""},
    {"SkipsEveryNonOrdinaryEntry", "mix/*.cat", "f.cat"},
    {"TrailingSeparatorIsEveryFile", "mix/", "f.cat"},
    {"TrailingSeparatorHiddenAndFoldersOnly", "hidden-only/", ""},
    {"StarHiddenAndFoldersOnly", "hidden-only/*", ""},
    {"TrailingSeparatorEmptyFolder", "empty/", ""},
    {"CaseMattersPlain", "PLAIN.CAT", ""},
    {"CaseMattersWildcard", "*.CAT", "Upper.CAT"},
    {"BracketIsLiteral", "br[1].cat", "br[1].cat"},
    {"BracketIsNoCharacterClass", "br[0-9].cat", ""},
    {"BracketWithQuestionMark", "br[?].cat", "br[1].cat"},
};

// The system would read such a name only up to the NUL, and find the file
// of that shorter name.
TEST_F(FindFirstFileTest, PathHoldingANulNamesNoFile) {
    const QChar nul(u'\0');
    FileLookupCache cache;
    for (const QString& tail :
         {QString("plain.cat") + nul + "x", QString("plain.cat") + nul,
          QString("sub") + nul + "/inner.cat", QString("*") + nul, QString("mix/") + nul + "*"}) {
        const QString path = root() + "/" + tail;
        EXPECT_EQ(findFirstFile(path), QString()) << tail.toStdString();
        EXPECT_EQ(cache.findFirstFile(path), QString()) << tail.toStdString();
    }
}

TEST_F(FindFirstFileTest, EmptyPathMatchesNothing) {
    EXPECT_EQ(findFirstFile(QString()), QString());
    EXPECT_EQ(FileLookupCache().findFirstFile(QString()), QString());
}

TEST_F(FindFirstFileTest, NameWithoutFolderIsLookedUpInTheCurrentFolder) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    const QString plain = findFirstFile("plain.cat");
    const QString wildcard = findFirstFile("a*");
    const QString hidden = findFirstFile(".hidden.cat");
    ASSERT_TRUE(QDir::setCurrent(previous));
    EXPECT_EQ(plain, "plain.cat");
    EXPECT_EQ(wildcard, "abxc");
    EXPECT_EQ(hidden, "");
}

#endif  // !Q_OS_WIN

#ifdef Q_OS_WIN

// The lookup on Windows, over a tree built once. Hidden and system are the
// entries' own attributes, and a leading dot is an ordinary name (the wine
// prefix of the tests shows dot files as Windows does); read-only files are
// ordinary files; names compare without regard to letter case, and "\" and "/"
// both separate.
//   plain.cat  Upper.CAT  abxc  q  .dot.cat  readonly.cat (read-only)
//   hidden.cat (hidden)  system.cat (system)  folder.cat/  sub/inner.cat
//   mix/  a.cat (hidden)  b.cat/  f.cat  g.cat
//   hidden-only/  x (hidden)  sub/
//   empty/
class FindFirstFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        for (const char* name : {"plain.cat", "Upper.CAT", "abxc", "q", ".dot.cat", "sub/inner.cat",
                                 "mix/f.cat", "mix/g.cat"}) {
            makeFile(name);
        }
        makeFile("readonly.cat", FILE_ATTRIBUTE_READONLY);
        makeFile("hidden.cat", FILE_ATTRIBUTE_HIDDEN);
        makeFile("system.cat", FILE_ATTRIBUTE_SYSTEM);
        makeFile("mix/a.cat", FILE_ATTRIBUTE_HIDDEN);
        makeFile("hidden-only/x", FILE_ATTRIBUTE_HIDDEN);
        for (const char* name : {"folder.cat", "mix/b.cat", "hidden-only/sub", "empty"}) {
            ASSERT_TRUE(QDir(root()).mkpath(name));
        }
    }
    static void TearDownTestSuite() {
        SetFileAttributesW(native("readonly.cat").toStdWString().c_str(), FILE_ATTRIBUTE_NORMAL);
        dir_.reset();
    }

    static QString root() { return QDir::toNativeSeparators(dir_->path()); }
    static QString native(const char* name) {
        return root() + u'\\' + QDir::toNativeSeparators(QString::fromUtf8(name));
    }
    static void makeFile(const char* name, DWORD attributes = 0) {
        QFile file(native(name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        if (attributes) {
            const std::wstring wide = native(name).toStdWString();
            ASSERT_TRUE(SetFileAttributesW(wide.c_str(), attributes)) << name;
            ASSERT_EQ(GetFileAttributesW(wide.c_str()) & attributes, attributes)
                << name << ": the file system keeps no such attribute";
        }
    }

    static std::unique_ptr<QTemporaryDir> dir_;
};
std::unique_ptr<QTemporaryDir> FindFirstFileTest::dir_;

const LookupCase kLookupCases[] = {
    {"PlainFile", "plain.cat", "plain.cat"},
    {"BackslashSeparates", "sub\\inner.cat", "inner.cat"},
    {"SlashSeparatesToo", "sub/inner.cat", "inner.cat"},
    {"Missing", "nothing.cat", ""},
    {"MissingFolder", "nofolder\\plain.cat", ""},
    {"FolderOfThatName", "folder.cat", ""},
    {"HiddenAttribute", "hidden.cat", ""},
    {"SystemAttribute", "system.cat", ""},
    {"ReadOnlyIsOrdinary", "readonly.cat", "readonly.cat"},
    {"DotNameIsOrdinary", ".dot.cat", ".dot.cat"},
    {"FileFollowedBySeparator", "plain.cat\\", ""},
    // Letter case is not compared, and the name comes back as it is stored.
    {"CaseIgnoredGivesStoredName", "PLAIN.CAT", "plain.cat"},
    {"CaseIgnoredWildcard", "UPPER.*", "Upper.CAT"},
    // Sorted by name without regard to case: ".dot.cat" < "plain.cat" <
    // "readonly.cat" < "Upper.CAT"; hidden.cat and system.cat are skipped.
    {"StarExtension", "*.cat", ".dot.cat"},
    {"StarExtensionInCapitals", "*.CAT", ".dot.cat"},
    {"QuestionMarkIsOneChar", "?", "q"},
    {"SeveralStars", "a*b*c", "abxc"},
    {"SkipsEveryNonOrdinaryEntry", "mix\\*.cat", "f.cat"},
    {"TrailingSeparatorIsEveryFile", "mix\\", "f.cat"},
    {"TrailingSeparatorHiddenAndFoldersOnly", "hidden-only\\", ""},
    {"TrailingSeparatorEmptyFolder", "empty\\", ""},
};

// The lookup of the store and the default copy sees hidden and system files
// (still ordinary files only); each attribute is seen only when asked for.
TEST_F(FindFirstFileTest, AttributesAskedForAreSeen) {
    struct Case {
        const char* path;
        int attributes;
        const char* expected;
    };
    const Case cases[] = {
        {"hidden.cat", vbHidden | vbSystem, "hidden.cat"},
        {"system.cat", vbHidden | vbSystem, "system.cat"},
        {"hidden.cat", vbSystem, ""},
        {"system.cat", vbHidden, ""},
        {"HIDDEN.CAT", vbHidden, "hidden.cat"},
        {"folder.cat", vbHidden | vbSystem, ""},
        {"mix\\*.cat", vbHidden, "a.cat"},
        {"hidden-only\\", vbHidden | vbSystem, "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findFirstFile(native(c.path), c.attributes), QString::fromUtf8(c.expected))
            << c.path << " with " << c.attributes;
    }
}

TEST_F(FindFirstFileTest, DriveRelativeNameIsLookedUpInThatDrivesCurrentFolder) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    const QString drive = root().left(2);  // "Z:"
    const QString plain = findFirstFile(drive + QStringLiteral("plain.cat"));
    const QString wildcard = findFirstFile(drive + QStringLiteral("a*"));
    const QString hidden = findFirstFile(drive + QStringLiteral("hidden.cat"));
    ASSERT_TRUE(QDir::setCurrent(previous));
    EXPECT_EQ(plain, "plain.cat");
    EXPECT_EQ(wildcard, "abxc");
    EXPECT_EQ(hidden, "");
}

#endif  // Q_OS_WIN

class FindFirstFileCases : public FindFirstFileTest,
                           public ::testing::WithParamInterface<LookupCase> {};

// One cache for every case, so that most cases find their folder read
// already by an earlier one.
FileLookupCache& sharedCache() {
    static FileLookupCache cache;
    return cache;
}

TEST_P(FindFirstFileCases, FindsTheFirstOrdinaryFile) {
    const LookupCase& c = GetParam();
    const QString path = root() + separator() + QString::fromUtf8(c.path);
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(findFirstFile(path), expected) << c.path;
    // The lookup of many paths gives the same answers, the first time and
    // from what it has read.
    EXPECT_EQ(sharedCache().findFirstFile(path), expected) << c.path;
    EXPECT_EQ(sharedCache().findFirstFile(path), expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Tree, FindFirstFileCases, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PatternCase {
    const char* name;
    QString text;
    QString pattern;
    Qt::CaseSensitivity cs;
    bool expected;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class MatchesPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(MatchesPattern, Table) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(matchesPattern(c.text, c.pattern, c.cs), c.expected)
        << c.text.left(40).toStdString() << " vs " << c.pattern.toStdString();
}

const QString kManyA = QString(5000, u'a');

const PatternCase kPatternCases[] = {
    {"Exact", "abc", "abc", Qt::CaseSensitive, true},
    {"ExactLonger", "abcd", "abc", Qt::CaseSensitive, false},
    {"ExactShorter", "ab", "abc", Qt::CaseSensitive, false},
    {"CaseSensitive", "abc", "ABC", Qt::CaseSensitive, false},
    {"CaseInsensitive", "abc", "ABC", Qt::CaseInsensitive, true},
    {"CaseInsensitiveBeyondAscii", QStringLiteral("\u00e4rger"), QStringLiteral("\u00c4R*"),
     Qt::CaseInsensitive, true},
    {"EmptyBoth", "", "", Qt::CaseSensitive, true},
    {"EmptyPatternNonEmptyName", "a", "", Qt::CaseSensitive, false},
    {"StarMatchesEmpty", "", "*", Qt::CaseSensitive, true},
    {"QuestionNeedsOneChar", "", "?", Qt::CaseSensitive, false},
    {"QuestionOneChar", "a", "?", Qt::CaseSensitive, true},
    {"QuestionNotTwo", "ab", "?", Qt::CaseSensitive, false},
    {"QuestionIsOneCodePoint", QStringLiteral("\U0001F600"), "?", Qt::CaseSensitive, true},
    {"QuestionThenStar", "ab", "a?*", Qt::CaseSensitive, true},
    {"QuestionThenStarTooShort", "a", "a?*", Qt::CaseSensitive, false},
    {"StarPrefix", "abc", "*c", Qt::CaseSensitive, true},
    {"StarSuffix", "abc", "a*", Qt::CaseSensitive, true},
    {"StarMustReachEnd", "abc", "*b", Qt::CaseSensitive, false},
    {"DoubleStar", "abc", "**", Qt::CaseSensitive, true},
    {"StarsInOrder", "abxc", "a*b*c", Qt::CaseSensitive, true},
    {"StarsOutOfOrder", "acb", "a*b*c", Qt::CaseSensitive, false},
    {"Extension", "x.cat", "*.cat", Qt::CaseSensitive, true},
    {"ExtensionNotInTheMiddle", "x.cat.bak", "*.cat", Qt::CaseSensitive, false},
    {"BacktracksPastFirstTry", "mississippi", "m*iss*ppi", Qt::CaseSensitive, true},
    {"StarRetriesLater", "aXbaXbc", "*aXbc", Qt::CaseSensitive, true},
    {"BracketLiteral", "a[b]", "a[b]", Qt::CaseSensitive, true},
    {"BracketNoClass", "ab", "a[b]", Qt::CaseSensitive, false},
    {"BackslashLiteral", "a\\b", "a\\b", Qt::CaseSensitive, true},
    // Patterns that take exponential time with naive backtracking.
    {"ManyStarsNoMatch", kManyA, "*a*a*a*a*a*a*a*a*a*a*b", Qt::CaseSensitive, false},
    {"ManyStarsMatch", kManyA + "b", "*a*a*a*a*a*a*a*a*a*a*b", Qt::CaseSensitive, true},
    {"ManyStarsInsensitive", kManyA, "*A*A*A*A*A*A*A*A*A*A*A", Qt::CaseInsensitive, true},
};

INSTANTIATE_TEST_SUITE_P(Patterns, MatchesPattern, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef Q_OS_WIN
// A folder the user may not read: the lookup finds no file there, and
// lookupFailure says why, where a folder that is simply not there is no
// failure. Run as an unprivileged user in a child process (permission bits
// do not stop root, whom these tests may run as).
TEST(LookupFailureTest, SaysWhatCouldNotBeRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile(locked + QStringLiteral("/a.cat")).open(QIODevice::WriteOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
    // The temporary folder itself stays open to everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    const QByteArray text = testing::runUnprivileged([&] {
        const QString own = locked + QStringLiteral("/a.cat");
        const QStringList answers = {
            findFirstFile(locked + QStringLiteral("/*.cat")),
            lookupFailure(locked + QStringLiteral("/*.cat")),
            lookupFailure(own),
            lookupFailure(dir.filePath(QStringLiteral("gone/*.cat"))),
            lookupFailure(dir.filePath(QStringLiteral("gone.cat"))),
        };
        return answers.join(u'\n').toUtf8();
    });
    const QStringList answers = QString::fromUtf8(text).split(u'\n');
    ASSERT_EQ(answers.size(), 5);
    EXPECT_EQ(answers[0], QString()) << "an unreadable folder holds no match";
    EXPECT_EQ(answers[1], locked + QStringLiteral(" cannot be read: Permission denied"));
    EXPECT_EQ(answers[2], locked + QStringLiteral("/a.cat cannot be read: Permission denied"));
    EXPECT_EQ(answers[3], QString()) << "a missing folder is the lookup's own answer";
    EXPECT_EQ(answers[4], QString()) << "a missing file is the lookup's own answer";
}
#endif

}  // namespace
}  // namespace stervan

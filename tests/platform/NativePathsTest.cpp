// The path rules of each platform, checked in both styles on any machine.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Failure.h"
#include "platform/NativePaths.h"

namespace stervan {
namespace {

// Feeds literal inputs to the path functions and compares the exact strings, positions or flags
// that come back. No test creates a file or folder, so the paths named here need not exist. The
// larger rules are tables run by value-parameterised tests, one test per row, and the small ones
// are plain tests. The functions fit together: what parentFolder leaves of an application folder
// has the form that resolveSavePath takes as its base, with no separator at its end.
struct ResolveCase {
    const char* name;
    PathStyle style;
    const char* text;
    const char* baseFolder;
    const char* expected;
};
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.text; }

class ResolveSavePath : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveSavePath, Table) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(resolveSavePath(c.text, c.baseFolder, c.style), QString(c.expected));
}

// Short names that keep the rows of the tables and the last test readable.
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// Text is taken as it stands when it is absolute: on Windows with a colon anywhere or two leading
// backslashes, on POSIX with a leading "/". Everything else is base, separator and text joined
// without tidying, so "\x.cat" under "D:\Suite" gives "D:\Suite\\x.cat" with both backslashes, and
// an empty text gives the base with a separator after it. A root is passed without its separator,
// "C:" or "", or the result would hold two.
const ResolveCase kResolveCases[] = {
    {"WinDrivePath", W, "C:\\x.cat", "D:\\Suite", "C:\\x.cat"},
    {"WinColonAnywhere", W, "foo:bar", "D:\\Suite", "foo:bar"},
    {"WinColonAtEnd", W, "cats\\x:", "D:\\Suite", "cats\\x:"},
    {"WinNetworkPath", W, "\\\\server\\share\\x.cat", "D:\\Suite", "\\\\server\\share\\x.cat"},
    {"WinSingleBackslashIsRelative", W, "\\x.cat", "D:\\Suite", "D:\\Suite\\\\x.cat"},
    {"WinRelative", W, "sub\\x.cat", "D:\\Suite", "D:\\Suite\\sub\\x.cat"},
    {"WinSlashMeansNothing", W, "/abs/x.cat", "D:\\Suite", "D:\\Suite\\/abs/x.cat"},
    {"WinEmpty", W, "", "D:\\Suite", "D:\\Suite\\"},
    {"WinDriveRootBase", W, "x.cat", "C:", "C:\\x.cat"},
    {"PosixAbsolute", P, "/abs/x.cat", "/opt/suite", "/abs/x.cat"},
    {"PosixRelative", P, "rel/x.cat", "/opt/suite", "/opt/suite/rel/x.cat"},
    {"PosixColonMeansNothing", P, "foo:bar", "/opt/suite", "/opt/suite/foo:bar"},
    {"PosixDriveLikeIsRelative", P, "C:\\x.cat", "/opt/suite", "/opt/suite/C:\\x.cat"},
    {"PosixBackslashesAreRelative", P, "\\\\server\\x.cat", "/opt/suite",
     "/opt/suite/\\\\server\\x.cat"},
    {"PosixEmpty", P, "", "/opt/suite", "/opt/suite/"},
    {"PosixRootBase", P, "x.cat", "", "/x.cat"},
};

// The row's name becomes the end of the test's name, so it has to be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Styles, ResolveSavePath, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NativePaths, SeparatorAndProgramNamePerStyle) {
    EXPECT_EQ(separator(PathStyle::Windows), "\\");
    EXPECT_EQ(separator(PathStyle::Posix), "/");
    EXPECT_EQ(executableName("grevask", PathStyle::Windows), "grevask.exe");
    EXPECT_EQ(executableName("grevask", PathStyle::Posix), "grevask");
}

// Only U+0020 counts as a space. Tabs and the no-break space stay, which QString::trimmed() would
// remove, and in the third check the no-break space also stops the trimming.
TEST(NativePaths, TrimSpacesTakesOnlySpacesFromTheEnds) {
    EXPECT_EQ(trimSpaces("  a b.cat  "), "a b.cat");
    EXPECT_EQ(trimSpaces("\ta.cat\t"), "\ta.cat\t");
    EXPECT_EQ(trimSpaces(" \u00a0a.cat"), "\u00a0a.cat");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces(""), "");
}

struct FindLastCase {
    const char* name;
    QString searched;
    QString sought;
    // Counted from 1, so that 0 is free to mean "not found".
    qsizetype expected;
};

void PrintTo(const FindLastCase& c, std::ostream* os) { *os << c.name; }

class FindLastTest : public ::testing::TestWithParam<FindLastCase> {};

TEST_P(FindLastTest, GivesTheStartOfTheLastOccurrence) {
    EXPECT_EQ(FindLast(GetParam().searched, GetParam().sought), GetParam().expected);
}

// An empty sought text gives 0 too, unlike QString::lastIndexOf. In "D:\Suite\Editor" the
// backslashes are characters 3 and 9, so the answer is 9. Occurrences may overlap ("aa" in "aaa"
// starts last at 2) and letter case is ignored ("aB" at 5 matches "ab").
INSTANTIATE_TEST_SUITE_P(
    Cases, FindLastTest,
    ::testing::Values(
        FindLastCase{"EmptySought", "abc", "", 0}, FindLastCase{"EmptyBoth", "", "", 0},
        FindLastCase{"EmptySearched", "", "\\", 0}, FindLastCase{"NotFound", "abc", "\\", 0},
        FindLastCase{"OnlyAtFirst", "\\abc", "\\", 1},
        FindLastCase{"LastOfSeveral", "D:\\Suite\\Editor", "\\", 9},
        FindLastCase{"AtTheEnd", "C:\\", "\\", 3}, FindLastCase{"Overlapping", "aaa", "aa", 2},
        FindLastCase{"IgnoresCase", "xAbyaB", "ab", 5},
        FindLastCase{"SoughtLonger", "ab", "abc", 0},
        FindLastCase{"LastBelow32767", QString(32765, u'x') + "/", "/", 32766},
        // Once an "Overflow": positions are no longer 16-bit.
        FindLastCase{"LastAt32767", QString(32766, u'x') + "/", "/", 32767},
        FindLastCase{"LastPast40000", "/" + QString(40000, u'x') + "/", "/", 40002}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParentFolderCase {
    const char* name;
    PathStyle style;
    QString appFolder;
    QString baseFolder;
};

void PrintTo(const ParentFolderCase& c, std::ostream* os) { *os << c.name; }

class ParentFolderTest : public ::testing::TestWithParam<ParentFolderCase> {};

TEST_P(ParentFolderTest, DropsTheLastSeparatorAndTheNameAfterIt) {
    EXPECT_EQ(parentFolder(GetParam().appFolder, GetParam().style), GetParam().baseFolder);
}

// The separator goes together with the name, so "C:\" becomes "C:" and "/" becomes "", the root
// bases in kResolveCases. In Windows style "/" is part of a name: "D:\Suite/Editor" is cut at its
// only backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentFolderTest,
    ::testing::Values(
        ParentFolderCase{"WindowsFolder", PathStyle::Windows, "D:\\Suite\\Editor", "D:\\Suite"},
        ParentFolderCase{"WindowsDriveRoot", PathStyle::Windows, "C:\\", "C:"},
        ParentFolderCase{"WindowsShare", PathStyle::Windows, "\\\\server\\share\\app",
                         "\\\\server\\share"},
        // At a share's root the base folder is the server, no folder at all.
        ParentFolderCase{"WindowsShareRoot", PathStyle::Windows, "\\\\server\\share", "\\\\server"},
        ParentFolderCase{"WindowsForwardSlashIsNoSeparator", PathStyle::Windows, "D:\\Suite/Editor",
                         "D:"},
        ParentFolderCase{"PosixFolder", PathStyle::Posix, "/opt/suite/app", "/opt/suite"},
        ParentFolderCase{"PosixRoot", PathStyle::Posix, "/", ""},
        ParentFolderCase{"PosixTopFolder", PathStyle::Posix, "/app", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParentFolderErrorTest, AFolderWithoutSeparatorIsAnInvalidCallThatNamesIt) {
    try {
        parentFolder(QStringLiteral("Editor"), PathStyle::Posix);
        // Without this line a call that throws nothing would pass the test.
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Invalid procedure call or argument: the folder \"Editor\" holds "
                                 "no \"/\", so it has no parent folder"));
    }
}

// A wildcard counts as a name. Here "/" ends a Windows path just as "\" does, although
// parentFolder and resolveSavePath give "/" no meaning in that style.
TEST(NativePaths, ALastPartIsNamedUnlessThePathIsEmptyOrEndsInASeparator) {
    EXPECT_TRUE(lastPartNamed("/opt/suite/a.cat", P));
    EXPECT_TRUE(lastPartNamed("/opt/suite/*.cat", P));
    EXPECT_TRUE(lastPartNamed("/opt/suite/a.cat\\", P));  // a name of its own on POSIX
    EXPECT_FALSE(lastPartNamed("", P));
    EXPECT_FALSE(lastPartNamed("/", P));
    EXPECT_FALSE(lastPartNamed("/opt/suite/catalogs/cars/", P));
    EXPECT_TRUE(lastPartNamed("D:\\Suite\\a.cat", W));
    EXPECT_FALSE(lastPartNamed("D:\\Suite\\", W));
    EXPECT_FALSE(lastPartNamed("D:\\Suite\\catalogs/cars/", W));
    EXPECT_FALSE(lastPartNamed("", W));
}

}  // namespace
}  // namespace stervan

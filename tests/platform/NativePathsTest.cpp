// The path rules of each platform, checked in both styles on any machine.

#include <gtest/gtest.h>

#include "platform/NativePaths.h"

namespace stervan {
namespace {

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

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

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

INSTANTIATE_TEST_SUITE_P(Styles, ResolveSavePath, ::testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NativePaths, SeparatorAndProgramNamePerStyle) {
    EXPECT_EQ(separator(PathStyle::Windows), "\\");
    EXPECT_EQ(separator(PathStyle::Posix), "/");
    EXPECT_EQ(executableName("grevask", PathStyle::Windows), "grevask.exe");
    EXPECT_EQ(executableName("grevask", PathStyle::Posix), "grevask");
}

TEST(NativePaths, TrimSpacesTakesOnlySpacesFromTheEnds) {
    EXPECT_EQ(trimSpaces("  a b.cat  "), "a b.cat");
    EXPECT_EQ(trimSpaces("\ta.cat\t"), "\ta.cat\t");
    EXPECT_EQ(trimSpaces(" \u00a0a.cat"), "\u00a0a.cat");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces(""), "");
}

}  // namespace
}  // namespace stervan

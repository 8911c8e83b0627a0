/*
 * Checks the file names and query texts that the store code builds, comparing each returned
 * QString whole with a literal, so that one changed letter, space or separator fails a case. Both
 * suites work alike: INSTANTIATE_TEST_SUITE_P supplies a table of cases, and the TEST_P body takes
 * one with GetParam, passes its inputs to the functions and compares the results. The test bodies
 * themselves open no file or database; they deal in texts alone.
 */
#include <gtest/gtest.h>

#include "store/Queries.h"
#include "store/StoreFiles.h"

namespace stervan::store {
namespace {

// Holds one folder and path style with the four names expected from them. `name` also becomes the
// test's suffix, where GoogleTest takes only letters, digits and underscores and needs each one to
// be unique in the suite.
struct NamesCase {
    const char* name;
    PathStyle style;
    const char* appFolder;
    const char* store;
    const char* copySource;
    const char* defaultCopy;
    const char* companion;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NamesCase; without it a failure would show the struct's raw bytes.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class StoreFileNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(StoreFileNames, AreFormedFromTheApplicationFolder) {
    const NamesCase& c = GetParam();
    const QString app = QString::fromUtf8(c.appFolder);
    EXPECT_EQ(storeFile(app, c.style), QString::fromUtf8(c.store));
    // In the Windows cases this differs from the store's name by the case of the extension alone;
    // in the Posix cases the two are equal.
    EXPECT_EQ(storeCopySource(app, c.style), QString::fromUtf8(c.copySource));
    EXPECT_EQ(defaultCopyFile(app, c.style), QString::fromUtf8(c.defaultCopy));
    EXPECT_EQ(companionFile(app, c.style), QString::fromUtf8(c.companion));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, StoreFileNames,
    ::testing::Values(NamesCase{"Windows", PathStyle::Windows, "C:\\Suite\\App",
                                "C:\\Suite\\App\\Stervan.mdb", "C:\\Suite\\App\\Stervan.MDB",
                                "C:\\Suite\\App\\Default\\Default.mdb",
                                "C:\\Suite\\App\\grevask.exe"},
                      // A folder at a root keeps its separator and still gets one appended.
                      NamesCase{"WindowsDriveRoot", PathStyle::Windows, "C:\\", "C:\\\\Stervan.mdb",
                                "C:\\\\Stervan.MDB", "C:\\\\Default\\Default.mdb",
                                "C:\\\\grevask.exe"},
                      NamesCase{"Posix", PathStyle::Posix, "/opt/suite/app",
                                "/opt/suite/app/Stervan.mdb", "/opt/suite/app/Stervan.mdb",
                                "/opt/suite/app/Default/Default.mdb", "/opt/suite/app/grevask"},
                      NamesCase{"PosixRoot", PathStyle::Posix, "/", "//Stervan.mdb",
                                "//Stervan.mdb", "//Default/Default.mdb", "//grevask"}),
    [](const auto& info) { return std::string(info.param.name); });

struct QueryCase {
    const char* name;
    qint16 group;
    const char* models;
    const char* path;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryTexts : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTexts, CarryTheGroupPositionInDecimal) {
    const QueryCase& c = GetParam();
    EXPECT_EQ(modelsQuery(c.group), QString::fromUtf8(c.models));
    EXPECT_EQ(pathQuery(c.group), QString::fromUtf8(c.path));
}

// The last two cases are the ends of the qint16 range. A negative position goes into the text with
// its sign, as in district=-1, and is neither refused nor clamped.
INSTANTIATE_TEST_SUITE_P(
    Positions, QueryTexts,
    ::testing::Values(
        QueryCase{"Zero", 0, "select * from Stervan where district=0 order by name",
                  "select path from Stervan where district=0 order by name"},
        QueryCase{"Three", 3, "select * from Stervan where district=3 order by name",
                  "select path from Stervan where district=3 order by name"},
        QueryCase{"MinusOne", -1, "select * from Stervan where district=-1 order by name",
                  "select path from Stervan where district=-1 order by name"},
        QueryCase{"Largest", 32767, "select * from Stervan where district=32767 order by name",
                  "select path from Stervan where district=32767 order by name"},
        QueryCase{"Smallest", -32768, "select * from Stervan where district=-32768 order by name",
                  "select path from Stervan where district=-32768 order by name"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::store

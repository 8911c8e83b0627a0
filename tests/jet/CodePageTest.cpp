// The code page tables Jet 3 text is decoded by: known characters, the bytes
// a code page leaves undefined, a code page without a table; and on Windows
// every byte of every table against Windows' own conversion.

#include <gtest/gtest.h>

#include "jet/CodePages.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace stervan::testing {
namespace {

char16_t decoded(int codePage, int byte) {
    const char16_t* upper = jet::codePageUpperHalf(codePage);
    EXPECT_NE(upper, nullptr) << codePage;
    return upper == nullptr ? 0 : upper[byte - 0x80];
}

struct Known {
    int codePage;
    int byte;
    char16_t character;
};

TEST(CodePageTest, BytesDecodeAsWindowsDecodesThem) {
    const Known known[] = {
        {1252, 0x80, u'€'},   {1252, 0xE9, u'é'},
        {1252, 0x81, 0x0081},  // undefined: the same value
        {1250, 0x8A, u'Š'},   {1250, 0xB3, u'ł'},
        {1250, 0x98, 0x0098}, {1251, 0xC0, u'А'},
        {1251, 0xFF, u'я'},   {1251, 0x88, u'€'},
        {1253, 0xC1, u'Α'},   {1253, 0xAA, 0xF8F9},  // Windows' own character for a hole
        {1254, 0xF0, u'ğ'},   {1255, 0xE0, u'א'},
        {1255, 0xCA, 0x05BA}, {1256, 0xC7, u'ا'},
        {1257, 0xE0, u'ą'},   {1257, 0xA1, 0xF8FC},
        {1258, 0xD2, 0x0309}, {874, 0xA1, u'ก'},
        {874, 0xDB, 0xF8C1},  {437, 0x80, u'Ç'},
        {437, 0xB0, u'░'},    {850, 0x9B, u'ø'},
        {850, 0xD5, u'ı'},
    };
    for (const Known& k : known) {
        EXPECT_EQ(int(decoded(k.codePage, k.byte)), int(k.character))
            << "code page " << k.codePage << ", byte " << k.byte;
    }
}

TEST(CodePageTest, ACodePageWithoutATableIsNone) {
    for (int codePage : {0, 932, 936, 1200, 65001, 4242}) {
        EXPECT_EQ(jet::codePageUpperHalf(codePage), nullptr) << codePage;
    }
}

#ifdef _WIN32
TEST(CodePageTest, EveryByteAgreesWithMultiByteToWideChar) {
    for (int codePage : {437, 850, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        for (int byte = 0x80; byte < 0x100; ++byte) {
            const char in = char(byte);
            wchar_t out[4] = {};
            ASSERT_EQ(MultiByteToWideChar(UINT(codePage), 0, &in, 1, out, 4), 1);
            EXPECT_EQ(int(decoded(codePage, byte)), int(out[0]))
                << "code page " << codePage << ", byte " << byte;
        }
    }
}
#endif

}  // namespace
}  // namespace stervan::testing

// The text and whole-number forms of a value.

#include <limits>
#include <utility>

#include "EngineFixture.h"

namespace stervan::enginetest {
namespace {

// Checks the forms a Value gives, from two tables of cases and with no database file. The first
// table sets the expected text and whole number beside values of each kind; the second starts from
// bytes as a database would hold them and checks the text read, the encoding flag and the bytes
// given back. Both ask for the text from a value that stays and from one about to go, since
// handing the text over must not change it.
struct FormCase {
    const char* name;
    Value value;
    QString text;
    // Reals and decimal text are cut toward zero, so -2.75 gives -2 and "-7.9" gives -7. Text
    // counts only if all of it is a number, spaces around it allowed: " 42 " gives 42, but "12abc"
    // gives 0, not 12.
    qint64 integer;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ValueForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ValueForms, TextAndWholeNumber) {
    EXPECT_EQ(GetParam().value.toText(), GetParam().text);
    EXPECT_EQ(GetParam().value.toInteger(), GetParam().integer);
    // The same text from a value about to go, which hands its text over.
    Value going = GetParam().value;
    // GetParam() is const, so the move needs a copy of its own to take from; the copy is not read
    // afterwards.
    EXPECT_EQ(std::move(going).toText(), GetParam().text);
}

// Reals beyond the range stop at these ends: 1e300 gives kMax and -1e300 gives kMin. A plain cast
// of such a double to qint64 would be undefined in C++.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueForms,
    ::testing::Values(FormCase{"Null", Value(), "", 0},
                      FormCase{"Integer", Value(-32768), "-32768", -32768},
                      FormCase{"Largest", Value(kMax), "9223372036854775807", kMax},
                      FormCase{"ShortestReal", Value(0.1), "0.1", 0},
                      FormCase{"RealCutTowardZero", Value(-2.75), "-2.75", -2},
                      FormCase{"WholeReal", Value(3.0), "3", 3},
                      FormCase{"HugeReal", Value(1e300), "1e+300", kMax},
                      FormCase{"HugeNegativeReal", Value(-1e300), "-1e+300", kMin},
                      FormCase{"NumberText", Value(" 42 "), " 42 ", 42},
                      FormCase{"DecimalText", Value("-7.9"), "-7.9", -7},
                      FormCase{"WordText", Value("abc"), "abc", 0},
                      FormCase{"NumberThenWordText", Value("12abc"), "12abc", 0},
                      FormCase{"NonAsciiText", Value(QStringLiteral(u"\u00e9\U0001F600")),
                               QStringLiteral(u"\u00e9\U0001F600"), 0},
                      FormCase{"Bytes", Value(QByteArray("17")), "17", 17}),
    [](const auto& info) { return std::string(info.param.name); });

// Text as a database holds it: valid UTF-8 is its text; other bytes are kept
// and read as Windows-1252.
struct StoredTextCase {
    const char* name;
    QByteArray bytes;
    QString text;
    // True when the bytes are not valid UTF-8, even if they look nearly so. ED A0 80 would encode
    // a surrogate, which UTF-8 forbids, so its bytes are read one by one as three characters; a
    // lone C3 at the end lacks its second byte.
    bool foreign;
};

void PrintTo(const StoredTextCase& c, std::ostream* os) { *os << c.name; }

class StoredText : public ::testing::TestWithParam<StoredTextCase> {};

TEST_P(StoredText, ReadsAsTextAndKeepsItsBytes) {
    const StoredTextCase& c = GetParam();
    // The length goes along with the pointer because a text may hold a NUL: "a\0b" must arrive as
    // three bytes, not one.
    const Value value = Value::storedText(c.bytes.constData(), c.bytes.size());
    // Foreign bytes still make a Text value, not a value of bytes.
    EXPECT_EQ(value.kind(), Value::Kind::Text);
    EXPECT_EQ(value.toText(), c.text);
    EXPECT_EQ(Value(value).toText(), c.text);  // handed over from a temporary
    EXPECT_EQ(value.isForeignText(), c.foreign);
    // The bytes cannot be won back from the text: E9 is read as é, which in UTF-8 would be written
    // C3 A9. The value therefore has to keep what was stored.
    EXPECT_EQ(value.textBytes(), c.bytes);
    // Two texts shown alike but stored differently are different values.
    EXPECT_EQ(value == Value(c.text), !c.foreign);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, StoredText,
    ::testing::Values(
        StoredTextCase{"Empty", QByteArray(""), QString(""), false},
        StoredTextCase{"Ascii", QByteArray("C:\\cat\\a.cat"), QStringLiteral("C:\\cat\\a.cat"),
                       false},
        StoredTextCase{"Utf8", QByteArray("Gr\xc3\xb6\xc3\x9f\x65 \xf0\x9f\x98\x80"),
                       QStringLiteral(u"Gr\u00f6\u00dfe \U0001F600"), false},
        StoredTextCase{"ByteOrderMarkKept", QByteArray("\xef\xbb\xbfx"), QStringLiteral(u"\ufeffx"),
                       false},
        StoredTextCase{"Windows1252", QByteArray("Caf\xe9 \x80 \x9f\xff"),
                       QStringLiteral(u"Caf\u00e9 \u20ac \u0178\u00ff"), true},
        StoredTextCase{"UnusedCodesStayControls", QByteArray("\x81\x8d\x8f\x90\x9d"),
                       QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d"), true},
        StoredTextCase{"EncodedSurrogate", QByteArray("\xed\xa0\x80"),
                       QStringLiteral(u"\u00ed\u00a0\u20ac"), true},
        StoredTextCase{"CutSequence", QByteArray("ab\xc3"), QStringLiteral(u"ab\u00c3"), true},
        // Bytes are tested eight at a time: a foreign byte in a later word,
        // and in the bytes left after the last whole word.
        StoredTextCase{"ForeignInSecondWord", QByteArray("Catalog \xe9tude 01"),
                       QStringLiteral(u"Catalog \u00e9tude 01"), true},
        StoredTextCase{"ForeignAfterLastWord", QByteArray("Modell 0001 Gr\xf6"),
                       QStringLiteral(u"Modell 0001 Gr\u00f6"), true},
        StoredTextCase{"LongUtf8",
                       QByteArray("Modelle der Gr\xc3\xb6\xc3\x9f"
                                  "e 12"),
                       QStringLiteral(u"Modelle der Gr\u00f6\u00dfe 12"), false},
        StoredTextCase{"NulInside", QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::enginetest

// The text and whole-number forms of a value.

#include <limits>

#include "EngineFixture.h"

namespace stervan::enginetest {
namespace {

struct FormCase {
    const char* name;
    Value value;
    QString text;
    qint64 integer;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ValueForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ValueForms, TextAndWholeNumber) {
    EXPECT_EQ(GetParam().value.toText(), GetParam().text);
    EXPECT_EQ(GetParam().value.toInteger(), GetParam().integer);
}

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

}  // namespace
}  // namespace stervan::enginetest

/*
 * Runs one table of CSV texts through two readers: parseCsv, which gets the whole text, and
 * CsvParser, which is fed one character at a time, and holds both to the same records, line
 * numbers and error line. A last test sends fields out through csvLine and back through parseCsv.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <vector>

#include "ToolFixture.h"
#include "tool/Csv.h"

namespace stervan::tool {
namespace {

struct Record {
    int line;
    QStringList fields;
};

struct ReadCase {
    const char* name;
    QString text;
    std::vector<Record> records;  // expected when errorLine is 0
    // 0 means the text must be read without error, so good cases leave it out; line numbers count
    // from 1.
    int errorLine = 0;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CsvReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvReadTest, ReadsRecordsWithTheirLines) {
    const ReadCase& c = GetParam();
    const CsvText csv = parseCsv(c.text);
    EXPECT_EQ(csv.errorLine, c.errorLine) << csv.error.toStdString();
    if (c.errorLine != 0) {
        EXPECT_FALSE(csv.error.isEmpty());
        EXPECT_TRUE(csv.records.empty());
        return;
    }
    ASSERT_EQ(csv.records.size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
        EXPECT_EQ(csv.records[i].line, c.records[i].line) << "record " << i;
        EXPECT_EQ(csv.records[i].fields, c.records[i].fields) << "record " << i;
    }
}

// Read as a file comes, in pieces: a piece may end anywhere (inside a quoted
// field, between a CR and its LF), and the records are the same.
TEST_P(CsvReadTest, ReadCharacterByCharacterGivesTheSameRecords) {
    const ReadCase& c = GetParam();
    CsvParser parser;
    for (qsizetype i = 0; i < c.text.size(); ++i) parser.feed(QStringView(c.text).mid(i, 1));
    // Needed for texts such as "a\rb": without a closing line break, only the end of input
    // completes the last record.
    parser.finish();
    EXPECT_EQ(parser.errorLine(), c.errorLine) << parser.error().toStdString();
    if (c.errorLine != 0) return;
    std::vector<Record> read;
    CsvRecord record;
    while (parser.take(record)) read.push_back({record.line, record.fields});
    ASSERT_EQ(read.size(), c.records.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].line, c.records[i].line) << "record " << i;
        EXPECT_EQ(read[i].fields, c.records[i].fields) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Csv, CsvReadTest,
    ::testing::Values(
        ReadCase{"plain_lines",
                 QStringLiteral("a,b,c\nd,e,f\n"),
                 {{1, {"a", "b", "c"}}, {2, {"d", "e", "f"}}}},
        ReadCase{"bom_and_crlf",
                 QString(QChar(0xFEFF)) + QStringLiteral("a,b\r\nc,d\r\n"),
                 {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        ReadCase{"lone_cr_ends_a_line", QStringLiteral("a\rb"), {{1, {"a"}}, {2, {"b"}}}},
        ReadCase{"quoted_comma_quote_and_line_break",
                 QStringLiteral("\"x,y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\nnext,1,2"),
                 {{1, {"x,y", "say \"hi\"", "two\r\nlines"}}, {3, {"next", "1", "2"}}}},
        ReadCase{"spaces_and_empty_fields_kept",
                 QStringLiteral(" a , b \n,\n\"\"\nlast,"),
                 {{1, {" a ", " b "}}, {2, {"", ""}}, {3, {""}}, {4, {"last", ""}}}},
        ReadCase{
            "empty_lines_left_out", QStringLiteral("\n\na\n\r\n\nb\n\n"), {{3, {"a"}}, {6, {"b"}}}},
        ReadCase{
            "unclosed_quote_told_where_it_opens", QStringLiteral("a,b\n\"open,\nmore\n"), {}, 2},
        ReadCase{"quote_inside_unquoted_field", QStringLiteral("a,b\nc,d\"e\n"), {}, 2},
        ReadCase{"text_after_closing_quote", QStringLiteral("a\n\"x\ny\"z,w\n"), {}, 3}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(CsvLine, QuotesOnlyWhatNeedsItAndReadsBack) {
    const QStringList fields{"plain", "a,b", "say \"hi\"", "two\nlines", "", " spaced "};
    const QString line = csvLine(fields);
    // The empty field and the outer spaces go unquoted.
    EXPECT_EQ(line, QStringLiteral("plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",, spaced "));
    const CsvText back = parseCsv(line);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].fields, fields);
}

}  // namespace
}  // namespace stervan::tool

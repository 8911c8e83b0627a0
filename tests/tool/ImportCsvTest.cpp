/*
 * Runs the tool's import-csv command on CSV files written into the test folder, then checks its
 * exit status, its messages and the store. The fixtures start from a store with known groups, so
 * expected positions and row numbers can be written out. Tests of refusals take the store's bytes
 * before the run and compare them afterwards, to show that a refused import adds nothing. The rest
 * cover text read in pieces, large files and pipes, duplicate names, groups named with digits, and
 * a listing fed back.
 */
#include <QFile>
#include <QtGlobal>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <thread>

#include "ToolFixture.h"

namespace stervan {
namespace {

using testing::ModelRow;

class ImportCsvTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // Cars is at position 0 and Trucks at position 1; a model's last field holds that
        // position, not the group's ID. The one model has number 10, so the first row imported
        // gets 11.
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}}, {{10, "Old", "/o.cat", 0}}});
    }

    // The QFile closes when this returns, so the bytes are on disk before the tool opens the file.
    // The check is an EXPECT because ASSERT needs a function returning void. Writing again under
    // the same name replaces the earlier file.
    QString writeCsv(const QByteArray& bytes, const char* name = "models.csv") const {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    QString store_;
};

TEST_F(ImportCsvTest, AddsEveryLineInOrder) {
    // One file holds the forms that must be accepted: a byte order mark, a header in capitals,
    // CRLF line ends, groups given by name or position, doubled quotes, a comma and a line break
    // inside quotes, and an empty line to be skipped.
    const QString csv = writeCsv(
        "\xEF\xBB\xBFGroup,Name,Path\r\n"
        "Cars,Alpha,/a.cat\r\n"
        "1,\"Big, \"\"heavy\"\"\",\"/t/big, one.cat\"\r\n"
        "\r\n"
        "Trucks,\"Two\r\nlines\",\r\n"
        "0,Caf\xC3\xA9, /spaced.cat \r\n");
    const ToolRun run = runTool({"import-csv", store_, csv});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Added 4 model(s)")) << run.out.toStdString();

    // New rows are numbered on from 10 in file order. The empty path of "Two lines" is stored as
    // Null, and the spaces around /spaced.cat are kept as part of the value.
    EXPECT_EQ(testing::readModels(store_),
              (std::vector<ModelRow>{{10, "Old", "/o.cat", 0},
                                     {11, "Alpha", "/a.cat", 0},
                                     {12, "Big, \"heavy\"", "/t/big, one.cat", 1},
                                     {13, "Two\r\nlines", Value(), 1},
                                     {14, QStringLiteral("Caf\u00e9"), " /spaced.cat ", 0}}));
}

TEST_F(ImportCsvTest, HeaderOnlyAddsNothingAndSucceeds) {
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool({"import-csv", store_, writeCsv("group,name,path\n")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readModels(store_).size(), 1u);
    // The bytes are compared as well as the row count, since a write that added no row could still
    // change the file.
    EXPECT_EQ(testing::fileBytes(store_), before);
}

struct RefusedCsv {
    const char* name;
    QByteArray bytes;
    std::vector<int> badLines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCsv. It prints the case's name in place of the whole value.
void PrintTo(const RefusedCsv& c, std::ostream* os) { *os << c.name; }

class ImportCsvRefusalTest : public ImportCsvTest,
                             public ::testing::WithParamInterface<RefusedCsv> {};

// A refused file leaves the store byte for byte as it was, and the message
// names every bad line.
TEST_P(ImportCsvRefusalTest, LeavesTheStoreUnchanged) {
    const RefusedCsv& c = GetParam();
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool({"import-csv", store_, writeCsv(c.bytes)});

    EXPECT_EQ(run.status, 2);
    for (int line : c.badLines) {
        EXPECT_TRUE(run.err.contains(QStringLiteral("models.csv line %1:").arg(line)))
            << run.err.toStdString();
    }
    // The loop above finds the lines expected; this count finds any told beyond them. It relies on
    // " line " appearing once for each bad line and nowhere else in the messages.
    EXPECT_EQ(run.err.count(QStringLiteral(" line ")), qsizetype(c.badLines.size()))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing was added to")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
    // A journal left beside the store would mean that a transaction was not finished, even with
    // the store's own bytes unchanged.
    EXPECT_FALSE(QFileInfo::exists(store_ + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    ImportCsv, ImportCsvRefusalTest,
    ::testing::Values(
        RefusedCsv{"unknown_group",
                   "group,name,path\nCars,A,/a.cat\nBoats,B,/b.cat\nTrucks,C,/c.cat\n",
                   {3}},
        RefusedCsv{"two_fields", "group,name,path\nCars,A,/a.cat\nCars,B\n", {3}},
        // A producer stopped in the middle of its last line.
        RefusedCsv{"cut_short", "group,name,path\nCars,A,/a\nCars,B,/p/trunc/long/pa", {3}},
        RefusedCsv{"four_fields", "group,name,path\nCars,A,/a.cat\nCars,B,/b,x\n", {3}},
        RefusedCsv{"empty_name", "group,name,path\nCars,A,/a.cat\n1,,/b.cat\n", {3}},
        RefusedCsv{"group_position_past_the_last", "group,name,path\n0,A,\n2,B,\n", {3}},
        RefusedCsv{"unclosed_quote", "group,name,path\nCars,A,/a.cat\nCars,\"B,/b.cat\n", {3}},
        RefusedCsv{"stray_quote", "group,name,path\nCars,A,/a.cat\nCars,B\"x,/b.cat\n", {3}},
        RefusedCsv{"lines_counted_inside_quotes",
                   "group,name,path\nCars,\"two\nlines\",/a.cat\nBoats,B,/b.cat\n",
                   {4}},
        RefusedCsv{"every_bad_line_told", "group,name,path\nBoats,A,\nCars,B,\n,C,\n", {2, 4}},
        RefusedCsv{"wrong_header", "grp,name,path\nCars,A,/a.cat\n", {1}},
        RefusedCsv{"no_header_at_all", "", {1}}),
    [](const ::testing::TestParamInfo<RefusedCsv>& info) { return info.param.name; });

// The store itself refuses the third row, after two were written inside the
// transaction: the rollback takes them back.
TEST_F(ImportCsvTest, StoreRefusingARowTakesBackTheRowsBeforeIt) {
    // A unique index that only B and Poison share refuses the second of them.
    testing::execSql(store_,
                     "CREATE UNIQUE INDEX refuse ON Stervan(Name IS NOT NULL) "
                     "WHERE Name IN ('B', 'Poison')");
    // Taken after the index is made, which itself changes the file. The index key, Name IS NOT
    // NULL, is 1 for both B and Poison, so they collide; A falls outside the WHERE clause and goes
    // in freely.
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool(
        {"import-csv", store_, writeCsv("group,name,path\nCars,A,/a\nCars,B,/b\nCars,Poison,\n")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("UNIQUE constraint failed")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing was added to")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
    EXPECT_EQ(testing::readModels(store_).size(), 1u);
}

TEST_F(ImportCsvTest, ALastLineWithoutLineEndIsTakenOnlyWhenAskedFor) {
    // This ends as the cut_short case does, with no line break after the last record. There the
    // import is refused, as the path may be incomplete; the option says that the line is whole.
    const QString csv = writeCsv("group,name,path\nCars,A,/a\nCars,B,/b");
    const ToolRun run = runTool({"import-csv", store_, csv, "--last-line-unterminated"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readModels(store_).back().path, Value("/b"));
}

TEST_F(ImportCsvTest, UnreadableOrNonUtf8FileIsRefused) {
    const QByteArray before = testing::fileBytes(store_);
    ToolRun run = runTool({"import-csv", store_, path("absent.csv")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("absent.csv")) << run.err.toStdString();

    // 0xE9 is "é" in Windows-1252, but in UTF-8 it opens a sequence of three bytes, and the comma
    // after it cannot continue one.
    run = runTool({"import-csv", store_, writeCsv("group,name,path\nCars,Caf\xE9,\n")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("not UTF-8")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
}

// Text that is not UTF-8 is refused naming its line and the byte, also past
// the first piece read and right after a character split between pieces.
TEST_F(ImportCsvTest, TextThatIsNotUtf8IsToldByLineAndByte) {
    // These 16 bytes are the base of the byte numbers below, which count from 1. In the first case
    // "Cars,Caf" takes bytes 17 to 24, so 0xE9 is byte 25.
    const QByteArray head = "group,name,path\n";
    // Each name made in the loop holds the size reached so far, so no two are alike and the last
    // import of this test is not refused for duplicates.
    QByteArray split = head;  // "é" in its two bytes on either side of 64 KiB
    while (split.size() < 65536 - 40) split += "Cars,M" + QByteArray::number(split.size()) + ",\n";
    // "Cars,", the x's and the comma bring the size to exactly 65535, whatever size the loop
    // stopped at. So 0xC3 is the last byte of the first 64 KiB and 0xA9 the first byte after it.
    // The loop stops at 65508 at most, so at least 21 x's are left to add.
    split += "Cars," + QByteArray(65529 - split.size(), 'x') + ",\xC3\xA9\n";
    const qsizetype splitLines = split.count('\n');
    struct Case {
        QByteArray bytes;
        QString told;
    };
    const std::vector<Case> cases = {
        {head + "Cars,Caf\xE9,\n", "line 2: the byte 0xE9 (byte 25 of the input) is not UTF-8"},
        {head + "Cars,A,\nCars,\xED\xA0\x80,\n",  // a surrogate's three bytes
         "line 3: the byte 0xED (byte 30 of the input)"},
        {split + "Cars,\xFF,\n", QStringLiteral("line %1: the byte 0xFF (byte %2 of the input)")
                                     .arg(splitLines + 1)
                                     .arg(split.size() + 6)},
        {head + "Cars,Caf\xC3\n", "line 2: the byte 0xC3 (byte 25 of the input) is not UTF-8"},
    };
    const QByteArray before = testing::fileBytes(store_);
    for (const Case& c : cases) {
        const ToolRun run = runTool({"import-csv", store_, writeCsv(c.bytes)});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(c.told)) << run.err.toStdString();
    }
    EXPECT_EQ(testing::fileBytes(store_), before);
    // The split character itself is text.
    const ToolRun run = runTool({"import-csv", store_, writeCsv(split)});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readModels(store_).back().path, Value(QString::fromUtf16(u"\u00e9")));
}

// The file is read as it comes, whatever its size: past the 64 MiB that once
// were the most an import took, and from a pipe.
// The sanitizer build reads the large file for two minutes (64 million empty
// lines) and proves nothing more there: the other builds read it.
TEST_F(ImportCsvTest, AFileOfAnySizeAndAPipeAreReadAsTheyCome) {
    ToolRun run;
#if !defined(__SANITIZE_ADDRESS__)
    const QString large = path("large.csv");
    {
        // The inner scope closes the file, and so writes out what is buffered, before the tool
        // reads it.
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("group,name,path\n");
        // The 1024 line breaks beyond 64 MiB put the one record wholly past that size, so finding
        // it in the store proves that the reading went on to the end.
        f.write(QByteArray((qint64(64) << 20) + 1024, '\n'));  // empty lines, left out
        f.write("Cars,Last,/l.cat\n");
    }
    run = runTool({"import-csv", store_, large});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Added 1 model(s)")) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store_).back().name, Value("Last"));
#endif
#ifndef Q_OS_WIN
    const QString fifo = path("pipe.csv");
    // The pipe must exist before the writer starts, or opening that name for writing would create
    // an ordinary file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens it, so doing this on the test's own
    // thread would block before the tool was ever run. Closing the file at the end of the lambda
    // gives the tool its end of input.
    std::thread writer([&] {
        QFile f(fifo);
        if (f.open(QIODevice::WriteOnly)) f.write("group,name,path\nTrucks,Piped,\n");
    });
    run = runTool({"import-csv", store_, fifo});
    // Joined before any check: the thread uses `fifo` by reference, and destroying a std::thread
    // that is still joinable ends the whole process.
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readModels(store_).back().name, Value("Piped"));
#endif
}

// What is no CSV file ends with a clear refusal, never with memory run out:
// a record is at most a few million characters.
TEST_F(ImportCsvTest, InputThatIsNoCsvFileIsRefusedWithoutReadingItWhole) {
    const QByteArray before = testing::fileBytes(store_);
    const QString endless = path("endless.csv");
    {
        QFile f(endless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("group,name,path\n");
        ASSERT_TRUE(f.resize(qint64(16) << 20));  // sparse: NULs with no line break
    }
    struct Input {
        QString file;
        const char* said;
    };
    std::vector<Input> inputs = {Input{dir_.path(), "it is a folder"},
                                 Input{path("none.csv"), "none.csv: the file does not exist"},
                                 Input{endless, "endless.csv line 2: a record is longer than"}};
#ifndef Q_OS_WIN
    inputs.push_back({"/dev/zero", "/dev/zero line 1: a record is longer than"});
#endif
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.file.toStdString());
        const ToolRun run = runTool({"import-csv", store_, input.file});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(input.said))) << run.err.toStdString();
    }
    EXPECT_EQ(testing::fileBytes(store_), before);
}

// A model whose group has one of that name, as the store compares names
// (letter case aside): in the store or on an earlier line of the file.
TEST_F(ImportCsvTest, ModelsAlreadyInTheirGroupAreRefusedUnlessDuplicatesAreAllowed) {
    const QByteArray before = testing::fileBytes(store_);
    // The same name in two groups is no duplicate, so both rows go in and the store then holds
    // three models.
    ToolRun run = runTool(
        {"import-csv", store_, writeCsv("group,name,path\nCars,NEW one,\nTrucks,new one,\n")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray imported = testing::fileBytes(store_);
    const QString again = writeCsv(
        "group,name,path\nTrucks,Other,\nCars,new one,\nTrucks,OTHER,\nCars,old,\n", "again.csv");
    run = runTool({"import-csv", store_, again});
    EXPECT_EQ(run.status, 2);
    for (const char* said : {"again.csv line 3: group 0 \"Cars\" holds a model named \"new one\"",
                             "again.csv line 4: group 1 \"Trucks\" holds a model named \"OTHER\"",
                             "again.csv line 5: group 0 \"Cars\" holds a model named \"old\""}) {
        EXPECT_TRUE(run.err.contains(said)) << said << "\n" << run.err.toStdString();
    }
    EXPECT_FALSE(run.err.contains("line 2")) << run.err.toStdString();
    // Compared with the bytes after the first import, not with `before`, which that import had
    // already changed.
    EXPECT_EQ(testing::fileBytes(store_), imported);
    run = runTool({"import-csv", store_, again, "--allow-duplicates"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Three models were there and all four lines are added, the three refused before among them.
    EXPECT_EQ(testing::readModels(store_).size(), 7u);
    EXPECT_NE(testing::fileBytes(store_), before);
}

// The help says what is done: the first 20 wrong lines are told, then how
// many more there are.
TEST_F(ImportCsvTest, TheFirstTwentyWrongLinesAreToldThenHowManyMore) {
    QByteArray csv = "group,name,path\n";
    for (int i = 0; i < 25; ++i) csv += "Boats,B" + QByteArray::number(i) + ",\n";
    const ToolRun run = runTool({"import-csv", store_, writeCsv(csv)});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("models.csv line 21:")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("models.csv line 22:")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("... and 5 more wrong line(s)")) << run.err.toStdString();

    // The help text is checked beside the behaviour, so that a change of the limit has to change
    // both.
    const ToolRun help = runTool({"import-csv", "--help"});
    EXPECT_TRUE(help.out.contains("the first 20 wrong lines are told")) << help.out.toStdString();
    EXPECT_FALSE(help.out.contains("every wrong line")) << help.out.toStdString();
}

// Groups named with digits: the header says how the first column is read.
struct HeaderCase {
    const char* name;
    const char* header;
    int status;
    const char* said;
    Value district;  // of the new row; Null when none is added
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ImportCsvDigitsTest : public ToolTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ImportCsvDigitsTest, TheHeaderSaysWhetherDigitsArePositionsOrNames) {
    const HeaderCase& c = GetParam();
    // The group named "1" is at position 3, while position 1 is Trucks. A first field of 1
    // therefore means District 1 when read as a position and 3 when read as a name.
    const QString store = makeStore({{{1, "Cars"}, {2, "Trucks"}, {3, "2"}, {4, "1"}}, {}});
    const QString csv = path("models.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The data line is the same in each case, so the header alone decides the outcome.
        f.write(QByteArray(c.header) + "\n1,X,/x.cat\n");
    }
    const ToolRun run = runTool({"import-csv", store, csv});
    expectAddedOne(run, c.status, c.said, store, c.district);
}

INSTANTIATE_TEST_SUITE_P(
    ImportCsv, ImportCsvDigitsTest,
    ::testing::Values(
        HeaderCase{"either", "group,name,path", 2,
                   "models.csv line 2: \"1\" is ambiguous: it is the position of group "
                   "\"Trucks\" and the name of the group at position 3; head the column "
                   "group_position or group_name to say which",
                   Value()},
        HeaderCase{"by_position", "group_position,name,path", 0, "Added 1 model(s)", Value(1)},
        HeaderCase{"by_name", "Group_Name,Name,Path", 0, "Added 1 model(s)", Value(3)}),
    [](const auto& info) { return std::string(info.param.name); });

// What 'list --csv' writes, fed to import-csv on a store with the same groups,
// puts every model back in its own group, whatever the names hold.
TEST_F(ImportCsvTest, AListingFedBackPutsEveryModelInItsOwnGroup) {
    // The names are chosen to mislead a reader that goes by name: "1" is at position 0 and "0" at
    // position 1, "Dup" occurs twice, and "(no group)" is also the label the listing gives to rows
    // of no group. Only the position tells such groups apart.
    const std::vector<testing::GroupRow> groups = {
        {1, "1"},          {2, "0"},
        {3, "Cars, big"},  {4, "  spaced  "},
        {5, "\"quoted\""}, {6, "two\nlines"},
        {7, "(no group)"}, {8, "Dup"},
        {9, "Dup"},        {10, QStringLiteral("Caf\u00e9 \u2603")},
        {11, "Empty"}};
    const testing::StoreSpec source{
        groups,
        {{1, "in 1", "/a.cat", 0},
         {2, "0", "/b, \"c\".cat", 1},
         {3, "comma, model", Value(), 2},
         {4, " lead and trail ", " /spaced path.cat ", 3},
         {5, "\"q\"", "/q.cat", 4},
         {6, "line\r\nbreak", "/l.cat", 5},
         {7, "in no group's name", "/n.cat", 6},
         {8, "first dup", "/d1.cat", 7},
         {9, "second dup", "/d2.cat", 8},
         {10, QStringLiteral("\u00e9t\u00e9"), QStringLiteral("/\u00e9.cat"), 9},
         {11, "b", "/b.cat", 0},
         {12, "stray", "/s.cat", 99},
         {13, "stray text", "/t.cat", "zero"}}};
    const QString from = makeStore(source, "From.mdb");
    const QString into = makeStore({groups, {}}, "Into.mdb");

    const ToolRun listed = runTool({"list", from, "--csv"});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QString csv = path("listing.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(listed.out.toUtf8());
    }
    const ToolRun imported = runTool({"import-csv", into, csv});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    // The listing also has a line for the group "Empty", with no model on it. The count of 11
    // shows that this line was not taken for a model.
    EXPECT_TRUE(imported.out.contains("Added 11 model(s)")) << imported.out.toStdString();
    EXPECT_TRUE(imported.out.contains("2 row(s) of no group were left out"))
        << imported.out.toStdString();

    // The same listing, but for the rows of no group.
    QStringList expected = listed.out.split(u'\n');
    // A stray row has an empty model position, hence the two commas after the label. The model in
    // the real group of that name is listed as "6,(no group),0,..." and so stays in.
    expected.removeIf([](const QString& line) { return line.contains(",(no group),,"); });
    // Splitting at line breaks also cuts records with a break inside quotes, but it cuts both
    // listings alike. Model numbers are not part of a listing, so those given anew by the import
    // do not matter here.
    EXPECT_EQ(runTool({"list", into, "--csv"}).out.split(u'\n'), expected);
}

}  // namespace
}  // namespace stervan

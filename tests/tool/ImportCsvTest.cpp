#include <QFile>

#include "ToolFixture.h"

namespace stervan {
namespace {

using testing::ModelRow;

class ImportCsvTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}}, {{10, "Old", "/o.cat", 0}}});
    }

    QString writeCsv(const QByteArray& bytes) const {
        const QString file = path("models.csv");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    QString store_;
};

TEST_F(ImportCsvTest, AddsEveryLineInOrder) {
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
    EXPECT_EQ(testing::fileBytes(store_), before);
}

struct RefusedCsv {
    const char* name;
    QByteArray bytes;
    std::vector<int> badLines;
};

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
    EXPECT_EQ(run.err.count(QStringLiteral(" line ")), qsizetype(c.badLines.size()))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing was added to")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
    EXPECT_FALSE(QFileInfo::exists(store_ + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    ImportCsv, ImportCsvRefusalTest,
    ::testing::Values(
        RefusedCsv{"unknown_group",
                   "group,name,path\nCars,A,/a.cat\nBoats,B,/b.cat\nTrucks,C,/c.cat\n",
                   {3}},
        RefusedCsv{"two_fields", "group,name,path\nCars,A,/a.cat\nCars,B\n", {3}},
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
    testing::execSql(store_,
                     "CREATE TRIGGER refuse BEFORE INSERT ON Stervan WHEN NEW.Name = 'Poison' "
                     "BEGIN SELECT RAISE(ABORT, 'no poison here'); END");
    const QByteArray before = testing::fileBytes(store_);
    const ToolRun run = runTool(
        {"import-csv", store_, writeCsv("group,name,path\nCars,A,/a\nCars,B,/b\nCars,Poison,\n")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("no poison here")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing was added to")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
    EXPECT_EQ(testing::readModels(store_).size(), 1u);
}

TEST_F(ImportCsvTest, UnreadableOrNonUtf8FileIsRefused) {
    const QByteArray before = testing::fileBytes(store_);
    ToolRun run = runTool({"import-csv", store_, path("absent.csv")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("absent.csv")) << run.err.toStdString();

    run = runTool({"import-csv", store_, writeCsv("group,name,path\nCars,Caf\xE9,\n")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("not UTF-8")) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
}

}  // namespace
}  // namespace stervan

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "platform/DbError.h"
#include "store/Store.h"
#include "tests/support/DatabaseSeam.h"
#include "tests/support/StoreFixture.h"

namespace stervan::store {
namespace {

using testing::GroupRow;
using testing::ModelRow;
using testing::StoreSpec;

// Three groups, inserted out of ID order: ID 3 is position 0, ID 7 position 1,
// ID 9 position 2 (no models). The models of a group are inserted out of name
// order; rows whose District names no group (3, the number of groups, and -7)
// sit among them.
StoreSpec positionsStore() {
    StoreSpec contents;
    contents.groups = {{7, "Seven"}, {3, "Three"}, {9, "Nine"}};
    contents.models = {
        {1, "b-model", "p0b", 0},  // rowid order: 0
        {2, "orphan", "pOrphan", 3}, {3, "a-model", "p0a", 0},    {4, "x-model", "p1x", 1},
        {5, "c-model", "p0c", 0},    {6, "negative", "pNeg", -7}, {7, "w-model", "p1w", 1},
    };
    return contents;
}

class StoreFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = QDir(dir_.path()).filePath("Stervan.mdb");
    }
    void build(const StoreSpec& contents) {
        testing::buildStore(file_, contents);
        pathDb_ = openStore(file_);
    }
    // What a group click on `group` lists now; `stamped` as the window reads
    // it, with the store's stamp, so that a read by position goes by the
    // row's key while the store is unchanged.
    ModelListing listed(qint32 group, bool stamped = false) {
        if (!stamped) {
            openModels(*pathDb_, pathRs_, group);
            return readListing(*pathRs_, group);
        }
        DataStamp readIn = openListedModels(*pathDb_, pathRs_, group);
        return readListing(*pathRs_, group, std::move(readIn));
    }
    void TearDown() override {
        pathRs_.reset();
        closeStore(pathDb_);
    }

    QTemporaryDir dir_;
    QString file_;
    DatabasePtr pathDb_;
    RecordsetPtr pathRs_;
};

struct PositionCase {
    const char* name;
    qint32 group;
    qint32 model;
    int row;  // the row (in rowid order) addressed, or -1 for none
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class Positions : public StoreFile, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(Positions, ReadFindsTheAddressedRowOrNone) {
    const PositionCase& c = GetParam();
    build(positionsStore());
    // Read afresh, and by the listed row's key.
    for (const bool stamped : {false, true}) {
        SCOPED_TRACE(stamped ? "by key" : "afresh");
        const PositionalRow found =
            positionalRead(*pathDb_, pathRs_, c.group, c.model, listed(c.group, stamped));
        EXPECT_FALSE(pathRs_->isOpen());
        if (c.row < 0) {
            EXPECT_EQ(found.found, RowFound::No);
            continue;
        }
        ASSERT_EQ(found.found, RowFound::Yes);
        const ModelRow expected = positionsStore().models[c.row];
        EXPECT_EQ(found.path, expected.path);
        EXPECT_EQ(found.name, expected.name);
    }
}

TEST_P(Positions, WriteChangesExactlyTheAddressedRowOrNone) {
    const PositionCase& c = GetParam();
    build(positionsStore());
    const QString newPath = "D:\\catalogs\\new.cat";
    const RowFound found = WritePath(*pathDb_, pathRs_, newPath, c.group, c.model, listed(c.group));
    EXPECT_EQ(found, c.row < 0 ? RowFound::No : RowFound::Yes);
    EXPECT_FALSE(pathRs_ && pathRs_->isOpen());

    std::vector<ModelRow> expected = positionsStore().models;
    if (c.row >= 0) expected[c.row].path = newPath;
    EXPECT_EQ(testing::readModels(file_), expected);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, Positions,
                         ::testing::Values(PositionCase{"LowestIdIsGroupZero_FirstModel", 0, 0, 2},
                                           PositionCase{"MiddleModel", 0, 1, 0},
                                           PositionCase{"LastModel", 0, 2, 4},
                                           PositionCase{"PositionEqualToCount", 0, 3, -1},
                                           PositionCase{"LargestPosition", 0, 32767, -1},
                                           PositionCase{"NoModelSelected", 0, -1, -1},
                                           PositionCase{"SmallestPosition", 0, -32768, -1},
                                           PositionCase{"Largest32BitPosition", 0, 2147483647, -1},
                                           PositionCase{"HigherIdIsGroupOne_LastModel", 1, 1, 3},
                                           PositionCase{"GroupOneFirstModel", 1, 0, 6},
                                           PositionCase{"GroupOnePastItsModels", 1, 2, -1},
                                           PositionCase{"GroupWithoutModels", 2, 0, -1},
                                           PositionCase{"NoGroupSelected", -1, 0, -1},
                                           PositionCase{"GroupPastTheLast", 4, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFile, RewritingTheSamePathWritesTheRowAgain) {
    build(positionsStore());
    // SQLite counts the rows a statement wrote, even with unchanged values.
    const int before = sqlite3_total_changes(DatabaseSeam::connection(*pathDb_));
    ASSERT_EQ(WritePath(*pathDb_, pathRs_, "p0b", 0, 1, listed(0)), RowFound::Yes);
    EXPECT_EQ(sqlite3_total_changes(DatabaseSeam::connection(*pathDb_)), before + 1);
    EXPECT_EQ(testing::readModels(file_), positionsStore().models);
}

TEST_F(StoreFile, EqualNamesAreWrittenWhereTheModelsQueryShowedThem) {
    StoreSpec contents;
    contents.groups = {{1, "Only"}};
    contents.models = {{1, "abc", "first", 0},
                       {2, "ABC", "second", 0},
                       {3, "Abc", "third", 0},
                       {4, "ab", "before", 0}};
    build(contents);

    // The paths in the order the models query lists the group.
    std::vector<Value> shown;
    openModels(*pathDb_, pathRs_, 0);
    for (; !pathRs_->Eof(); pathRs_->MoveNext()) shown.push_back(pathRs_->Fields("Path").value());
    pathRs_->Close();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], Value("before"));

    const ModelListing group = listed(0);
    for (qint32 m = 0; m < 4; ++m) {
        const QString written = QStringLiteral("written-%1").arg(m);
        ASSERT_EQ(WritePath(*pathDb_, pathRs_, written, 0, m, group), RowFound::Yes);
        const auto rows = testing::readModels(file_);
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const ModelRow& r) { return r.path == Value(written); });
        ASSERT_NE(it, rows.end());
        const auto original = std::find_if(contents.models.begin(), contents.models.end(),
                                           [&](const ModelRow& r) { return r.index == it->index; });
        EXPECT_EQ(original->path, shown[m]) << "position " << m;
    }
}

TEST_F(StoreFile, PathsWithQuotesAndSqlWordsRoundTrip) {
    build(positionsStore());
    const QString paths[] = {
        "C:\\it's \"here\"\\x.cat",
        "'; DELETE * FROM Stervan; --",
        "a' or district=1 or 'x'='x",
        "ünïcödé \u6f22\u5b57 \U0001F600 %_.cat",
        "",
    };
    // The window's own saves leave the rows where the listing put them: the
    // read after each goes by the key.
    const ModelListing group = listed(0, true);
    for (const QString& path : paths) {
        ASSERT_EQ(WritePath(*pathDb_, pathRs_, path, 0, 2, group), RowFound::Yes)
            << path.toStdString();
        std::vector<ModelRow> expected = positionsStore().models;
        expected[4].path = path;
        EXPECT_EQ(testing::readModels(file_), expected) << path.toStdString();
        const PositionalRow read = positionalRead(*pathDb_, pathRs_, 0, 2, group);
        ASSERT_EQ(read.found, RowFound::Yes);
        EXPECT_EQ(read.path, Value(path));
    }
}

TEST_F(StoreFile, EngineFailuresPropagate) {
    build(positionsStore());
    const ModelListing group = listed(0, true);
    testing::execSql(file_, "DROP TABLE Stervan");
    EXPECT_THROW((void)WritePath(*pathDb_, pathRs_, "x", 0, 0, group), DbError);
    EXPECT_THROW((void)positionalRead(*pathDb_, pathRs_, 0, 0, group), DbError);
}

// What another program does to the store after the window marked it and
// closed it, and whether the file is still the store marked.
struct MarkCase {
    const char* name;
    const char* sql;       // run by another connection, when set
    bool olderCopiedOver;  // a copy of the store as it was before the window's write, in place
    bool stillTheStore;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

const MarkCase kMarkCases[] = {
    {"Untouched", nullptr, false, true},
    {"RowsWrittenByAnotherProgram", "UPDATE Stervan SET Path = 'elsewhere'", false, true},
    {"SwitchedToWalByAnotherProgram", "PRAGMA journal_mode = WAL", false, true},
    {"SchemaChangedByAnotherProgram", "CREATE TABLE Other (x)", false, false},
    {"OlderCopyWrittenOverInPlace", nullptr, true, false},
};

class StoreMarkTest : public StoreFile, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StoreMarkTest, TellsAnotherFileFromAnotherProgramsWrites) {
    const MarkCase& c = GetParam();
    build(positionsStore());
    const QByteArray older = testing::fileBytes(file_);
    // The window's own write, then its mark.
    listed(0);
    testing::execSql(file_, QStringLiteral("UPDATE Stervan SET Path = 'mine' WHERE rowid = 1"));
    StoreMark mark = markStore(*pathDb_);
    refreshMark(mark, *pathDb_);
    closeStore(pathDb_);
    if (c.sql) testing::execSql(file_, QString::fromLatin1(c.sql));
    if (c.olderCopiedOver) {
        QFile file(file_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(older), older.size());
    }
    EXPECT_EQ(stillTheMarkedStore(mark, file_), c.stillTheStore);
    if (c.stillTheStore) {
        pathDb_ = reopenStore(file_, mark);
        EXPECT_TRUE(pathDb_->isOpen());
    } else {
        try {
            pathDb_ = reopenStore(file_, mark);
            ADD_FAILURE() << "opened again";
        } catch (const DbError& e) {
            EXPECT_TRUE(storeReplaced(e)) << e.message().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreMarkTest, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::store

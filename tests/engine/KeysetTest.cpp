// How a recordset reads its rows: at the opening each row's rowid and the
// fields the index of the query holds, any other field from the table the
// first time it is asked for. Judged by what another connection changes in
// between, with the store's index and without it.

#include "EngineFixture.h"
#include "platform/DbError.h"

namespace stervan::enginetest {
namespace {

const char kCarsModels[] = "select * from Stervan where district=3 order by name";

// A store with the schema's index, and one made by hand without it.
struct StoreKind {
    const char* name;
    bool index;
    // What reads of Path and Index give after other changes (see the test):
    // read when first asked for with the index, at the opening without it.
    Value alphaPath;
    Value alphaIndex;
    Value betaPath;
};

void PrintTo(const StoreKind& c, std::ostream* os) { *os << c.name; }

class EitherStore : public EngineTest, public ::testing::WithParamInterface<StoreKind> {
public:
    void SetUp() override {
        EngineTest::SetUp();
        makeStore(QString::fromUtf8(kModels));
        if (!GetParam().index) RawDb(storeFile()).exec("DROP INDEX StervanDistrictName");
    }
    void elsewhere(const char* sql) { RawDb(storeFile()).exec(QString::fromUtf8(sql)); }
};

TEST_P(EitherStore, FieldsNotHeldByTheIndexAreReadWhenFirstAskedForThenKept) {
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsModels);
    elsewhere("UPDATE Stervan SET Path = 'changed', \"Index\" = 0 WHERE District = 3");
    EXPECT_EQ(rs->Fields("Name").value(), Value("Alpha"));
    EXPECT_EQ(rs->Fields("District").value(), Value(3));
    EXPECT_EQ(rs->Fields("Path").value(), GetParam().alphaPath);

    elsewhere("UPDATE Stervan SET Path = 'again', \"Index\" = 1 WHERE District = 3");
    EXPECT_EQ(rs->Fields("Path").value(), GetParam().alphaPath);  // kept
    EXPECT_EQ(rs->Fields(0).value(), GetParam().alphaIndex);      // read with Path
    rs->MoveNext();
    EXPECT_EQ(rs->Fields("Name").value(), Value("beta"));
    EXPECT_EQ(rs->Fields("Path").value(), GetParam().betaPath);
}

TEST_P(EitherStore, ListingTheNamesReadsNoRowOfTheTable) {
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsModels);
    // Rows gone or changed since the opening do not disturb fields already read.
    elsewhere("DELETE FROM Stervan WHERE Name = 'Delta'; UPDATE Stervan SET Path = 'x'");
    Rows listed;
    for (; !rs->Eof(); rs->MoveNext()) {
        listed.push_back({rs->Fields("name").value(), rs->Fields("district").value()});
    }
    EXPECT_EQ(listed, (Rows{{"Alpha", 3}, {"beta", 3}, {"Delta", 3}, {"gamma", 3}}));
}

TEST_P(EitherStore, UpdateAfterAReadWritesTheRowAndTheRecordsetHoldsIt) {
    Rows expected = wholeTable(storeFile());
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsModels);
    rs->MoveNext();  // beta, rowid 1
    EXPECT_EQ(rs->Fields("Path").value(), Value("C:\\cat\\b.cat"));
    rs->Edit();
    rs->Fields("Path") = Value("new.cat");
    rs->Update();
    expected[0][3] = Value("new.cat");
    EXPECT_EQ(wholeTable(storeFile()), expected);
    EXPECT_EQ(
        readAll(*rs),
        (Rows{{10, "beta", "new.cat", 3}, {13, "Delta", Value(), 3}, {12, "gamma", "g.cat", 3}}));
}

TEST_P(EitherStore, EditOfARowNotReadYetReadsItsFieldsAndKeepsTheWrites) {
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsModels);
    rs->MoveNext();
    rs->MoveNext();
    rs->MoveNext();  // gamma, rowid 3, no field read yet
    elsewhere("UPDATE Stervan SET \"Index\" = 99 WHERE rowid = 3");
    rs->Edit();
    rs->Fields("Path") = Value("g2.cat");
    EXPECT_EQ(rs->Fields("Path").value(), Value("g2.cat"));
    EXPECT_EQ(rs->Fields("Index").value(), GetParam().index ? Value(99) : Value(12));
    rs->Update();
    // Update writes only Path, and the recordset then holds the row as stored.
    EXPECT_EQ(RawDb(storeFile()).rows("SELECT * FROM Stervan WHERE rowid = 3"),
              (Rows{{99, "gamma", "g2.cat", 3}}));
    EXPECT_EQ(readAll(*rs), (Rows{{99, "gamma", "g2.cat", 3}}));
}

TEST_P(EitherStore, RowsReadHereAndThereEachKeepTheirOwnFields) {
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsModels);
    Rows read;
    for (int position = 0; !rs->Eof(); rs->MoveNext(), ++position) {
        if (position % 2 == 1) continue;  // Alpha and Delta; beta and gamma never read
        read.push_back({rs->Fields("Path").value(), rs->Fields(0).value(),
                        rs->Fields("Name").value(), rs->Fields("Path").value()});
    }
    EXPECT_EQ(read, (Rows{{"a.cat", 11, "Alpha", "a.cat"}, {Value(), 13, "Delta", Value()}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, EitherStore,
                         ::testing::Values(StoreKind{"WithTheIndex", true, "changed", 0, "again"},
                                           StoreKind{"WithoutTheIndex", false, "a.cat", 11,
                                                     "C:\\cat\\b.cat"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A row of group 9 (O'Brien, rowid 8, the highest) gone or changed between the
// opening and the first read of a field the index does not hold: a DbError
// naming the file and the query, never another row's values.
struct GoneCase {
    const char* name;
    const char* change;
    const char* said;
    const char* madeSure = nullptr;  // a query that gives 1 once the change is made
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class RowGone : public EngineTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(RowGone, ReadingItsOtherFieldsFailsClearly) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const QString models = QStringLiteral("select * from Stervan where district=9 order by name");
    const QString paths = QStringLiteral("select path from Stervan where district=9 order by name");
    const auto modelsRs = db->OpenRecordset(models);
    const auto pathsRs = db->OpenRecordset(paths);
    RawDb raw(storeFile());
    raw.exec(QString::fromUtf8(GetParam().change));
    if (GetParam().madeSure) {
        ASSERT_EQ(raw.scalar(QString::fromUtf8(GetParam().madeSure)), Value(1));
    }

    for (const auto& [text, rs] : {std::pair{models, modelsRs.get()}, {paths, pathsRs.get()}}) {
        SCOPED_TRACE(text.toStdString());
        try {
            const Value path = rs->Fields("Path").value();
            ADD_FAILURE() << "read " << path.toText().toStdString();
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().said)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(storeFile())) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(text)) << e.message().toStdString();
        }
        EXPECT_THROW(rs->Fields("Path").value(), DbError);  // not kept as read
        rs->MoveNext();
        EXPECT_TRUE(rs->Eof());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RowGone,
    ::testing::Values(
        GoneCase{"Deleted", "DELETE FROM Stervan WHERE rowid = 8", "no longer in the table"},
        GoneCase{"MovedToAnotherGroup", "UPDATE Stervan SET District = 4 WHERE rowid = 8",
                 "no longer one of the query's rows"},
        // SQLite gives the highest rowid again once its row is deleted.
        GoneCase{"RowidGivenToANewRow",
                 "DELETE FROM Stervan WHERE rowid = 8;"
                 "INSERT INTO Stervan VALUES (18, 'Other', 'other.cat', 9)",
                 "changed or replaced", "SELECT rowid = 8 FROM Stervan WHERE Name = 'Other'"},
        GoneCase{"Renamed", "UPDATE Stervan SET Name = 'Renamed' WHERE rowid = 8",
                 "changed or replaced"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows sorted by fields of whole numbers come as SQLite orders them (Null
// first, ties by rowid), whether the recordset sorts them itself or, when a
// row holds something else there, SQLite does.
struct SortCase {
    const char* name;
    const char* rows;
    const char* text;
    const char* sqliteOrder;  // the same rows through SQLite's own ORDER BY
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortedRows : public EngineTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortedRows, ComeInSQLitesOrder) {
    makeStore(QString::fromUtf8(GetParam().rows));
    const auto db = open();
    const Rows expected = RawDb(storeFile()).rows(QString::fromUtf8(GetParam().sqliteOrder));
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(readAll(*db->OpenRecordset(QString::fromUtf8(GetParam().text))), expected);
}

const char kGroups[] =
    "INSERT INTO Category VALUES (7, 'g'), (NULL, 'n1'), (-3, 'm'), (7, 'f'),"
    " (9223372036854775807, 'big'), (-9223372036854775808, 'small'), (NULL, 'n0'), (0, 'z');";

INSTANTIATE_TEST_SUITE_P(
    Keys, SortedRows,
    ::testing::Values(
        SortCase{"GroupsQuery", kGroups, "select name from Category order by ID",
                 "SELECT name FROM Category ORDER BY ID, rowid"},
        SortCase{"Descending", kGroups, "select name, ID from Category order by ID desc",
                 "SELECT name, ID FROM Category ORDER BY ID DESC, rowid"},
        SortCase{"TwoKeys",
                 "CREATE TABLE t (a INTEGER, b INT, c TEXT);"
                 "INSERT INTO t VALUES (2, 1, 'x'), (1, 5, 'y'), (2, 3, 'z'), (1, NULL, 'w'),"
                 " (2, 3, 'v');",
                 "select c from t order by a, b desc", "SELECT c FROM t ORDER BY a, b DESC, rowid"},
        // Rows stored in their order already (as groups added in turn), and
        // in order but for the last row.
        SortCase{"InTheirOrderAlready",
                 "INSERT INTO Category VALUES (NULL, 'a'), (NULL, 'b'), (-5, 'c'), (0, 'd'),"
                 " (0, 'e'), (7, 'f');",
                 "select name from Category order by ID",
                 "SELECT name FROM Category ORDER BY ID, rowid"},
        SortCase{"InOrderButTheLastRow",
                 "INSERT INTO Category VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (0, 'e');",
                 "select name from Category order by ID",
                 "SELECT name FROM Category ORDER BY ID, rowid"},
        SortCase{
            "DescendingInTheirOrderAlready",
            "INSERT INTO Category VALUES (9, 'a'), (5, 'b'), (5, 'c'), (-1, 'd'), (NULL, 'e');",
            "select name from Category order by ID desc",
            "SELECT name FROM Category ORDER BY ID DESC, rowid"},
        // A text and a real number in the whole-number field: SQLite sorts.
        SortCase{"OtherValuesInTheField",
                 "INSERT INTO Category VALUES (7, 'g'), ('seven', 't'), (2.5, 'r'), (NULL, 'n'),"
                 " (-1, 'm'), (x'00', 'b');",
                 "select name from Category order by ID",
                 "SELECT name FROM Category ORDER BY ID, rowid"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the database knows of a table is looked up again once another program
// has changed the file's schema.
TEST_F(EngineTest, ASchemaChangedElsewhereIsSeenAtTheNextOpening) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    EXPECT_EQ(fieldNames(*db->OpenRecordset("Select * from Stervan")).size(), 4);
    EXPECT_EQ(db->OpenRecordset(kCarsModels)->Fields("Path").value(), Value("a.cat"));

    RawDb(storeFile())
        .exec("ALTER TABLE Stervan ADD COLUMN Extra TEXT; DROP INDEX StervanDistrictName");
    EXPECT_EQ(fieldNames(*db->OpenRecordset("Select * from Stervan")),
              (QStringList{"Index", "Name", "Path", "District", "Extra"}));
    // Without the index, Path is read at the opening, not when first asked for.
    const auto rs = db->OpenRecordset(kCarsModels);
    RawDb(storeFile()).exec("UPDATE Stervan SET Path = 'changed'");
    EXPECT_EQ(rs->Fields("Path").value(), Value("a.cat"));
}

}  // namespace
}  // namespace stervan::enginetest

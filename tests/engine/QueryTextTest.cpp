// The texts the engine accepts, what each means, and the texts it refuses.

#include <QStringList>

#include "EngineFixture.h"
#include "platform/DbError.h"

namespace stervan::enginetest {
namespace {

// Holds the engine's query language to account by table-driven cases: texts with the fields and
// rows they must give, and texts that must be refused. Each case builds a new store, sends its
// text through OpenRecordset or Execute, and compares what comes back or what the error says. The
// shared constants spell out the rows of that store, so a change to the fixture's models must be
// repeated here. Refusals are also checked for side effects, through a second connection once the
// engine's has closed.
const QStringList kModelFields = {"Index", "Name", "Path", "District"};

// Columns follow kModelFields. Sorted by name without regard to case, the Index values run 11, 10,
// 13, 12, so rows returned in table order would not pass. The null path of "Delta" must come back
// as null and not as text.
const Rows kCarsByName = {
    {11, "Alpha", "a.cat", 3},
    {10, "beta", "C:\\cat\\b.cat", 3},
    {13, "Delta", Value(), 3},
    {12, "gamma", "g.cat", 3},
};

// In table order, as expected of a query without "order by".
const Rows kAllModels = {
    {10, "beta", "C:\\cat\\b.cat", 3}, {11, "Alpha", "a.cat", 3},    {12, "gamma", "g.cat", 3},
    {13, "Delta", Value(), 3},         {14, "neg", "n.cat", -1},     {15, "zero2", "z2.cat", 0},
    {16, "Zero1", "z1.cat", 0},        {17, "O'Brien", "ob.cat", 9},
};

struct QueryCase {
    const char* name;
    const char* text;
    QStringList fields;  // as the tables spell them
    Rows rows;
};

// Prints the query itself, so a failure report shows the text that went wrong.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.text; }

// Two tests use this suite and two lists feed it, so a case added to either list runs both with
// and without the schema's index.
class QueryMeaning : public EngineTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryMeaning, GivesItsFieldsAndRowsInOrder) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset(QString::fromUtf8(GetParam().text));
    // Names must come back as the table declares them, whatever the query wrote: "SELECT NAME" on
    // Category gives "name", on Stervan "Name".
    EXPECT_EQ(fieldNames(*rs), GetParam().fields);
    EXPECT_EQ(readAll(*rs), GetParam().rows);
}

// A store made by hand without the schema's index gives the same rows (read
// from the table in full at the opening, not by rowid later).
TEST_P(QueryMeaning, GivesTheSameFromAStoreWithoutTheIndex) {
    makeStore(QString::fromUtf8(kModels));
    // This temporary connection closes at the end of the statement, before the engine opens the
    // file and learns which indexes it has.
    RawDb(storeFile()).exec("DROP INDEX StervanDistrictName");
    const auto db = open();
    const auto rs = db->OpenRecordset(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(fieldNames(*rs), GetParam().fields);
    EXPECT_EQ(readAll(*rs), GetParam().rows);
}

// A group without models is no error: the recordset still has its four fields and simply no rows.
// For district 0 the table holds "zero2" before "Zero1", so getting z1.cat first shows that the
// sort took place.
INSTANTIATE_TEST_SUITE_P(
    StoreTexts, QueryMeaning,
    ::testing::Values(
        QueryCase{"FlagQuery", "select firstflag from trace", {"firstflag"}, {{-1}}},
        QueryCase{"GroupsQuery",
                  "select name from Category order by ID",
                  {"name"},
                  {{"Cars"}, {"Boats"}, {"Trucks"}}},
        // Letter case is ignored in the order: binary order would put Delta second.
        QueryCase{"ModelsQuery", "select * from Stervan where district=3 order by name",
                  kModelFields, kCarsByName},
        QueryCase{"ModelsQueryNegativeGroup",
                  "select * from Stervan where district=-1 order by name",
                  kModelFields,
                  {{14, "neg", "n.cat", -1}}},
        QueryCase{"ModelsQueryNoSuchGroup",
                  "select * from Stervan where district=1 order by name",
                  kModelFields,
                  {}},
        QueryCase{"PathQuery",
                  "select path from Stervan where district=0 order by name",
                  {"Path"},
                  {{"z1.cat"}, {"z2.cat"}}},
        QueryCase{"WholeTableQuery", "Select * from Stervan", kModelFields, kAllModels}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparing text ignores case just as sorting does: 'BETA' finds "beta", and 'o''brien', with its
// doubled quote, finds "O'Brien". Index is also an SQL keyword, so these texts write it in
// brackets or double quotes. In TwoSortKeys both rows have district 0, so the first key ties and
// the name decides.
INSTANTIATE_TEST_SUITE_P(
    LetterCaseAndForms, QueryMeaning,
    ::testing::Values(
        QueryCase{"UpperKeywordsLowerNames",
                  "SELECT NAME FROM category ORDER BY id",
                  {"name"},
                  {{"Cars"}, {"Boats"}, {"Trucks"}}},
        QueryCase{"QuotedNamesAndSemicolon",
                  "  SeLeCt [NAME] FrOm \"CATEGORY\" order BY [iD] AsC ;  ",
                  {"name"},
                  {{"Cars"}, {"Boats"}, {"Trucks"}}},
        QueryCase{"UpperModelsQuery", "SELECT * FROM STERVAN WHERE DISTRICT=3 ORDER BY NAME",
                  kModelFields, kCarsByName},
        QueryCase{"Descending",
                  "select name from Stervan where district=3 order by name desc",
                  {"Name"},
                  {{"gamma"}, {"Delta"}, {"beta"}, {"Alpha"}}},
        QueryCase{"SeveralFieldsAndConditions",
                  "select path, [index] from Stervan where District = 3 and NAME = 'BETA'",
                  {"Path", "Index"},
                  {{"C:\\cat\\b.cat", 10}}},
        QueryCase{"QuoteInsideText",
                  "select \"Index\" from Stervan where name='o''brien'",
                  {"Index"},
                  {{17}}},
        // Literals compare as the field's type has them, as SQL literals would.
        QueryCase{"DecimalLiteral",
                  "select path from Stervan where district=0.0 order by name",
                  {"Path"},
                  {{"z1.cat"}, {"z2.cat"}}},
        QueryCase{"TextLiteralAgainstNumberField",
                  "select path from Stervan where district='0' order by name",
                  {"Path"},
                  {{"z1.cat"}, {"z2.cat"}}},
        QueryCase{"PlusSign", "select name from Category where ID=+5", {"name"}, {{"Boats"}}},
        QueryCase{
            "TwoSortKeys",
            "select name, district from Stervan where district=0 order by district desc, name",
            {"Name", "District"},
            {{"Zero1", 0}, {"zero2", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FieldNamesInAnyLetterCaseAddressOneField) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset("select * from Stervan where district=3 order by name");
    for (const char* name : {"name", "Name", "NAME", "nAmE"}) {
        EXPECT_EQ(rs->Fields(QString::fromLatin1(name)).value(), Value("Alpha")) << name;
        // The field reports the table's spelling, not the one it was asked for with.
        EXPECT_EQ(rs->Fields(QString::fromLatin1(name)).name(), "Name") << name;
    }
    // The recordset has not moved, so this is still the first row, "Alpha".
    EXPECT_EQ(rs->Fields("PATH").value(), Value("a.cat"));
}

TEST_F(EngineTest, ClearingStatementEmptiesOnlyItsTable) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    db->Execute("Delete * from Stervan");
    RawDb raw(storeFile());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM Stervan"), Value(0));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM Category"), Value(3));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM trace"), Value(1));
}

TEST_F(EngineTest, DeleteWithoutStarAndInOtherCaseClearsToo) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    // Differs from the usual clearing text in three ways at once: no star, the table's name in
    // lower case, and a semicolon at the end.
    db->Execute("DELETE FROM stervan;");
    EXPECT_EQ(RawDb(storeFile()).scalar("SELECT count(*) FROM Stervan"), Value(0));
}

// Models of one group whose names compare equal: the models query and the path
// query must name the same row at every position, whatever index the file has.
struct TieCase {
    const char* name;
    // Put into the store's script in place of %1. It must be one statement without its semicolon,
    // which the script adds itself.
    const char* indexSql;
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class EqualNames : public EngineTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(EqualNames, ComeInOneOrderWhateverFieldsAreSelected) {
    // The schema's own index is dropped first, so that the case's index is the only one on these
    // fields. The row in district 1 shares the name "same" and must stay out of both results.
    makeStore(
        QStringLiteral("DROP INDEX StervanDistrictName; %1;"
                       // Inserted out of rowid order, names equal but for letter case.
                       "INSERT INTO Stervan (rowid, Name, Path, District) VALUES"
                       " (40, 'same', 'p40', 2), (10, 'SAME', 'p10', 2), (50, 'zulu', 'p50', 2),"
                       " (30, 'Same', 'p30', 2), (5, 'alpha', 'p5', 2), (20, 'same', 'p20', 2),"
                       " (25, 'same', 'other group', 1);")
            .arg(QString::fromLatin1(GetParam().indexSql)));
    const auto db = open();
    // "alpha" comes first and "zulu" last; the four equal names between them come by rowid: 10,
    // 20, 30, 40. They were inserted as 40, 10, 30, 20, so the order of insertion would not pass.
    const Rows expected = {{"p5"}, {"p10"}, {"p20"}, {"p30"}, {"p40"}, {"p50"}};

    const auto models = db->OpenRecordset("select * from Stervan where district=2 order by name");
    Rows modelPaths;
    // Read by hand, because the query selects all fields and only the path is to be compared with
    // the other recordset.
    while (!models->Eof()) {
        modelPaths.push_back({models->Fields("Path").value()});
        models->MoveNext();
    }
    const auto paths = db->OpenRecordset("select path from Stervan where district=2 order by name");
    EXPECT_EQ(modelPaths, expected);
    EXPECT_EQ(readAll(*paths), expected);
}

// "SELECT 1" changes nothing and leaves the table with no index at all. With the covering index,
// the path query could be answered from the index alone, which holds the equal names as p40, p30,
// p20, p10; only a tie broken by rowid gives the expected order there too.
INSTANTIATE_TEST_SUITE_P(
    Indexes, EqualNames,
    ::testing::Values(TieCase{"NoIndex", "SELECT 1"},
                      TieCase{"StoreIndex", "CREATE INDEX i ON Stervan (District, Name)"},
                      // Covers the path query, in an order of its own for equal names.
                      TieCase{"CoveringIndex",
                              "CREATE INDEX i ON Stervan (District, Name, Path DESC)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts refused: the error quotes the text and, where a name is unknown, names
// it and the file. The table is left as it was.
struct RefusedCase {
    const char* name;
    const char* text;
    bool execute;  // sent through Execute, else OpenRecordset
    // Further parts the message must contain; with an empty list only the quoted text is checked.
    QStringList mentions;
};

// As with the accepted queries, the report shows the refused text.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.text; }

class RefusedText : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedText, FailsQuotingTheText) {
    makeStore(QString::fromUtf8(kModels));
    const QString text = QString::fromUtf8(GetParam().text);
    {
        // The block closes the engine's connection before the store is examined from outside.
        const auto db = open();
        try {
            if (GetParam().execute) {
                db->Execute(text);
            } else {
                // The result is dropped on purpose: the refusal must come from this call, not from
                // the first read of a row.
                db->OpenRecordset(text);
            }
            ADD_FAILURE() << "accepted: " << GetParam().text;
        } catch (const DbError& e) {
            // The whole text must appear between double quotes exactly as it was sent, including
            // whatever follows a semicolon.
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(text)))
                << e.message().toStdString();
            for (const QString& mention : GetParam().mentions) {
                EXPECT_TRUE(e.message().contains(mention))
                    << mention.toStdString() << " in " << e.message().toStdString();
            }
        }
        // The database stays usable after a refusal.
        EXPECT_EQ(readAll(*db->OpenRecordset("select name from Category order by ID")).size(), 3u);
    }
    RawDb raw(storeFile());
    // All 8 rows must remain. For "Delete * from Stervan; DROP TABLE Stervan" this means that the
    // first half, valid by itself, must not run before the second is refused.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM Stervan"), Value(8));
    // 'x' is the path that the Update and Insert cases try to write, so a count above zero would
    // mean that one of them got through.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM Stervan WHERE Path = 'x'"), Value(0));
}

// Many of these are valid SQL that SQLite would run, such as the join, the "or" and the limit, so
// the engine has to refuse them itself. Some differ from an accepted text by very little:
// "district=-1" is a number but "district=- 1" is not, and in "3order" the number runs into the
// next word. Two are good texts sent the wrong way: a query through Execute and a deletion through
// OpenRecordset. The last five fail on a name, so their messages must give that name and the file.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedText,
    ::testing::Values(
        RefusedCase{"Join", "select * from Stervan join Category", false, {}},
        RefusedCase{"CommaJoin", "select * from Stervan, Category", false, {}},
        RefusedCase{"Subquery",
                    "select * from Stervan where district=(select ID from Category)",
                    false,
                    {}},
        RefusedCase{"InList", "select * from Stervan where district in (1, 2)", false, {}},
        RefusedCase{"Or", "select * from Stervan where district=3 or 1=1", false, {}},
        RefusedCase{"SemicolonDrop",
                    "select * from Stervan where district=3 order by name;DROP TABLE Stervan",
                    false,
                    {}},
        RefusedCase{"DeleteThenDrop", "Delete * from Stervan; DROP TABLE Stervan", true, {}},
        RefusedCase{
            "LineComment", "select * from Stervan where district=3 -- order by name", false, {}},
        RefusedCase{"BlockComment", "select * from Stervan /* all */", false, {}},
        RefusedCase{"Limit", "select name from Category order by ID limit 1", false, {}},
        RefusedCase{"Function", "select count(*) from Stervan", false, {}},
        RefusedCase{"Arithmetic", "select * from Stervan where district=1+2", false, {}},
        RefusedCase{"FieldForLiteral", "select * from Stervan where district=Index", false, {}},
        RefusedCase{"UnclosedText", "select * from Stervan where name='abc", false, {}},
        RefusedCase{
            "NumberRunsOn", "select * from Stervan where district=3order by name", false, {}},
        RefusedCase{"SpacedSign", "select * from Stervan where district=- 1", false, {}},
        RefusedCase{"KeywordAsName", "select from from Stervan", false, {}},
        RefusedCase{"NoFields", "select from Stervan", false, {}},
        RefusedCase{"NoFrom", "select * Stervan", false, {}},
        RefusedCase{"Update", "update Stervan set Path='x'", true, {}},
        RefusedCase{"Insert", "insert into Stervan (Path) values ('x')", true, {}},
        RefusedCase{"DeleteWithWhere", "Delete * from Stervan where district=3", true, {}},
        RefusedCase{"Garbage", "hello world", false, {}}, RefusedCase{"Empty", "", false, {}},
        RefusedCase{"QueryThroughExecute", "select * from Stervan", true, {}},
        RefusedCase{"StatementAsRecordset", "Delete * from Stervan", false, {}},
        RefusedCase{"UnknownTable", "select * from Nowhere", false, {"Nowhere", "Stervan.mdb"}},
        RefusedCase{
            "UnknownTableToClear", "Delete * from Nowhere", true, {"Nowhere", "Stervan.mdb"}},
        RefusedCase{
            "UnknownField", "select nothere from Stervan", false, {"nothere", "Stervan.mdb"}},
        RefusedCase{"UnknownFilterField",
                    "select * from Stervan where distrikt=3",
                    false,
                    {"distrikt", "Stervan.mdb"}},
        RefusedCase{"UnknownSortField",
                    "select * from Stervan order by nome",
                    false,
                    {"nome", "Stervan.mdb"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::enginetest

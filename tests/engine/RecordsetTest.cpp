// Reading, editing and adding rows through a recordset, judged by the file.

#include <QFile>
#include <functional>
#include <limits>

#include "EngineFixture.h"
#include "platform/DbError.h"

namespace stervan::enginetest {
namespace {

// The order ignores case: the rows come as Alpha, beta, Delta, gamma, with rowids 2, 1 and 4 for
// the first three. Tests count their MoveNext calls by this order, while the rows of wholeTable
// are in rowid order.
const char kCarsPaths[] = "select path from Stervan where district=3 order by name";

TEST_F(EngineTest, UpdateWritesOnlyTheFieldAndIsInTheFileAtOnce) {
    makeStore(QString::fromUtf8(kModels));
    // Each row of wholeTable starts with the rowid, followed by Index, Name, Path and District.
    // Path is therefore element 3 here, although it is field 0 of the recordset below.
    Rows expected = wholeTable(storeFile());
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsPaths);
    rs->MoveNext();  // beta, rowid 1
    rs->Edit();
    rs->Fields(0) = Value("D:\\new\\b.cat");
    rs->Update();
    // Rowid 1 is element 0. The whole table is compared afterwards, so a change to another field
    // or another row would show as well.
    expected[0][3] = Value("D:\\new\\b.cat");

    // The recordset holds the new value; the file holds it for any other
    // connection, with the database still open.
    EXPECT_EQ(rs->Fields(0).value(), Value("D:\\new\\b.cat"));
    EXPECT_EQ(wholeTable(storeFile()), expected);
    // A second database object reads the row through the layer itself, besides the raw look at the
    // file above.
    const auto second = DBEngine::instance().OpenDatabase(storeFile());
    const auto seen = second->OpenRecordset(kCarsPaths);
    seen->MoveNext();
    EXPECT_EQ(seen->Fields(0).value(), Value("D:\\new\\b.cat"));

    // Durable without a close: no journal is left, and a copy of the file's
    // bytes alone holds the row.
    EXPECT_FALSE(QFile::exists(storeFile() + "-journal"));
    EXPECT_FALSE(QFile::exists(storeFile() + "-wal"));
    // The copy is made while db and rs are still open. Content held only in memory or in a side
    // file would be missing from it.
    ASSERT_TRUE(QFile::copy(storeFile(), path("copy.mdb")));
    EXPECT_EQ(wholeTable(path("copy.mdb")), expected);
}

TEST_F(EngineTest, RecordsetHoldsTheValueAsTheTableStoresIt) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    // The recordset opens on its first row, here rowid 5, so Edit needs no MoveNext before it.
    const auto rs = db->OpenRecordset("select Path, District from Stervan where district=-1");
    rs->Edit();
    rs->Fields("District") = Value("4");  // a whole-number field turns the text into 4
    rs->Fields("Path") = Value(5);        // a text field turns the number into "5"
    rs->Update();
    // The recordset must show the converted values, not the ones assigned: the number 5 reads back
    // as the text "5", and the text "4" as the number 4.
    EXPECT_EQ(rs->Fields(0).value(), Value("5"));
    EXPECT_EQ(rs->Fields(1).value(), Value(4));
    EXPECT_EQ(RawDb(storeFile()).rows("SELECT Path, District FROM Stervan WHERE rowid = 5"),
              (Rows{{"5", 4}}));
}

TEST_F(EngineTest, AddNewInsertsTheWrittenFieldsAndKeepsTheCurrentRow) {
    makeStore(QString::fromUtf8(kModels));
    Rows expected = wholeTable(storeFile());
    const auto db = open();
    const auto rs = db->OpenRecordset("Select * from Stervan");
    // Moves off the first row, so that a jump back to the start or on to the added row would show
    // in the check of Name below.
    rs->MoveNext();
    rs->AddNew();
    rs->Fields("Name") = Value("new model");
    // Field 3 of "select *" is District, as the fields count from 0 and the rowid is not one of
    // them.
    rs->Fields(3) = Value(2);
    rs->Update();
    EXPECT_EQ(rs->Fields("Name").value(), Value("Alpha"));  // still the second row

    rs->AddNew();  // nothing written: a row of Nulls
    rs->Update();

    // The new rows get rowids 9 and 10, following the highest one in the fixture. Fields that were
    // not written, such as Index and Path in the first row, are Null.
    expected.push_back({9, Value(), "new model", Value(), 2});
    expected.push_back({10, Value(), Value(), Value(), Value()});
    EXPECT_EQ(wholeTable(storeFile()), expected);
}

// The forward-only strategy reads what a dynaset reads, in its order, one row
// at a time; it adds rows, and refuses an edit or a delete.
TEST_F(EngineTest, ForwardOnlyReadsTheDynasetsRowsAndOnlyAdds) {
    // Both strategies run the same four queries, covering table order, a sort on two fields, a
    // descending sort with a filter, and a filter on district 99.
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    for (const char* text :
         {"Select * from Stervan", "select * from Stervan order by District, Name",
          "select name, path from Stervan where district=3 order by name desc",
          "select path from Stervan where district=99"}) {
        SCOPED_TRACE(text);
        const auto dynaset = db->OpenRecordset(text);
        const auto forward = db->OpenRecordset(text, RecordsetType::ForwardOnly);
        // Reads to the end and puts the rowid in front of the fields, so two recordsets only
        // compare equal if they also agree on which table row each line came from.
        const auto rowsOf = [](Recordset& rs) {
            Rows rows;
            for (; !rs.Eof(); rs.MoveNext()) {
                rows.push_back({rs.rowId()});
                for (int f = 0; f < rs.fieldCount(); ++f)
                    rows.back().push_back(rs.Fields(f).value());
            }
            return rows;
        };
        EXPECT_EQ(rowsOf(*forward), rowsOf(*dynaset));
        // rowsOf has left the recordset past its last row, where the rowid is 0 and a further
        // MoveNext is an error instead of being ignored.
        EXPECT_EQ(forward->rowId(), 0);
        EXPECT_THROW(forward->MoveNext(), DbError);
    }

    Rows expected = wholeTable(storeFile());
    const auto rs = db->OpenRecordset("Select * from Stervan", RecordsetType::ForwardOnly);
    // The refusals must leave the recordset usable, since the same one goes on to add a row.
    EXPECT_THROW(rs->Edit(), DbError);
    EXPECT_THROW(rs->Delete(), DbError);
    rs->AddNew();
    rs->Fields("Name") = Value("added");
    rs->Fields("District") = Value(5);
    rs->Update();
    // Adding does not move a forward-only recordset either: it stays on the row it opened on.
    EXPECT_EQ(rs->Fields("Name").value(), Value("beta"));  // still the first row
    rs->Close();
    expected.push_back({9, Value(), "added", Value(), 5});
    EXPECT_EQ(wholeTable(storeFile()), expected);
}

TEST_F(EngineTest, DeleteRemovesTheCurrentRowOnly) {
    makeStore(QString::fromUtf8(kModels));
    Rows expected = wholeTable(storeFile());
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsPaths);
    rs->MoveNext();  // beta, rowid 1
    rs->Delete();
    rs->Close();
    // wholeTable lists by rowid, so beta, with rowid 1, is the first element even though it was
    // second in the recordset.
    expected.erase(expected.begin());
    EXPECT_EQ(wholeTable(storeFile()), expected);
    // Deleted elsewhere first: refused, nothing else deleted.
    const auto again = db->OpenRecordset(kCarsPaths);
    // The recordset is already open on Alpha, its first row, when another connection removes that
    // row. The delete then has nothing to hit and must report it.
    RawDb(storeFile()).exec("DELETE FROM Stervan WHERE Name = 'Alpha'");
    EXPECT_THROW(again->Delete(), DbError);
}

TEST_F(EngineTest, RowIdIsTheCurrentRowsIdentityAndZeroPastTheLastRow) {
    makeStore(QString::fromUtf8(kModels));
    // Moves one rowid away from the others, so that a count of rows or a position in the recordset
    // could not pass for the rowid.
    RawDb(storeFile()).exec("UPDATE Stervan SET rowid = 40 WHERE Name = 'gamma'");
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsPaths);  // Alpha, beta, Delta, gamma
    std::vector<qint64> seen;
    for (; !rs->Eof(); rs->MoveNext()) {
        // Starts an AddNew on the first pass only. rowId() must still give Alpha's 2 while the add
        // is open, and the MoveNext that follows drops it without an Update.
        if (seen.empty()) rs->AddNew();  // a row being added leaves the current one
        seen.push_back(rs->rowId());
    }
    EXPECT_EQ(seen, (std::vector<qint64>{2, 1, 4, 40}));
    // 0 stands for "no current row" at the end, whereas a closed recordset throws, so the two
    // states stay distinct.
    EXPECT_EQ(rs->rowId(), 0);
    rs->Close();
    EXPECT_THROW(rs->rowId(), DbError);
}

TEST_F(EngineTest, UpdateOfARowDeletedElsewhereFailsAndWritesNothing) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsPaths);
    RawDb(storeFile()).exec("DELETE FROM Stervan WHERE Name = 'Alpha'");
    // Taken after the outside delete, so the final comparison shows only what the failed Update
    // did.
    const Rows before = wholeTable(storeFile());
    rs->Edit();
    rs->Fields(0) = Value("x");
    try {
        rs->Update();
        // Reached only if Update did not throw. ADD_FAILURE records the failure without ending the
        // test, so the file is still compared.
        ADD_FAILURE() << "an update of a deleted row succeeded";
    } catch (const DbError& e) {
        // The message has to name both the cause and the file, so a reader can tell which store
        // was affected.
        EXPECT_TRUE(e.message().contains("no longer in the table")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(storeFile())) << e.message().toStdString();
    }
    EXPECT_EQ(wholeTable(storeFile()), before);
}

TEST_F(EngineTest, UpdateLeavesFieldsChangedElsewhereAsTheyAre) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset("select * from Stervan where district=-1");
    // Changes two fields of the row after the recordset has read it. An Update that wrote the
    // whole row back would undo both.
    RawDb(storeFile()).exec("UPDATE Stervan SET Name = 'renamed', \"Index\" = 99 WHERE rowid = 5");
    rs->Edit();
    rs->Fields("Path") = Value("new.cat");
    rs->Update();
    EXPECT_EQ(RawDb(storeFile()).rows("SELECT * FROM Stervan WHERE rowid = 5"),
              (Rows{{99, "renamed", "new.cat", -1}}));
    // Name and Index were never set through this recordset, yet it shows "renamed" and 99: after
    // the Update it no longer gives the values from when it was opened.
    EXPECT_EQ(readAll(*rs), (Rows{{99, "renamed", "new.cat", -1}}));  // as the table holds it
}

TEST_F(EngineTest, PathWithQuotesAndSqlWordsIsStoredUnchanged) {
    makeStore(QString::fromUtf8(kModels));
    Rows expected = wholeTable(storeFile());
    // Holds both kinds of quote, statement ends and comment marks. If the text were pasted into a
    // statement, the first quote would end the literal and the rest would be read as SQL.
    const QString nasty = QStringLiteral(
        "C:\\it's \"here\"; DROP TABLE Stervan; -- ' OR 1=1; select * from trace /* [x] */");
    const auto db = open();
    const auto rs = db->OpenRecordset(kCarsPaths);
    rs->Edit();
    rs->Fields(0) = Value(nasty);
    rs->Update();
    expected[1][3] = Value(nasty);  // Alpha, rowid 2
    EXPECT_EQ(wholeTable(storeFile()), expected);
    // A fresh recordset opens on Alpha again, so this reads the text back through the layer as
    // well as from the file.
    EXPECT_EQ(db->OpenRecordset(kCarsPaths)->Fields(0).value(), Value(nasty));
}

// Every kind of value, written by AddNew and by Edit, comes back as it went in.
struct RoundTrip {
    const char* name;
    Value value;
    const char* storedType;  // SQLite's typeof()
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class ValueRoundTrip : public EngineTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ValueRoundTrip, ThroughAddNewAndEdit) {
    // v has no declared type, so SQLite stores each value in the class it was given. A typed
    // column could convert it and hide a wrong binding.
    makeStore("CREATE TABLE kinds (v, w TEXT); INSERT INTO kinds VALUES ('old', 'old');");
    const Value& value = GetParam().value;
    {
        const auto db = open();
        const auto rs = db->OpenRecordset("select v from kinds");
        // The same value goes through both write paths: Edit replaces it in row 1, and AddNew puts
        // it into a new row 2.
        rs->Edit();
        rs->Fields("v") = value;
        rs->Update();
        rs->AddNew();
        rs->Fields(0) = value;
        rs->Update();
    }
    RawDb raw(storeFile());
    // Checks the storage class apart from the value, once per row, since a number stored as text
    // could otherwise look right.
    EXPECT_EQ(raw.rows("SELECT typeof(v) FROM kinds ORDER BY rowid"),
              (Rows{{GetParam().storedType}, {GetParam().storedType}}));
    const auto db = open();
    EXPECT_EQ(readAll(*db->OpenRecordset("select v from kinds")), (Rows{{value}, {value}}));
    // w was not part of the query, so the edit of row 1 must have left it alone.
    EXPECT_EQ(raw.scalar("SELECT w FROM kinds WHERE rowid = 1"), Value("old"));
}

// Covers the edges of each kind: the smallest and largest 64-bit integers, and empty text and
// empty bytes, which must stay "text" and "blob" instead of turning into Null. The byte array
// gives its length of 3 because its first byte is zero and would otherwise end it. The last
// argument makes the case names part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueRoundTrip,
    ::testing::Values(
        RoundTrip{"Null", Value(), "null"}, RoundTrip{"Zero", Value(0), "integer"},
        RoundTrip{"MinusOne", Value(-1), "integer"},
        RoundTrip{"Largest", Value(std::numeric_limits<qint64>::max()), "integer"},
        RoundTrip{"Smallest", Value(std::numeric_limits<qint64>::min()), "integer"},
        RoundTrip{"Real", Value(0.1), "real"}, RoundTrip{"EmptyText", Value(QString()), "text"},
        RoundTrip{"NonAsciiText",
                  Value(QStringLiteral(u"Gr\u00f6\u00dfe \u2013 \u6a21\u578b \U0001F600 \u00e9")),
                  "text"},
        RoundTrip{"Bytes", Value(QByteArray("\x00\x01\xff", 3)), "blob"},
        RoundTrip{"EmptyBytes", Value(QByteArray()), "blob"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text whose bytes are not valid UTF-8 (Windows-1252 here, and a byte order
// mark before valid UTF-8) is read as Windows-1252 for display, and its bytes
// go back unchanged: an edit of another field of the row leaves them as they
// are, and the value written into another row is those bytes.
TEST_F(EngineTest, TextThatIsNotUtf8KeepsItsBytes) {
    // CAST of a blob to TEXT keeps the bytes as they are, which is how text that is not valid
    // UTF-8 gets into the table.
    makeStore(
        "CREATE TABLE kinds (v TEXT, w TEXT);"
        "INSERT INTO kinds VALUES (CAST(x'436166e920803a2081' AS TEXT), 'old'),"
        "                         (CAST(x'efbbbf4772c3b6c39f65' AS TEXT), 'old');");
    RawDb raw(storeFile());
    // Compared as hex because RawDb decodes text as UTF-8, which would replace the invalid bytes
    // and hide a change to them.
    const Rows before = raw.rows("SELECT hex(v), typeof(v) FROM kinds ORDER BY rowid");
    {
        const auto db = open();
        const auto rs = db->OpenRecordset("select v, w from kinds");
        const Value foreign = rs->Fields("v").value();
        // Byte E9 reads as é and 80 as the euro sign. 81 has no character in Windows-1252 and
        // comes through as U+0081, so no byte is lost from view.
        EXPECT_EQ(foreign.toText(), QStringLiteral(u"Caf\u00e9 \u20ac: \u0081"));
        EXPECT_TRUE(foreign.isForeignText());
        EXPECT_EQ(foreign.textBytes(), QByteArray("Caf\xe9 \x80: \x81"));
        rs->Edit();
        rs->Fields("w") = Value("new");
        rs->Update();
        // The edit of w must not turn v into ordinary text: the recordset still holds the same
        // foreign value afterwards.
        EXPECT_EQ(rs->Fields("v").value(), foreign);
        rs->MoveNext();
        // The byte order mark is kept as the first character, U+FEFF, and the rest is read as
        // UTF-8.
        EXPECT_EQ(rs->Fields("v").value(), Value(QStringLiteral(u"\ufeffGr\u00f6\u00dfe")));
        rs->Edit();
        rs->Fields("w") = Value("new");
        rs->Update();
        rs->AddNew();
        // Writes the value read from row 1 into a new row, so its bytes have to travel with the
        // Value and not with the row.
        rs->Fields("v") = foreign;
        rs->Update();
    }
    EXPECT_EQ(raw.rows("SELECT hex(v), typeof(v) FROM kinds WHERE rowid <= 2 ORDER BY rowid"),
              before);
    // Row 3 must hold the hex of row 1. Its w is Null because the AddNew set only v.
    EXPECT_EQ(raw.rows("SELECT hex(v), typeof(v), w FROM kinds WHERE rowid = 3"),
              (Rows{{before[0][0], Value("text"), Value()}}));
    EXPECT_EQ(raw.rows("SELECT w FROM kinds WHERE rowid <= 2"), (Rows{{"new"}, {"new"}}));
}

TEST_F(EngineTest, NullPathIsReadAsNullAndWrittenBack) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset("select * from Stervan where district=3 order by name");
    rs->MoveNext();
    rs->MoveNext();  // Delta, whose Path is Null
    EXPECT_TRUE(rs->Fields("Path").value().isNull());
    rs->MoveNext();
    rs->Edit();
    // Now on gamma, the fourth row, whose Path is replaced by Null.
    rs->Fields("Path") = Value::Null();
    rs->Update();
    // The two are Delta, which had no Path from the start, and gamma, which has just lost its own.
    EXPECT_EQ(RawDb(storeFile()).scalar("SELECT count(*) FROM Stervan WHERE Path IS NULL"),
              Value(2));
}

TEST_F(EngineTest, OpenRecordsetLeavesNoLockBehind) {
    makeStore(QString::fromUtf8(kModels));
    const auto db = open();
    const auto rs = db->OpenRecordset("Select * from Stervan");  // not read to its end
    RawDb other(storeFile());
    // With no waiting, a lock still held by the recordset makes the next statement fail at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(other.get(), 0);
    // BEGIN EXCLUSIVE succeeds only if no other connection holds a read lock. tryExec is used so
    // that the result code itself can be compared.
    EXPECT_EQ(other.tryExec("BEGIN EXCLUSIVE; UPDATE trace SET firstflag = 0; COMMIT;"), SQLITE_OK);
    // The row the recordset was on stays readable after the other connection has written.
    EXPECT_EQ(rs->Fields(1).value(), Value("beta"));
}

// Steps that have no row to work on, or come in the wrong order: each is a
// DbError that says what was tried and why it could not be, and nothing is
// written.
struct MisuseCase {
    const char* name;
    // Takes the owning pointer by reference, so that a case can destroy the database as well as
    // close it.
    std::function<void(std::unique_ptr<Database>&)> steps;
    const char* doing;  // the message's start
    const char* why;    // and its cause
};

void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

class Misuse : public EngineTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(Misuse, FailsWithDbErrorAndWritesNothing) {
    makeStore(QString::fromUtf8(kModels));
    const Rows before = wholeTable(storeFile());
    auto db = open();
    // Stays empty if the steps do not throw, and then the startsWith check below fails. A case
    // that wrongly succeeds is caught that way.
    QString message;
    try {
        GetParam().steps(db);
    } catch (const DbError& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(GetParam().doing))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().why))) << message.toStdString();
    // Several cases set a field or run a delete before or as they fail, so the table is compared
    // in full.
    EXPECT_EQ(wholeTable(storeFile()), before);
}

// District 1 matches no row and district -1 exactly one, so the first recordset starts at its end
// and the second reaches it after a single MoveNext.
const char kNoRows[] = "select path from Stervan where district=1 order by name";
const char kOneRow[] = "select path from Stervan where district=-1 order by name";

// Each case gives the steps, the start of the message and its cause. Field names in the messages
// are spelled as in the table, "Path", although the queries say "path". The recordsets in the
// one-line cases are temporaries that live until the end of the statement.
INSTANTIATE_TEST_SUITE_P(
    Steps, Misuse,
    ::testing::Values(
        MisuseCase{"EditWithNoRows", [](auto& db) { db->OpenRecordset(kNoRows)->Edit(); },
                   "Could not edit the current row", "there is no current row"},
        MisuseCase{"EditPastTheEnd",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       rs->MoveNext();
                       rs->Edit();
                   },
                   "Could not edit the current row", "there is no current row"},
        MisuseCase{"MoveNextPastTheEnd",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       rs->MoveNext();
                       // Moving off the last row is allowed and leads to Eof; only the MoveNext
                       // after that is an error.
                       EXPECT_TRUE(rs->Eof());
                       rs->MoveNext();
                   },
                   "Could not move to the next row", "already past its last row"},
        MisuseCase{"MoveNextWithNoRows", [](auto& db) { db->OpenRecordset(kNoRows)->MoveNext(); },
                   "Could not move to the next row", "already past its last row"},
        MisuseCase{"ReadAtTheEnd", [](auto& db) { db->OpenRecordset(kNoRows)->Fields(0).value(); },
                   "Could not read", "there is no current row"},
        MisuseCase{"WriteWithoutEdit",
                   [](auto& db) { db->OpenRecordset(kOneRow)->Fields(0) = Value("x"); },
                   "Could not set field Path", "no Edit or AddNew is in progress"},
        MisuseCase{"UpdateWithoutEdit", [](auto& db) { db->OpenRecordset(kOneRow)->Update(); },
                   "Could not update the row", "no Edit or AddNew is in progress"},
        MisuseCase{"UpdateAfterTheEditWasMovedAway",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kCarsPaths);
                       rs->Edit();
                       rs->Fields(0) = Value("x");
                       // Leaves the edited row without an Update, which drops the edit. kCarsPaths
                       // has further rows, so the Update fails for want of an edit and not for
                       // want of a row.
                       rs->MoveNext();
                       rs->Update();
                   },
                   "Could not update the row", "no Edit or AddNew is in progress"},
        MisuseCase{"UnknownFieldName", [](auto& db) { db->OpenRecordset(kOneRow)->Fields("Name"); },
                   "Could not find field \"Name\"", "has no field of that name (it has Path)"},
        MisuseCase{"FieldNumberTooHigh", [](auto& db) { db->OpenRecordset(kOneRow)->Fields(1); },
                   "Could not find field number 1", "has 1 fields, numbered from 0"},
        MisuseCase{"NegativeFieldNumber", [](auto& db) { db->OpenRecordset(kOneRow)->Fields(-1); },
                   "Could not find field number -1", "has 1 fields, numbered from 0"},
        MisuseCase{"ReadAfterRecordsetClose",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       rs->Close();
                       rs->Close();  // a second close is no failure
                       // The failure comes from Fields itself, before value() is called, which is
                       // why the expected message speaks of finding the field.
                       rs->Fields(0).value();
                   },
                   "Could not find field number 0", "the recordset is closed"},
        MisuseCase{"EditAfterRecordsetClose",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       rs->Close();
                       rs->Edit();
                   },
                   "Could not edit the current row", "the recordset is closed"},
        MisuseCase{"UpdateAfterDatabaseClose",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       rs->Edit();
                       rs->Fields(0) = Value("x");
                       // The edit is already in progress, so the Update gets as far as the write
                       // and fails there, with a message that names the table.
                       db->Close();
                       rs->Update();
                   },
                   "Could not write the changed row of table Stervan", "its database is closed"},
        MisuseCase{"ReadAfterDatabaseIsGone",
                   [](auto& db) {
                       const auto rs = db->OpenRecordset(kOneRow);
                       // Destroys the database while the recordset lives on. The recordset must
                       // notice this and report it as a closed database.
                       db.reset();
                       rs->Eof();
                   },
                   "Could not test for the end of the rows", "its database is closed"},
        MisuseCase{"QueryAfterDatabaseClose",
                   [](auto& db) {
                       db->Close();
                       db->Close();  // a second close is no failure
                       db->OpenRecordset(kOneRow);
                   },
                   "Could not run \"select path", "the database is closed"},
        MisuseCase{"ExecuteAfterDatabaseClose",
                   [](auto& db) {
                       db->Close();
                       // This would empty the table if it ran, and the comparison at the end of
                       // the test would show it.
                       db->Execute("Delete * from Stervan");
                   },
                   "Could not run \"Delete * from Stervan\"", "the database is closed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::enginetest

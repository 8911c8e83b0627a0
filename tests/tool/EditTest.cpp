#include <QDir>
#include <QFile>

#include "ToolFixture.h"
#include "platform/SystemNames.h"

namespace stervan {
namespace {

using testing::GroupRow;
using testing::ModelRow;

// Groups Cars (position 0), Trucks (1) and "1" (2); Cars holds two models
// whose names differ only by letter case, and a model twice under one name.
class EditTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        QDir().mkpath(path("cats"));
        QFile(path("cats/rig.cat")).open(QIODevice::WriteOnly);
        store_ = makeStore({{{1, "Cars"}, {2, "Trucks"}, {3, "1"}},
                            {{1, "Roadster", "/r.cat", 0},
                             {2, "roadster", Value(), 0},
                             {3, "Rig", "/old.cat", 1},
                             {4, "Twin", Value(), 1},
                             {5, "Twin", Value(), 1}}},
                           QStringLiteral("app/Stervan.mdb"));
    }
    QString store_;
};

TEST_F(EditTest, SetPathStoresThePathAsTheEditorSavesIt) {
    // Relative, with spaces at the ends: read against the suite folder, stored whole.
    // (Typed with the platform's separator: the editor keeps a typed "/" as it is.)
    ToolRun run = runTool({"set-path", store_, "Trucks", "Rig",
                           "  " + QDir::toNativeSeparators("cats/rig.cat") + " "});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("was: /old.cat")) << run.out.toStdString();
    const QString saved = QDir::toNativeSeparators(dir_.path()) + QDir::separator() +
                          QDir::toNativeSeparators("cats/rig.cat");
    EXPECT_EQ(testing::readModels(store_)[2].path, Value(saved));

    // The exact name first, then the name as the store compares names.
    ASSERT_EQ(runTool({"set-path", store_, "0", "roadster", saved}).status, 0);
    EXPECT_EQ(testing::readModels(store_)[1].path, Value(saved));
    EXPECT_EQ(testing::readModels(store_)[0].path, Value("/r.cat"));
    const QString missing = QDir::toNativeSeparators(path("x.cat"));
    ASSERT_EQ(runTool({"set-path", store_, "Trucks", "RIG", missing, "--no-check"}).status, 0);
    EXPECT_EQ(testing::readModels(store_)[2].path, Value(missing));
}

TEST_F(EditTest, RenameRemoveAndTheGroupEdits) {
    ToolRun run = runTool({"rename-model", store_, "Trucks", "Rig", "Hauler"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = runTool({"remove-model", store_, "Cars", "Roadster"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("/r.cat")) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store_), (std::vector<ModelRow>{{2, "roadster", Value(), 0},
                                                                  {3, "Hauler", "/old.cat", 1},
                                                                  {4, "Twin", Value(), 1},
                                                                  {5, "Twin", Value(), 1}}));

    run = runTool({"add-group", store_, "Buses"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("position 3")) << run.out.toStdString();
    run = runTool({"rename-group", store_, "--by-name", "1", "Vans"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readGroups(store_),
              (std::vector<GroupRow>{{1, "Cars"}, {2, "Trucks"}, {3, "Vans"}, {4, "Buses"}}));
    // The models stay in their groups: the listing shows them there.
    run = runTool({"list", store_, "--csv"});
    EXPECT_TRUE(run.out.contains("1,Trucks,0,Hauler,/old.cat\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("3,Buses,,,\n")) << run.out.toStdString();
}

// A name is stored as the user meant it: a group's by one rule wherever it
// is given (spaces at both ends left out), and bytes of the command line
// that are no text in the system's encoding refused, naming them (the
// system's arguments keep such bytes as they were; fromSystemName does so).
TEST_F(EditTest, NamesAreStoredAsTheUserMeantThem) {
    ToolRun run = runTool({"add-group", store_, "  Buses  "});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\"Buses\" at position 3")) << run.out.toStdString();
    run = runTool({"rename-group", store_, "Buses", " Coaches "});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(testing::readGroups(store_).back(), (GroupRow{4, "Coaches"}));
    run = runTool({"init", path("new.mdb"), "--groups", " Cars , Big\tVans"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("control character U+0009")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("new.mdb")));

    const QByteArray before = testing::fileBytes(store_);
    const QString cafe = fromSystemName("caf\xe9");
    for (const QStringList& words : {QStringList{"add-model", store_, "Cars", cafe},
                                     QStringList{"rename-model", store_, "Trucks", "Rig", cafe},
                                     QStringList{"add-group", store_, cafe}}) {
        run = runTool(words);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(
            run.err.contains("\"caf\\xE9\" holds bytes that are not text in this "
                             "system's encoding"))
            << run.err.toStdString();
    }
    EXPECT_EQ(testing::fileBytes(store_), before);
}

// Models that share a name (another program's doing, or add-model with
// --allow-duplicates) are told apart by their position in the group.
TEST_F(EditTest, APositionTellsApartModelsThatShareAName) {
    // Trucks lists Rig (0), Twin (1, row 4), Twin (2, row 5). A whole path on
    // every platform, stored as it is.
    const QString t = QDir::toNativeSeparators(path("t.cat"));
    ToolRun run =
        runTool({"set-path", store_, "Trucks", "Twin", t, "--no-check", "--position", "2"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = runTool({"rename-model", store_, "Trucks", "Twin", "Single", "--position", "1"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = runTool({"add-model", store_, "Trucks", "single", "--allow-duplicates"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Rig, Single (row 4), single (row 6), Twin (row 5)
    run = runTool({"remove-model", store_, "Trucks", "SINGLE", "--position=2"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = runTool({"revert", store_, "Trucks", "Twin", "--position", "x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(testing::readModels(store_), (std::vector<ModelRow>{{1, "Roadster", "/r.cat", 0},
                                                                  {2, "roadster", Value(), 0},
                                                                  {3, "Rig", "/old.cat", 1},
                                                                  {4, "Single", Value(), 1},
                                                                  {5, "Twin", t, 1}}));
}

// A command's words: its name, the store, then the rest of `words`.
QStringList commandOn(const QString& store, const std::vector<const char*>& words) {
    QStringList all{QString::fromLatin1(words.front()), store};
    for (size_t i = 1; i < words.size(); ++i) all << words[i];
    return all;
}

struct Refusal {
    const char* name;
    std::vector<const char*> words;  // after the command's name and the store
    const char* messagePart;
    // Run in the store first: rows or code another program put there (no
    // write may run that code); reading the store is still allowed.
    const char* plantedSql = nullptr;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class EditRefusalTest : public EditTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(EditRefusalTest, SaysWhyAndWritesNothing) {
    if (GetParam().plantedSql != nullptr) testing::execSql(store_, GetParam().plantedSql);
    const QByteArray before = testing::fileBytes(store_);
    const QStringList words = commandOn(store_, GetParam().words);
    const ToolRun run = runTool(words);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().messagePart)))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(testing::fileBytes(store_), before);
    if (GetParam().plantedSql != nullptr) {
        EXPECT_EQ(runTool({"list", store_}).status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditRefusalTest,
    ::testing::Values(
        Refusal{
            "missing_model", {"rename-model", "Cars", "Coupe", "X"}, "no model named \"Coupe\""},
        Refusal{"two_alike", {"remove-model", "Cars", "ROADSTER"}, "2 models named \"ROADSTER\""},
        // "Café" with its accent written apart, and "ÉCLAIR" in capitals past A to Z.
        Refusal{"another_unicode_form",
                {"rename-model", "Cars", "Cafe\u0301", "X"},
                "no model named \"Cafe\u0301\"; it has \"Caf\u00e9\" at position 0",
                "INSERT INTO Stervan VALUES (6, 'Caf\u00e9', NULL, 0)"},
        Refusal{"another_case_past_ascii",
                {"set-path", "Cars", "\u00c9CLAIR", "/e.cat", "--no-check"},
                "it has \"\u00e9clair\" at position 2, which differs",
                "INSERT INTO Stervan VALUES (6, '\u00e9clair', NULL, 0)"},
        Refusal{"two_same",
                {"set-path", "Trucks", "Twin", "/t.cat", "--no-check"},
                "2 models named \"Twin\" (at positions 1, 2); give --position N"},
        Refusal{"duplicate_added", {"add-model", "Trucks", "rig"}, "holds a model named \"rig\""},
        Refusal{"position_of_another",
                {"remove-model", "Trucks", "Twin", "--position", "0"},
                "the model at position 0 is \"Rig\", not \"Twin\""},
        Refusal{"position_past_the_last",
                {"rename-model", "Trucks", "Twin", "X", "--position", "3"},
                "no model at position 3 (it holds 3)"},
        Refusal{"position_not_a_number",
                {"set-path", "Trucks", "Twin", "/t.cat", "--no-check", "--position", "-1"},
                "takes a model position"},
        Refusal{"ambiguous_group", {"remove-model", "1", "Rig"}, "--by-position or --by-name"},
        Refusal{"missing_group", {"remove-model", "Boats", "Rig"}, "no group is named \"Boats\""},
        Refusal{"name_taken",
                {"rename-model", "Trucks", "Rig", "twin"},
                "has a model named \"Twin\" already"},
        Refusal{"path_names_no_file",
                {"set-path", "Trucks", "Rig", "cats/none.cat"},
                "names no ordinary file"},
        Refusal{
            "path_is_a_folder", {"set-path", "Trucks", "Rig", "cats"}, "names no ordinary file"},
        Refusal{"empty_path", {"set-path", "Trucks", "Rig", "  "}, "PATH is empty"},
        Refusal{"group_taken", {"add-group", "Trucks"}, "is named \"Trucks\" already"},
        Refusal{"empty_group", {"add-group", ""}, "the new group name is empty"},
        Refusal{"group_of_spaces", {"add-group", "   "}, "the new group name holds nothing but"},
        Refusal{"group_holding_a_tab", {"add-group", "Big\tVans"}, "control character U+0009"},
        Refusal{"group_renamed_with_a_line_break",
                {"rename-group", "0", "Big\nVans"},
                "control character U+000A"},
        Refusal{"group_holding_an_escape", {"add-group", "\x1b[2J"}, "control character U+001B"},
        Refusal{"rename_to_taken", {"rename-group", "0", "Trucks"}, "is named \"Trucks\" already"},
        Refusal{"rename_missing", {"rename-group", "7", "X"}, "no group at position 7"},
        Refusal{"InsertTrigger",
                {"add-model", "Trucks", "New"},
                "trigger(s) \"wipe\"",
                "CREATE TRIGGER wipe AFTER INSERT ON Stervan BEGIN "
                "DELETE FROM Stervan WHERE rowid <> new.rowid; END"},
        Refusal{"UpdateTrigger",
                {"set-path", "Trucks", "Rig", "/x.cat", "--no-check"},
                "trigger(s) \"spy\"",
                "CREATE TRIGGER spy AFTER UPDATE ON Stervan BEGIN DELETE FROM Category; END"},
        Refusal{"TraceTrigger",
                {"first-run", "on"},
                "trigger(s) \"flag\"",
                "CREATE TRIGGER flag AFTER UPDATE ON trace BEGIN DELETE FROM Stervan; END"},
        Refusal{"ViewAsTable",
                {"add-group", "Buses"},
                "view(s) \"trace\"",
                "DROP TABLE trace; CREATE VIEW trace AS SELECT -1 AS firstflag"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Leaves beside `file` the journal a writer of `other` leaves when it dies
// in its commit (the journal synced and hot, the first page in it): one
// record, the first page of `other` as it is, with its checksum.
void leaveJournalOf(const QString& other, const QString& file) {
    const QByteArray bytes = testing::fileBytes(other);
    ASSERT_GE(bytes.size(), 4096);
    const quint32 pageSize = quint32(quint8(bytes[16])) << 8 | quint8(bytes[17]);
    const quint32 pages = quint32(bytes.size() / pageSize);
    const quint32 nonce = 0x5eed1234, sector = 512;
    const auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    QByteArray journal("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    journal += be32(1) + be32(nonce) + be32(pages) + be32(sector) + be32(pageSize);
    journal.resize(sector, '\0');
    const QByteArray page = bytes.left(pageSize);
    quint32 checksum = nonce;
    for (int i = int(pageSize) - 200; i > 0; i -= 200) checksum += quint8(page[i]);
    journal += be32(1) + page + be32(checksum);
    QFile f(file + "-journal");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(journal);
}

// Another database's journal beside the store is never rolled into it: the
// command refuses naming the journal, and the store stays whole.
TEST_F(EditTest, AnotherDatabasesJournalIsNeverAppliedToTheStore) {
    // Another database, with more tables than a store.
    const QString other = makeStore({{{1, "Vans"}}, {}}, "other.mdb");
    testing::execSql(other, "CREATE TABLE notes (x); CREATE TABLE more (y)");
    const auto rows = testing::readModels(store_);
    for (const QStringList& words :
         {QStringList{"list", store_}, QStringList{"add-model", store_, "Trucks", "New"}}) {
        leaveJournalOf(other, store_);
        const ToolRun run = runTool(words);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("Stervan.mdb-journal beside it is another database's"))
            << run.err.toStdString();
        ASSERT_TRUE(QFile::remove(store_ + "-journal"));
        EXPECT_EQ(testing::integrityCheck(store_), "ok");
        EXPECT_EQ(testing::readModels(store_), rows);
    }
    // The store's own journal is still rolled back, as SQLite does.
    leaveJournalOf(store_, store_);
    EXPECT_EQ(runTool({"add-model", store_, "Trucks", "New"}).status, 0);
    EXPECT_FALSE(QFile::exists(store_ + "-journal"));
    EXPECT_EQ(testing::readModels(store_).size(), rows.size() + 1);
}

// A write-ahead log beside the store, which this program never writes, is
// never folded into it: every command refuses naming it, before SQLite sees
// it, and the store and the log stay as they were.
TEST_F(EditTest, AWriteAheadLogBesideTheStoreIsNeverApplied) {
    const QString other = makeStore({{{1, "Vans"}}, {}}, "other.mdb");
    const QByteArray wal =
        testing::walLeftBy(other,
                           "CREATE TABLE notes (x); INSERT INTO notes VALUES (zeroblob(9000)); "
                           "INSERT INTO Category VALUES (2, 'Buses')");
    ASSERT_GT(wal.size(), 0);
    const auto rows = testing::readModels(store_);
    const QByteArray before = testing::fileBytes(store_);
    for (const QStringList& words :
         {QStringList{"list", store_}, QStringList{"check", store_},
          QStringList{"add-model", store_, "Trucks", "New"},
          QStringList{"set-path", store_, "Trucks", "Rig", "/x.cat", "--no-check"}}) {
        QFile f(store_ + "-wal");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(wal) == wal.size());
        f.close();
        const ToolRun run = runTool(words);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("Stervan.mdb-wal beside it was not left by this program"))
            << run.err.toStdString();
        EXPECT_EQ(testing::fileBytes(store_ + "-wal"), wal);
        EXPECT_FALSE(QFile::exists(store_ + "-shm"));
        ASSERT_TRUE(QFile::remove(store_ + "-wal"));
        EXPECT_EQ(testing::fileBytes(store_), before);
    }
    // An empty log holds nothing to fold in.
    QFile empty(store_ + "-wal");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(runTool({"list", store_}).status, 0);
    QFile::remove(store_ + "-wal");
    EXPECT_EQ(testing::integrityCheck(store_), "ok");
    EXPECT_EQ(testing::readModels(store_), rows);
}

// A Stervan table WITHOUT ROWID: every command refuses it as set-path does,
// naming the kind of table.
TEST_F(EditTest, ATableWithoutRowidIsRefusedByEveryCommandAlike) {
    testing::execSql(store_,
                     "DROP TABLE Stervan; CREATE TABLE Stervan (\"Index\" INTEGER, Name TEXT, "
                     "Path TEXT, District INTEGER, PRIMARY KEY (District, Name)) WITHOUT ROWID; "
                     "INSERT INTO Stervan VALUES (1, 'Rig', '/r.cat', 1)");
    for (const QStringList& words :
         {QStringList{"list", store_}, QStringList{"check", store_},
          QStringList{"add-model", store_, "Trucks", "New"},
          QStringList{"set-path", store_, "Trucks", "Rig", "/x.cat", "--no-check"}}) {
        const ToolRun run = runTool(words);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(
            run.err.contains("is a table WITHOUT ROWID, a kind of table this program does "
                             "not support"))
            << run.err.toStdString();
    }
}

}  // namespace
}  // namespace stervan

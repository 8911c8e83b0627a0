// Typed text never reaches SQL: paths full of quotes, ";", "--", "%", "_",
// SQL words, very long text and text beyond ASCII are typed into the path box
// and saved through the window. Each is stored byte for byte as typed and
// shown again as typed, no other row and no table changes, and the SQL texts
// the store is sent are the very ones a plain path's save sends. Group and
// model names of the same kinds are listed exactly and never reach SQL either.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "FaultFixture.h"
#include "FaultWindow.h"
#include "platform/SqliteFile.h"

namespace stervan::testing {
namespace {

// ---- The SQL texts a connection is sent. ----

// Where the statements of traced connections go while a test records them.
std::vector<QString>* recording = nullptr;

int onStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (recording != nullptr && sql != nullptr) recording->push_back(QString::fromUtf8(sql));
    return 0;
}

int traceConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, nullptr);
    return SQLITE_OK;
}

using EntryPoint = void (*)();

// Every connection opened while it lives is traced (for its whole life): the
// window's store, opened by its start sequence, and nothing the test opens
// later to read the file.
class TracedOpens {
public:
    TracedOpens() { sqlite3_auto_extension(reinterpret_cast<EntryPoint>(traceConnection)); }
    ~TracedOpens() { sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(traceConnection)); }
};

// Records the texts sent while it lives.
class Recording {
public:
    Recording() { recording = &texts; }
    ~Recording() { recording = nullptr; }
    std::vector<QString> texts;
};

// ---- Reading the store raw. ----

// The bytes of one model's Path as SQLite holds them.
QByteArray storedPathBytes(const QString& file, int index) {
    const SqliteHandle handle = openSqliteFile(file, SqliteAccess::ReadOnly).db;
    sqlite3* db = handle.get();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT CAST(Path AS BLOB) FROM Stervan WHERE \"Index\" = ?1", -1,
                       &statement, nullptr);
    sqlite3_bind_int(statement, 1, index);
    QByteArray bytes;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                           sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    return bytes;
}

// Every table, index and trigger as SQLite keeps its definition.
QStringList schemaOf(const QString& file) {
    const SqliteHandle handle = openSqliteFile(file, SqliteAccess::ReadOnly).db;
    sqlite3* db = handle.get();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM "
                       "sqlite_master ORDER BY name",
                       -1, &statement, nullptr);
    QStringList schema;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        schema << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return schema;
}

// ---- Typing. ----

// Types `text` into the box, one code point at a time, as the keyboard or an
// input method delivers it (QTest's own keyClicks knows Latin-1 only).
void typeText(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        i += length;
    }
}

// Puts `text` into the box in one stroke, as a paste or an input method's
// commit delivers it: typed key by key a text this long takes minutes.
void pasteText(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
}

// ---- The texts. ----

struct TypedCase {
    const char* name;
    QString text;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

// A path of many long folder names, about 3000 characters in all.
QString longText() {
    QStringList parts;
    for (int i = 0; i < 14; ++i) parts << QStringLiteral("folder%1_").arg(i) + QString(200, u'x');
    return parts.join(u'/') + QStringLiteral("/end");
}

std::vector<TypedCase> typedCases() {
    return {
        {"Quotes", QStringLiteral("it's \"quoted\" '' \"\" `back`")},
        {"Semicolons", QStringLiteral("a; DELETE FROM Stervan; b;")},
        {"Comments", QStringLiteral("x -- y /* z */ w")},
        {"PercentAndUnderscore", QStringLiteral("100% _of_ %d %s %1 %n __%%")},
        {"SqlWords", QStringLiteral("Robert'); DROP TABLE Stervan;-- SELECT * FROM Category "
                                    "WHERE 1=1 OR name=name")},
        {"Brackets", QStringLiteral("[x] (y) {z} $HOME \\n ?q *s")},
        {"Accents", QStringLiteral("Café Straße Ølberg ñandú Ærø")},
        {"Cjk", QStringLiteral("東京の車両カタログ 北京")},
        {"Emoji", QStringLiteral("🚗🚚 🛻 family 👨‍👩‍👧 ✔️")},
        {"Long", longText()},
    };
}

StoreSpec storeContents() {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    spec.models = {{Value(1), Value("first"), Value("old1.cat"), Value(0)},
                   {Value(2), Value("second"), Value("old2.cat"), Value(0)},
                   {Value(3), Value("other"), Value("other.cat"), Value(1)}};
    return spec;
}

const ShownMessage kSaved{QStringLiteral("New model path successfully saved."), vbOKOnly, {}};

class TypedTextTest : public ::testing::TestWithParam<TypedCase> {
protected:
    // Creates the file (and its folders) below the suite; returns its full path.
    QString catalog(const QString& relative) {
        const QString file = QDir(suite.root()).filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path())) << file.toStdString();
        EXPECT_TRUE(writeFile(file, "catalog")) << file.toStdString();
        return file;
    }

    // Types `text` into the path box and presses Save; the SQL texts sent.
    std::vector<QString> typeAndSave(const QString& text) {
        typeText(window.form->pathTxt, text);
        EXPECT_EQ(window.form->pathTxt->text(), text);
        Recording sent;
        QTest::mouseClick(window.form->SaveCmd, Qt::LeftButton);
        return sent.texts;
    }

    TempSuite suite;
    FaultWindow window{suite.appFolder()};
};

TEST_P(TypedTextTest, IsStoredAndShownAsTypedAndSendsTheSameSql) {
    const QString typed = catalog(QStringLiteral("typed/") + GetParam().text + ".cat");
    const QString plain = catalog(QStringLiteral("plain.cat"));
    buildStore(suite.storeFile(), storeContents());
    const QStringList schemaBefore = schemaOf(suite.storeFile());
    {
        const TracedOpens traced;
        ASSERT_TRUE(window.start());
    }
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(0));

    const std::vector<QString> plainSql = typeAndSave(plain);
    const std::vector<QString> typedSql = typeAndSave(typed);
    ASSERT_EQ(window.runTimeError(), QString());
    EXPECT_EQ(window.fake.messages, (std::vector<ShownMessage>{kSaved, kSaved}));
    window.fake.messages.clear();
    EXPECT_FALSE(plainSql.empty()) << "no SQL text was seen";
    EXPECT_EQ(typedSql, plainSql);
    for (const QString& sql : typedSql) {
        EXPECT_FALSE(sql.contains(GetParam().text)) << sql.toStdString();
    }

    // Stored byte for byte, nothing else changed.
    EXPECT_EQ(storedPathBytes(suite.storeFile(), 1), typed.toUtf8());
    std::vector<ModelRow> expected = storeContents().models;
    expected[0].path = Value(typed);
    const std::vector<ModelRow> models = readModels(suite.storeFile());
    EXPECT_EQ(models, expected);
    EXPECT_EQ(readGroups(suite.storeFile()), storeContents().groups);
    EXPECT_EQ(schemaOf(suite.storeFile()), schemaBefore);

    // Shown again as typed when the model is chosen again.
    ASSERT_TRUE(window.chooseModel(1));
    EXPECT_EQ(window.form->pathTxt->text(), QStringLiteral("old2.cat"));
    ASSERT_TRUE(window.chooseModel(0));
    EXPECT_EQ(window.form->pathTxt->text(), typed);

    // Typed relative to the suite: stored joined to it, the typed part intact.
    const QString relative = QStringLiteral("typed/") + GetParam().text + ".cat";
    EXPECT_EQ(typeAndSave(relative), plainSql);
    EXPECT_EQ(window.fake.messages, std::vector<ShownMessage>{kSaved});
    const QString joined = suite.root() + u'/' + relative;
    EXPECT_EQ(storedPathBytes(suite.storeFile(), 1), joined.toUtf8());
    std::vector<ModelRow> expectedJoined = expected;
    expectedJoined[0].path = Value(joined);
    const std::vector<ModelRow> modelsJoined = readModels(suite.storeFile());
    EXPECT_EQ(modelsJoined, expectedJoined);
    ASSERT_TRUE(window.chooseModel(1));
    ASSERT_TRUE(window.chooseModel(0));
    EXPECT_EQ(window.form->pathTxt->text(), joined);
    EXPECT_EQ(window.runTimeError(), QString());
    tally(QStringLiteral("typed text saved"), 2,
          (models == expected ? 0 : 1) + (modelsJoined == expectedJoined ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedTextTest, ::testing::ValuesIn(typedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A text longer than any path the system takes names no file: it is refused as
// a bad path, and nothing is stored.
TEST(TypedTextBeyondAnyPath, IsRefusedAndStoresNothing) {
    TempSuite suite;
    buildStore(suite.storeFile(), storeContents());
    const QByteArray before = fileBytes(suite.storeFile());
    FaultWindow window(suite.appFolder());
    ASSERT_TRUE(window.start());
    ASSERT_TRUE(window.chooseGroup(0));
    ASSERT_TRUE(window.chooseModel(0));
    const QString text = suite.root() + u'/' + QString(40000, u'n') + QStringLiteral("';--.cat");
    pasteText(window.form->pathTxt, text);
    ASSERT_EQ(window.form->pathTxt->text(), text);
    window.form->SaveCmd_Click();

    EXPECT_EQ(window.runTimeError(), QString());
    EXPECT_EQ(
        window.fake.messages,
        (std::vector<ShownMessage>{{QStringLiteral("Bad file name or path."), vbOKOnly, {}}}));
    EXPECT_TRUE(window.form->SaveCmd->isEnabled());
    const bool kept = fileBytes(suite.storeFile()) == before;
    EXPECT_TRUE(kept);
    tally(QStringLiteral("typed text saved"), 1, kept ? 0 : 1);
}

// The group box takes typed text too (it is editable), but a group is chosen
// only from its list: text typed there, Enter, then a model's choice, sends no
// typed text to the store and writes nothing.
TEST(TypedTextInTheGroupBox, ChoosesNothingAndNeverReachesSql) {
    TempSuite suite;
    buildStore(suite.storeFile(), storeContents());
    const QByteArray before = fileBytes(suite.storeFile());
    FaultWindow window(suite.appFolder());
    {
        const TracedOpens traced;
        ASSERT_TRUE(window.start());
    }
    window.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.form.get()));
    ASSERT_TRUE(window.chooseGroup(0));
    QComboBox* box = window.form->DistrictCB;
    int typedTexts = 0;
    for (const TypedCase& c : typedCases()) {
        SCOPED_TRACE(c.name);
        Recording sent;
        typeText(box->lineEdit(), c.text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(window.chooseModel(1));
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_EQ(window.form->pathTxt->text(), QStringLiteral("old2.cat"));
        EXPECT_FALSE(sent.texts.empty());
        for (const QString& sql : sent.texts) {
            EXPECT_FALSE(sql.contains(c.text)) << sql.toStdString();
        }
        ASSERT_TRUE(window.chooseModel(0));
        ++typedTexts;
    }
    EXPECT_EQ(window.runTimeError(), QString());
    EXPECT_TRUE(window.fake.messages.empty());
    const bool kept = fileBytes(suite.storeFile()) == before;
    EXPECT_TRUE(kept);
    tally(QStringLiteral("typed text in the group box"), typedTexts, kept ? 0 : 1);
}

// What the window lists for a store, and the SQL texts it sends, when every
// group and then every model of it is chosen.
struct Session {
    QStringList groups;
    QStringList models;  // the first model of each group
    QStringList paths;   // as shown for it
    std::vector<QString> sql;
};

Session walkThrough(const QStringList& names) {
    TempSuite suite;
    StoreSpec spec;
    for (int i = 0; i < names.size(); ++i) {
        spec.groups.push_back({Value(i + 1), Value(names[i])});
        spec.models.push_back({Value(i + 1), Value(names[i]), Value(names[i] + ".cat"), Value(i)});
    }
    buildStore(suite.storeFile(), spec);
    FaultWindow window(suite.appFolder());
    Session session;
    Recording sent;
    {
        const TracedOpens traced;
        EXPECT_TRUE(window.start());
    }
    for (int i = 0; i < window.form->DistrictCB->count(); ++i) {
        session.groups << window.form->DistrictCB->itemText(i);
        EXPECT_TRUE(window.chooseGroup(i));
        EXPECT_EQ(window.form->ModelList->count(), 1);
        if (window.form->ModelList->count() < 1) continue;
        session.models << window.form->ModelList->item(0)->text();
        EXPECT_TRUE(window.chooseModel(0));
        session.paths << window.form->pathTxt->text();
    }
    EXPECT_EQ(window.runTimeError(), QString());
    session.sql = sent.texts;
    return session;
}

TEST(TypedTextInNames, GroupAndModelNamesAreListedExactlyAndNeverReachSql) {
    QStringList names;
    for (const TypedCase& c : typedCases()) names << c.text;
    const Session typed = walkThrough(names);
    QStringList plainNames;
    for (int i = 0; i < names.size(); ++i) plainNames << QStringLiteral("plain%1").arg(i);
    const Session plain = walkThrough(plainNames);

    EXPECT_EQ(typed.groups, names);
    EXPECT_EQ(typed.models, names);
    QStringList paths;
    for (const QString& name : names) paths << name + ".cat";
    EXPECT_EQ(typed.paths, paths);
    EXPECT_EQ(typed.sql, plain.sql);
    for (const QString& sql : typed.sql) {
        for (const QString& name : names) {
            EXPECT_FALSE(sql.contains(name)) << sql.toStdString();
        }
    }
    tally(QStringLiteral("typed text in names"), int(names.size()),
          typed.groups == names && typed.models == names && typed.paths == paths ? 0 : 1);
}

}  // namespace
}  // namespace stervan::testing

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ToolFixture.h"
#include "platform/NativePaths.h"
#include "platform/WindowsApi.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "tests/jet/JetTestFiles.h"
#include "tests/support/Unprivileged.h"

namespace stervan {
namespace {

// A suite folder: the store in suite/app, catalog files in suite/Catalogs.
class CheckTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        suite_ = path("suite");
        ASSERT_TRUE(QDir().mkpath(suite_ + "/Catalogs/Folder.cat"));
        ASSERT_TRUE(QDir().mkpath(suite_ + "/app"));
        for (const char* name : {"good.cat", "other.cat", ".hidden.cat"}) touch(catalog(name));
#ifdef Q_OS_WIN
        // Hidden on Windows is the file's attribute, not its leading dot.
        ASSERT_TRUE(SetFileAttributesW(catalog(".hidden.cat").toStdWString().c_str(),
                                       FILE_ATTRIBUTE_HIDDEN));
#endif
    }

    static void touch(const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // An absolute path in the suite's catalog folder, spelled natively.
    QString catalog(const QString& name) const {
        return QDir::toNativeSeparators(suite_ + "/Catalogs/" + name);
    }
    static QString relative(const QString& name) { return "Catalogs" + separator() + name; }

    QString suite_;
};

TEST_F(CheckTest, TellsThePathsThatNameNoFile) {
    const QString store = makeStore({{{1, "Cars"}, {2, "Trucks"}},
                                     {{1, "AbsGood", catalog("good.cat"), 0},
                                      {2, "AbsMissing", catalog("missing.cat"), 0},
                                      {3, "WildGood", catalog("*.c?t"), 0},
                                      {4, "WildNone", catalog("*.xyz"), 0},
                                      {5, "RelGood", relative("good.cat"), 1},
                                      {6, "RelMissing", relative("nope.cat"), 1},
                                      {7, "Spaced", "  " + catalog("other.cat") + "  ", 1},
                                      {8, "Folder", catalog("Folder.cat"), 1},
                                      {9, "Hidden", catalog(".hidden.cat"), 1},
                                      {10, "NoPath", Value(), 1},
                                      {11, "EmptyPath", "", 1},
                                      {12, "Stray", catalog("stray.cat"), 5}}},
                                    "suite/app/Stervan.mdb");

    const ToolRun run = runTool({"check", store});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "6 of 10 paths name no file");
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("GROUP#")) << lines[0].toStdString();
    QStringList told;
    for (const QString& line : lines.mid(1, lines.size() - 3)) {
        told << line.split(' ', Qt::SkipEmptyParts).value(3);
    }
    // In the listing's order: group by group, model by model, then the rows of no group.
    EXPECT_EQ(told, (QStringList{"AbsMissing", "WildNone", "Folder", "Hidden", "RelMissing"}));
    const QString strayLine = lines[lines.size() - 2];
    EXPECT_TRUE(strayLine.startsWith("5")) << strayLine.toStdString();
    EXPECT_TRUE(strayLine.contains("(no group)") && strayLine.contains("Stray"))
        << strayLine.toStdString();

    // A relative path is told as stored and where it was looked for.
    const QString relLine = lines.filter("RelMissing").value(0);
    EXPECT_TRUE(relLine.contains(" " + relative("nope.cat") + " ") &&
                relLine.endsWith(" " + catalog("nope.cat") + " (there is no such file)"))
        << relLine.toStdString();
    // And why each names no file.
    for (const auto& [model, why] :
         {std::pair{"AbsMissing", "(there is no such file)"},
          std::pair{"WildNone", "(no file matches it)"}, std::pair{"Folder", "(it is a folder)"},
          std::pair{"Hidden", "(it is a hidden or system file)"}}) {
        const QString line = lines.filter(QString::fromLatin1(model)).value(0);
        EXPECT_TRUE(line.endsWith(QString::fromLatin1(why))) << line.toStdString();
    }
}

TEST_F(CheckTest, CsvAndJsonListTheSameModelsWithoutTheSummary) {
    const QString store = makeStore({{{1, "Cars"}},
                                     {{1, "Good", catalog("good.cat"), 0},
                                      {2, "Gone, really", relative("gone.cat"), 0},
                                      {3, "Stray", catalog("stray.cat"), 4}}},
                                    "suite/app/Stervan.mdb");
    ToolRun run = runTool({"check", store, "--csv"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "group_position,group,model_position,model,path,looked_for,unreadable,why\n"
              "0,Cars,0,\"Gone, really\"," +
                  relative("gone.cat") + "," + catalog("gone.cat") +
                  ",,there is no such file\n"
                  "4,(no group),,Stray," +
                  catalog("stray.cat") + "," + catalog("stray.cat") + ",,there is no such file\n");
    run = runTool({"check", store, "--json"});
    EXPECT_EQ(run.status, 1);
    const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
    ASSERT_EQ(json.size(), 2) << run.out.toStdString();
    EXPECT_EQ(json[0].toObject()["model_position"].toInt(-1), 0);
    EXPECT_TRUE(json[1].toObject()["model_position"].isNull());
    EXPECT_TRUE(json[1].toObject()["unreadable"].isNull());
    EXPECT_EQ(json[1].toObject()["looked_for"].toString(), catalog("stray.cat"));
    EXPECT_EQ(runTool({"check", store, "--csv", "--json"}).status, 2);
}

TEST_F(CheckTest, BaseFolderReplacesTheStoresParent) {
    const QString store =
        makeStore({{{1, "Cars"}},
                   {{1, "RelGood", relative("good.cat"), 0}, {2, "Abs", catalog("good.cat"), 0}}},
                  "suite/app/Stervan.mdb");
    ToolRun run = runTool({"check", store});
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_EQ(run.out, "0 of 2 paths name no file\n");

    // Against another base the relative path names nothing; the absolute one still does.
    const QString elsewhere = path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    run = runTool({"check", store, "--base", elsewhere});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("RelGood")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Abs ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("1 of 2 paths name no file\n"));

    run = runTool({"check", store, "--base", catalog("good.cat")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("good.cat")) << run.err.toStdString();
}

// The file itself is checked before its paths: a damaged store lists its
// problems and no path (paths read from it may not be what was stored).
struct DamagedFile {
    const char* label;
    bool jet;
    const char* problem;  // a part of one problem told
};

class CheckDamageTest : public CheckTest, public ::testing::WithParamInterface<DamagedFile> {};

// A store of 300 models whose last row page says it holds 32,767 rows.
QString damagedSqliteStore(const QString& file) {
    testing::StoreSpec spec{{{1, "Cars"}}, {}};
    for (int m = 0; m < 300; ++m)
        spec.models.push_back(
            {m, QStringLiteral("Model %1").arg(m), "/p/" + QString::number(m), 0});
    testing::buildStore(file, spec);
    QByteArray bytes = testing::fileBytes(file);
    const int page = 4096;
    qsizetype last = -1;
    for (qsizetype at = page; at < bytes.size(); at += page) {
        if (bytes[at] == 0x0d) last = at;  // a leaf page of a table
    }
    EXPECT_GT(last, 0);
    bytes[last + 3] = char(0x7f);
    bytes[last + 4] = char(0xff);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return file;
}

// The suite's Jet store whose definition of table Stervan counts 7 rows of its 30.
QString damagedJetStore(const QString& file) {
    QByteArray bytes = testing::fileBytes(testing::jetStoreFixture());
    const qsizetype rowCount = 4 * 4096 + 16;  // in the definition on page 4
    EXPECT_GT(bytes.size(), rowCount + 4);
    bytes[rowCount] = 7;
    bytes[rowCount + 1] = bytes[rowCount + 2] = bytes[rowCount + 3] = 0;
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return file;
}

TEST_P(CheckDamageTest, ListsTheProblemsAndChecksNoPath) {
    const DamagedFile& c = GetParam();
    const QString store = suite_ + "/app/Stervan.mdb";
    if (c.jet) {
        damagedJetStore(store);
    } else {
        damagedSqliteStore(store);
    }
    const QByteArray before = testing::fileBytes(store);

    ToolRun run = runTool({"check", store});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.problem))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QDir::toNativeSeparators(store) + " does not hold together ("))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("no path was checked\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("paths name no file")) << run.out.toStdString();

    // CSV and JSON keep their shape: the problems go to the error stream.
    for (const char* form : {"--csv", "--json"}) {
        run = runTool({"check", store, form});
        EXPECT_EQ(run.status, 1) << form;
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.problem))) << run.err.toStdString();
    }
    EXPECT_EQ(testing::fileBytes(store), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDamageTest,
    ::testing::Values(
        DamagedFile{"Jet", true,
                    "table Stervan holds 7 row(s) by its definition (page 4), and its pages "
                    "hold 30"},
        DamagedFile{"Sqlite", false, "btreeInitPage() returns error code 11"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return info.param.label; });

// A whole Jet store is read for its paths as the migration reads it, and is
// left as it was: the same paths are looked up as in a store of this program.
TEST_F(CheckTest, AWholeJetStoreHasItsPathsChecked) {
    const QString store = suite_ + "/app/Stervan.mdb";
    ASSERT_TRUE(QFile::copy(testing::jetStoreFixture(), store));
    ASSERT_TRUE(QDir().mkpath(suite_ + "/VORLAK Catlog Files"));
    touch(suite_ + "/VORLAK Catlog Files/m5.cat");
    const QByteArray before = testing::fileBytes(store);

    const ToolRun run = runTool({"check", store, "--csv"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 30) << run.out.toStdString();  // the header and 29 models
    EXPECT_TRUE(lines.filter("m5.cat").isEmpty()) << run.out.toStdString();
    EXPECT_FALSE(lines.filter(",Vans,").isEmpty()) << run.out.toStdString();
    const QStringList told = runTool({"check", store}).out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(told.value(told.size() - 1), "29 of 30 paths name no file");

    EXPECT_EQ(testing::fileBytes(store), before);
    EXPECT_EQ(
        QDir(suite_ + "/app").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"Stervan.mdb"});
}

TEST_F(CheckTest, APathOfSpacesOrEndingInASeparatorNamesNoFile) {
    // A file at the base folder's top, which a lookup of the folder would match.
    touch(suite_ + "/top.cat");
    const QString store = makeStore({{{1, "Cars"}},
                                     {{1, "Good", relative("good.cat"), 0},
                                      {2, "Spaces", "   ", 0},
                                      {3, "RelFolder", relative(""), 0},
                                      {4, "AbsFolder", catalog(""), 0}}},
                                    "suite/app/Stervan.mdb");
    const ToolRun run = runTool({"check", store});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("3 of 4 paths name no file\n")) << run.out.toStdString();
    for (const char* model : {"Spaces", "RelFolder", "AbsFolder"}) {
        EXPECT_TRUE(run.out.contains(QString(" ") + model + " ")) << model;
    }
}

TEST_F(CheckTest, TheRootAsBaseFolderIsSpeltAsTheEditorSpellsIt) {
    const QString store =
        makeStore({{{1, "Cars"}}, {{1, "AtRoot", "no-such-file-at-the-root.cat", 0}}},
                  "suite/app/Stervan.mdb");
    const QString root = QDir::toNativeSeparators(QDir::rootPath());
    const ToolRun run = runTool({"check", store, "--base", root});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // The editor's base folder when its application folder sits at the root.
    const QString lookedFor =
        resolveSavePath("no-such-file-at-the-root.cat", parentFolder(root + "x"));
    EXPECT_TRUE(run.out.contains(" " + lookedFor + " (there is no such file)\n"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(separator() + separator() + "no-such")) << run.out.toStdString();
}

// A stored path holding a NUL character names no file, though the file named
// by its part before the NUL exists: the system would stop reading there.
TEST_F(CheckTest, APathHoldingANulNamesNoFile) {
    const QChar nul(u'\0');
    const QString store = makeStore({{{1, "Cars"}},
                                     {{1, "Good", catalog("good.cat"), 0},
                                      {2, "NulInside", catalog("good.cat") + nul + "x", 0},
                                      {3, "NulAtTheEnd", catalog("good.cat") + nul, 0},
                                      {4, "NulPattern", catalog("*") + nul, 0}}},
                                    "suite/app/Stervan.mdb");
    const ToolRun run = runTool({"check", store});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("3 of 4 paths name no file\n")) << run.out.toStdString();
    for (const char* model : {"NulInside", "NulAtTheEnd", "NulPattern"}) {
        EXPECT_TRUE(run.out.contains(model)) << model;
    }
    EXPECT_FALSE(run.out.contains("Good")) << run.out.toStdString();
}

#ifndef Q_OS_WIN
// A catalog folder the user may not read: check says so beside the path, run
// as an unprivileged user in a child process (permission bits do not stop
// root, whom these tests may run as).
TEST_F(CheckTest, AFolderThatCannotBeReadIsSaidBesideThePath) {
    const QString locked = QDir::toNativeSeparators(suite_ + "/Locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    touch(locked + "/x.cat");
    const QString store = makeStore({{{1, "Cars"}},
                                     {{1, "Good", catalog("good.cat"), 0},
                                      {2, "Locked", locked + "/x.cat", 0},
                                      {3, "LockedPattern", locked + "/*.cat", 0}}},
                                    "suite/app/Stervan.mdb");
    // Everything but the locked folder open to every user.
    for (const QString& folder : {dir_.path(), suite_, suite_ + "/Catalogs", suite_ + "/app"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);

    const QByteArray text = testing::runUnprivileged([&] {
        const ToolRun run = runTool({"check", store});
        return (QString::number(run.status) + u'\n' + run.out).toUtf8();
    });
    const QString output = QString::fromUtf8(text);
    EXPECT_TRUE(output.startsWith("1\n")) << output.toStdString();
    EXPECT_TRUE(
        output.contains(locked + "/x.cat (" + locked + "/x.cat cannot be read: Permission denied)"))
        << output.toStdString();
    EXPECT_TRUE(
        output.contains(locked + "/*.cat (" + locked + " cannot be read: Permission denied)"))
        << output.toStdString();
    EXPECT_TRUE(output.endsWith("2 of 3 paths name no file\n")) << output.toStdString();
}
#endif

}  // namespace
}  // namespace stervan

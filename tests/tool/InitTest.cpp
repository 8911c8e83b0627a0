#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "ToolFixture.h"
#include "platform/NativePaths.h"

namespace stervan {
namespace {

using testing::GroupRow;
using testing::ModelRow;

class InitTest : public ToolTest {};

TEST_F(InitTest, MakesAStoreTheEditorsQueriesRead) {
    const QString file = path("Stervan.mdb");
    const ToolRun run = runTool({"init", file, "--groups", " Cars, Trucks ,Vans"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The store of an application folder: its companion is not there yet.
    EXPECT_TRUE(run.err.contains("warning: the suite's companion")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("warning")) << run.out.toStdString();

    EXPECT_EQ(testing::readGroups(file),
              (std::vector<GroupRow>{{1, "Cars"}, {2, "Trucks"}, {3, "Vans"}}));
    EXPECT_TRUE(testing::readModels(file).empty());
    EXPECT_EQ(testing::readFlags(file), std::vector<Value>{Value(0)});
    EXPECT_EQ(testing::integrityCheck(file), "ok");

    // The engine opens it and the groups come in the order given.
    const ToolRun list = runTool({"list", file, "--csv"});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out,
              "group_position,group,model_position,model,path\n"
              "0,Cars,,,\n"
              "1,Trucks,,,\n"
              "2,Vans,,,\n");
}

TEST_F(InitTest, LaysOutTheDefaultCopySoThatTheFirstCloseFindsItsFolder) {
    // A store of another name is a store file alone.
    ASSERT_EQ(runTool({"init", path("Other.mdb")}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(path("Default")));

    // The default copy is the new store's bytes; the companion in place, no warning.
    QDir().mkpath(path("app"));
    QFile companion(QDir(path("app")).filePath(executableName("grevask")));
    ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
    companion.close();
    ToolRun run = runTool({"init", path("app/Stervan.mdb"), "--groups", "Cars"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(testing::fileBytes(path("app/Default/Default.mdb")),
              testing::fileBytes(path("app/Stervan.mdb")));

    // One already there is left alone.
    QDir().mkpath(path("kept/Default"));
    testing::buildStore(path("kept/Default/Default.mdb"), {{{1, "Old"}}, {}});
    const QByteArray kept = testing::fileBytes(path("kept/Default/Default.mdb"));
    run = runTool({"init", path("kept/Stervan.mdb")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("left as it is")) << run.out.toStdString();
    EXPECT_EQ(testing::fileBytes(path("kept/Default/Default.mdb")), kept);
}

// A store given by a relative name is told by its whole name, as its
// default copy is: the two lines name their files alike.
TEST_F(InitTest, TellsTheStoreAndItsDefaultCopyByTheirWholeNames) {
    ASSERT_TRUE(QDir().mkpath(path("app")));
    const QString was = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const ToolRun run = runTool({"init", QDir::toNativeSeparators("app/Stervan.mdb")});
    QDir::setCurrent(was);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString app = QDir::toNativeSeparators(QDir(dir_.path()).absoluteFilePath("app"));
    const QString sep = QDir::separator();
    EXPECT_TRUE(
        run.out.contains("Made its default copy " + app + sep + "Default" + sep + "Default.mdb.\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Made the store " + app + sep + "Stervan.mdb with 0 group(s)."))
        << run.out.toStdString();
}

TEST_F(InitTest, WithoutGroupsMakesAnEmptyCategory) {
    const QString file = path("Stervan.mdb");
    ASSERT_EQ(runTool({"init", file}).status, 0);
    EXPECT_TRUE(testing::readGroups(file).empty());
    EXPECT_EQ(testing::readFlags(file), std::vector<Value>{Value(0)});
}

// A name SQLite would read as a URI is a file name like any other: init makes
// that file, in the current folder, and nothing else.
TEST_F(InitTest, NamesThatLookLikeUrisAreFilesInTheCurrentFolder) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a file name cannot hold \":\" here";
#else
    const QString victim = path("victim.db");
    testing::buildStore(victim, {{{5, "Old"}}, {{1, "m", "/p", 0}}});
    const QByteArray before = testing::fileBytes(victim);
    const QString was = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const char* const names[] = {"file:victim.db", "file:x?mode=memory"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool({"init", QString::fromUtf8(name), "--groups", "A,B"});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(testing::readGroups(path(QString::fromUtf8(name))),
                  (std::vector<GroupRow>{{1, "A"}, {2, "B"}}));
    }
    QDir::setCurrent(was);
    EXPECT_EQ(testing::fileBytes(victim), before);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"file:victim.db", "file:x?mode=memory", "victim.db"}));
#endif
}

// An empty name is refused in the tool's own words, before any file is tried
// (which would have Qt say something of its own on the error stream).
TEST_F(InitTest, AnEmptyNameIsRefusedInTheToolsOwnWords) {
    struct Caught {
        static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
            said() << message;
        }
        static QStringList& said() {
            static QStringList messages;
            return messages;
        }
    };
    Caught::said().clear();
    const QtMessageHandler previous = qInstallMessageHandler(&Caught::handler);
    const ToolRun run = runTool({"init", ""});
    qInstallMessageHandler(previous);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.startsWith("stervan-store init: STORE is empty")) << run.err.toStdString();
    EXPECT_EQ(Caught::said(), QStringList());
}

// Each refusal: exit status 2, a message naming the cause, and the file system
// as it was.
struct Refusal {
    const char* name;
    const char* target;    // relative to the test folder
    const char* groups;    // nullptr: no --groups
    const char* existing;  // "file", "empty", "folder" or "" (nothing there)
    const char* messagePart;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class InitRefusalTest : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InitRefusalTest, LeavesEverythingAsItWas) {
    const Refusal& r = GetParam();
    const QString target = path(QString::fromUtf8(r.target));
    QByteArray before;
    const QString existing = QString::fromUtf8(r.existing);
    if (existing == "file") {
        testing::buildStore(target, {{{5, "Old"}}, {{1, "m", "/p", 0}}});
        before = testing::fileBytes(target);
    } else if (existing == "empty") {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else if (existing == "folder") {
        ASSERT_TRUE(QDir().mkdir(target));
    }

    QStringList args{"init", target};
    if (r.groups) args << "--groups" << QString::fromUtf8(r.groups);
    const ToolRun run = runTool(args);

    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(r.messagePart))) << run.err.toStdString();
    if (existing == "file") {
        EXPECT_EQ(testing::fileBytes(target), before);
    } else if (existing == "empty") {
        EXPECT_EQ(QFileInfo(target).size(), 0);
    } else if (existing == "folder") {
        EXPECT_TRUE(QFileInfo(target).isDir());
    } else {
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // Nothing else was left behind either.
    EXPECT_FALSE(QFileInfo::exists(target + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Init, InitRefusalTest,
    ::testing::Values(
        Refusal{"existing_store", "Stervan.mdb", "Cars", "file", "already exists"},
        Refusal{"existing_empty_file", "Stervan.mdb", nullptr, "empty", "already exists"},
        Refusal{"existing_folder", "Stervan.mdb", nullptr, "folder", "already exists"},
        Refusal{"missing_folder", "no/such/Stervan.mdb", nullptr, "", "such does not exist"},
        Refusal{"empty_group_name", "Stervan.mdb", "Cars,,Trucks", "", "empty group name"},
        Refusal{"group_given_twice", "Stervan.mdb", "Cars,Trucks, Cars", "", "\"Cars\" twice"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// What an init stopped at some step leaves beside the store's name: the
// next init removes it and makes the whole store.
struct Leftover {
    const char* name;
    bool making;       // Stervan.mdb.initializing, made as far as `makingWhole` says
    bool makingWhole;  // a whole store (else 0 bytes with a journal)
    bool defaultCopy;  // Default/Default.mdb, a copy of the making store
    bool copyTemp;     // Default/Default.mdb.XXXXXX.tmp
};
void PrintTo(const Leftover& l, std::ostream* os) { *os << l.name; }

class InitLeftoverTest : public InitTest, public ::testing::WithParamInterface<Leftover> {};

TEST_P(InitLeftoverTest, TheNextInitRemovesWhatAStoppedOneLeft) {
    const Leftover& l = GetParam();
    const QString file = path("app/Stervan.mdb");
    const QString making = file + ".initializing";
    ASSERT_TRUE(QDir().mkpath(path("app/Default")));
    if (l.making && l.makingWhole) {
        ASSERT_EQ(runTool({"init", path("app/x.mdb"), "--groups", "Old"}).status, 0);
        ASSERT_TRUE(QFile::rename(path("app/x.mdb"), making));
    } else if (l.making) {
        QFile(making).open(QIODevice::WriteOnly);
        QFile f(making + "-journal");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(512, 'j'));
    }
    if (l.defaultCopy) {
        ASSERT_TRUE(QFile::copy(making, path("app/Default/Default.mdb")));
    }
    if (l.copyTemp) QFile(path("app/Default/Default.mdb.a1B2c3.tmp")).open(QIODevice::WriteOnly);

    const ToolRun run = runTool({"init", file, "--groups", "Cars"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Removed what an init that was stopped left"))
        << run.out.toStdString();
    EXPECT_EQ(testing::readGroups(file), (std::vector<GroupRow>{{1, "Cars"}}));
    EXPECT_EQ(testing::readGroups(path("app/Default/Default.mdb")),
              (std::vector<GroupRow>{{1, "Cars"}}));
    QStringList left = QDir(path("app")).entryList(QDir::Files);
    left << QDir(path("app/Default")).entryList(QDir::Files);
    EXPECT_EQ(left, (QStringList{"Stervan.mdb", "Default.mdb"}));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, InitLeftoverTest,
    ::testing::Values(Leftover{"WhileMakingTheStore", true, false, false, false},
                      Leftover{"BeforeTheDefaultCopy", true, true, false, false},
                      Leftover{"InTheDefaultCopy", true, true, false, true},
                      Leftover{"BeforeTheStoreTookItsName", true, true, true, false}),
    [](const ::testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "ToolFixture.h"
#include "store/BackupCopy.h"
#include "tests/support/ByteNames.h"
#include "tests/support/StartProcess.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stervan {
namespace {

struct ProcessRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built stervan-store as a process of its own, `input` on its
// standard input.
ProcessRun runExecutable(const QStringList& arguments, const QByteArray& input = {},
                         int timeoutMs = 60000) {
    QProcess process;
    const bool started =
        testing::startProcess(process, QStringLiteral(STERVAN_STORE_EXECUTABLE), arguments);
    process.write(input);
    process.closeWriteChannel();
    ProcessRun run;
    if (!started || !process.waitForFinished(timeoutMs) ||
        process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "stervan-store did not finish normally: "
                      << process.errorString().toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The tool's standard output is a text stream: on Windows each line ends in
// "\r\n" there.
QString asWritten(const QString& text) {
#ifdef Q_OS_WIN
    return QString(text).replace(u'\n', QStringLiteral("\r\n"));
#else
    return text;
#endif
}

class ExecutableTest : public ToolTest {};

TEST_F(ExecutableTest, VersionIsTheProjects) {
    const ProcessRun run = runExecutable({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, asWritten(QStringLiteral("stervan-store %1\n").arg(STERVAN_VERSION)));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// A slow producer on standard input keeps no other writer of the store
// waiting: the input is read to its end before the store is locked. Past the
// pipe's buffer, the tool has read the first lines when the last are written.
TEST_F(ExecutableTest, ImportCsvLocksTheStoreOnlyOnceItsInputHasEnded) {
    const QString store = path("Stervan.mdb");
    testing::buildStore(store, {{{1, "Cars"}}, {}});
    QByteArray lines = "group,name,path\n";
    for (int m = 0; lines.size() < (1 << 18); ++m)
        lines += "Cars,Model " + QByteArray::number(m) + ",/m.cat\n";
    QProcess process;
    ASSERT_TRUE(testing::startProcess(process, QStringLiteral(STERVAN_STORE_EXECUTABLE),
                                      {"import-csv", store, "-"}));
    process.write(lines);
    while (process.bytesToWrite() > 0 && process.state() == QProcess::Running) {
        ASSERT_TRUE(process.waitForBytesWritten(30000)) << process.errorString().toStdString();
    }
    // The producer is still writing: another writer is not kept waiting.
    QElapsedTimer waited;
    waited.start();
    const ToolRun other = runTool({"add-model", store, "Cars", "Meanwhile"});
    EXPECT_EQ(other.status, 0) << other.err.toStdString();
    EXPECT_LT(waited.elapsed(), 4000);
    process.write("Cars,Last,/l.cat\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const auto rows = testing::readModels(store);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name, Value("Meanwhile"));
    EXPECT_EQ(rows.back().name, Value("Last"));
}

TEST_F(ExecutableTest, ImportCsvReadsStandardInputAsWritten) {
    const QString store = path("Stervan.mdb");
    testing::buildStore(store, {{{1, "Cars"}}, {}});
    // CR LF inside a quoted field reaches the store as it is, on Windows too.
    ProcessRun run = runExecutable({"import-csv", store, "-"},
                                   "group,name,path\r\nCars,\"Two\r\nlines\",/t.cat\r\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("from standard input")) << run.out.toStdString();
    EXPECT_EQ(testing::readModels(store),
              (std::vector<testing::ModelRow>{{1, "Two\r\nlines", "/t.cat", 0}}));
    // The same name in other letter case: refused, told with the line.
    run = runExecutable({"import-csv", store, "-"}, "group,name,path\nCars,\"TWO\r\nLINES\",\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("standard input line 2: group 0 \"Cars\" holds a model named"))
        << run.err.toStdString();
}

TEST_F(ExecutableTest, HelpListsTheCommands) {
    const ProcessRun run = runExecutable({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* command : {"init", "list", "add-model", "import-csv", "check", "first-run"}) {
        EXPECT_TRUE(run.out.contains(QString::fromLatin1(command))) << command;
    }
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST_F(ExecutableTest, ExitStatusesOfAStoresLife) {
    // A name outside ASCII checks that the arguments reach the tool as spelled.
    const QString store = path(QStringLiteral("Stervan-\u00e5\u00e9.mdb"));
    const QString catalog = path("good.cat");
    QFile(catalog).open(QIODevice::WriteOnly);

    ProcessRun run = runExecutable({"init", store, "--groups", "Cars,Trucks"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(store));

    EXPECT_EQ(runExecutable({"add-model", store, "Trucks", "Rig", catalog}).status, 0);
    run = runExecutable({"check", store});
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out, asWritten("0 of 1 paths name no file\n"));

    EXPECT_EQ(runExecutable({"add-model", store, "0", "Gone", path("gone.cat")}).status, 0);
    run = runExecutable({"check", store});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("Gone")) << run.out.toStdString();

    run = runExecutable({"list", store, "--csv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, asWritten("group_position,group,model_position,model,path\n0,Cars,0,Gone," +
                                 path("gone.cat") + "\n1,Trucks,0,Rig," + catalog + "\n"));

    run = runExecutable({"init", store});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QFileInfo(store).fileName())) << run.err.toStdString();

    run = runExecutable({"first-run", store, "sideways"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("first-run --help")) << run.err.toStdString();
}

// The edits and the relink, each once through the real executable.
TEST_F(ExecutableTest, EditsAndARelinkOfAMovedCatalogFolder) {
    const QString store = path("app/Stervan.mdb");
    QDir().mkpath(path("app"));
    QDir().mkpath(path("cats"));
    QFile(path("cats/rig.cat")).open(QIODevice::WriteOnly);
    ASSERT_EQ(runExecutable({"init", store, "--groups", "Cars"}).status, 0);
    ASSERT_EQ(runExecutable({"add-group", store, "Trucks"}).status, 0);
    ASSERT_EQ(runExecutable({"rename-group", store, "Trucks", "Lorries"}).status, 0);
    ASSERT_EQ(runExecutable({"add-model", store, "Lorries", "Rig"}).status, 0);
    ASSERT_EQ(runExecutable({"add-model", store, "Cars", "Gone"}).status, 0);
    ASSERT_EQ(runExecutable({"remove-model", store, "Cars", "Gone"}).status, 0);
    ASSERT_EQ(runExecutable({"rename-model", store, "Lorries", "Rig", "Big Rig"}).status, 0);
    ProcessRun run = runExecutable({"set-path", store, "1", "Big Rig", "cats/rig.cat"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    ASSERT_TRUE(QDir().rename(path("cats"), path("catalogs")));
    run = runExecutable({"relink", store, "--search", path("catalogs")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("1 path(s)")) << run.out.toStdString();
    run = runExecutable({"relink", store, "--search", path("catalogs"), "--apply"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QString found = QDir::toNativeSeparators(path("catalogs/rig.cat"));
    EXPECT_EQ(testing::readModels(store),
              (std::vector<testing::ModelRow>{{1, "Big Rig", found, 1}}));
    EXPECT_EQ(testing::readGroups(store),
              (std::vector<testing::GroupRow>{{1, "Cars"}, {2, "Lorries"}}));
}

TEST_F(ExecutableTest, DiffAndRevertAgainstTheCopyOfAClose) {
    const QString app = path("app");
    const QString store = path("app/Stervan.mdb");
    QDir().mkpath(path("app/Default"));
    ASSERT_EQ(runExecutable({"init", store, "--groups", "Cars"}).status, 0);
    ASSERT_EQ(runExecutable({"add-model", store, "Cars", "Estate", "/e.cat"}).status, 0);
    store::backupCopy(store, path("app/Default/Default.mdb"));
    const QString moved = QDir::toNativeSeparators(path("x.cat"));
    ASSERT_EQ(runExecutable({"set-path", store, "Cars", "Estate", moved, "--no-check"}).status, 0);

    ProcessRun run = runExecutable({"diff", app, "--csv"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("changed,0,Cars,Estate,/e.cat," + moved)) << run.out.toStdString();
    run = runExecutable({"revert", app, "Cars", "Estate"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(runExecutable({"diff", app}).status, 0);
}

#ifndef Q_OS_WIN

// A suite folder whose name holds the byte 0xE9 (Windows-1252 "é"), which is
// not valid UTF-8: the tool takes the names in its arguments as those bytes.
// QProcess would pass them as U+FFFD, so a shell spells them from octal.
TEST_F(ExecutableTest, WorksOnAStoreInAFolderWhoseNameIsNotUtf8) {
    const testing::ForeignFolderGuard guard(testing::foreignFolderName(path(".")));
    ASSERT_TRUE(guard.made());
    const QByteArray& folder = guard.bytes();
    const int fd = ::open((folder + "/rig.cat").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QString spelled = QDir::cleanPath(path("caf")) + "\\351";
    const auto run = [&](const QString& words) {
        QProcess process;
        process.start(
            QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("f=\"$(printf '%1')\"; exec \"$0\" %2").arg(spelled, words),
             QStringLiteral(STERVAN_STORE_EXECUTABLE)});
        ProcessRun result;
        if (!process.waitForFinished(60000)) return result;
        result.status = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    };

    ProcessRun made = run(R"(init "$f/Stervan.mdb" --groups Cars)");
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    struct stat info;
    ASSERT_EQ(::stat((folder + "/Stervan.mdb").constData(), &info), 0) << "not made in the folder";
    ASSERT_EQ(run(R"(add-model "$f/Stervan.mdb" Cars Rig "$f/rig.cat")").status, 0);
    ASSERT_EQ(run(R"(add-model "$f/Stervan.mdb" Cars Gone "$f/gone.cat")").status, 0);

    const ProcessRun checked = run(R"(check "$f/Stervan.mdb")");
    EXPECT_EQ(checked.status, 1) << checked.err.toStdString();
    // The path found by its bytes; the missing one shown with "é" for the byte.
    EXPECT_TRUE(checked.out.endsWith("1 of 2 paths name no file\n")) << checked.out.toStdString();
    EXPECT_TRUE(checked.out.contains(QString::fromUtf16(u"caf\u00e9/gone.cat")))
        << checked.out.toStdString();
    EXPECT_FALSE(checked.out.contains("rig.cat")) << checked.out.toStdString();

    const ProcessRun listed = run(R"(list "$f/Stervan.mdb" --csv)");
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QString::fromUtf16(u"caf\u00e9/rig.cat")))
        << listed.out.toStdString();
}

#endif

#ifndef Q_OS_WIN
// A FIFO where the store should be: every command refuses it at once, before
// any open that waits for a writer (a real process, so that a wait shows as
// a command that never ends).
TEST_F(ExecutableTest, AFifoAsTheStoreIsRefusedByEveryCommandWithoutWaiting) {
    const QString fifo = path("Stervan.mdb");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QStringList& words :
         {QStringList{"add-model", fifo, "0", "M"},
          QStringList{"set-path", fifo, "0", "M", "/m.cat", "--no-check"},
          QStringList{"add-group", fifo, "G"}, QStringList{"first-run", fifo, "on"},
          QStringList{"list", fifo}, QStringList{"check", fifo}}) {
        const ProcessRun run = runExecutable(words, {}, 10000);
        EXPECT_EQ(run.status, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("not a regular file")) << run.err.toStdString();
    }
}
#endif

#ifndef Q_OS_WIN
// Started with its standard input closed, import-csv - says so.
TEST_F(ExecutableTest, AClosedStandardInputIsToldAsSuch) {
    const QString store = path("Stervan.mdb");
    testing::buildStore(store, {{{1, "Cars"}}, {}});
    QProcess shell;
    ASSERT_TRUE(testing::startProcess(shell, QStringLiteral("/bin/sh"),
                                      {"-c", QStringLiteral("exec \"$0\" import-csv \"$1\" - <&-"),
                                       QStringLiteral(STERVAN_STORE_EXECUTABLE), store}));
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 2);
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_TRUE(err.contains("cannot read standard input: it is closed")) << err.toStdString();
}
#endif

// An init killed at any moment leaves no store or a whole one with its
// default copy, and the next init either refuses (a whole store is there) or
// makes a whole one, with nothing left beside it. The moments are spread over
// the time one init takes, from a fixed seed.
TEST_F(ExecutableTest, AKilledInitLeavesNothingOrAWholeStore) {
#ifdef Q_OS_WIN
    // Under wine a tool killed while wine is still starting it leaves a
    // process behind that holds the test's output open: every check passed
    // and the test program never ended (three runs of three). The same kills
    // are made on Linux.
    GTEST_SKIP() << "killed starts leave a process behind under wine";
#endif
    ASSERT_TRUE(QDir().mkpath(path("timed")));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runExecutable({"init", path("timed/Stervan.mdb"), "--groups", "A"}).status, 0);
    const qint64 spanUs = qMax<qint64>(2000, timer.nsecsElapsed() / 1000);
    QRandomGenerator random(20270104);
    for (int round = 0; round < 12; ++round) {
        const QString folder = path(QStringLiteral("k%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + "/Stervan.mdb";
        QProcess process;
        ASSERT_TRUE(testing::startProcess(process, QStringLiteral(STERVAN_STORE_EXECUTABLE),
                                          {"init", file, "--groups", "Cars,Trucks"}));
        QThread::usleep(quint64(random.bounded(spanUs)));
        process.kill();
        process.waitForFinished();
        if (QFileInfo::exists(file)) {
            EXPECT_EQ(testing::readGroups(file).size(), 2u) << round;
            EXPECT_EQ(testing::readGroups(folder + "/Default/Default.mdb").size(), 2u) << round;
        }
        const ProcessRun again = runExecutable({"init", file, "--groups", "Cars,Trucks"});
        EXPECT_TRUE(again.status == 0 || again.err.contains("already exists"))
            << round << again.err.toStdString();
        EXPECT_EQ(testing::readGroups(file).size(), 2u) << round;
        EXPECT_EQ(testing::readGroups(folder + "/Default/Default.mdb").size(), 2u) << round;
        QStringList left = QDir(folder).entryList(QDir::Files);
        left << QDir(folder + "/Default").entryList(QDir::Files);
        EXPECT_EQ(left, (QStringList{"Stervan.mdb", "Default.mdb"})) << round;
    }
}

}  // namespace
}  // namespace stervan

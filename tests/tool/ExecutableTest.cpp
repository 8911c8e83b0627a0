#include <QFileInfo>
#include <QProcess>

#include "ToolFixture.h"

namespace stervan {
namespace {

struct ProcessRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built stervan-store as a process of its own.
ProcessRun runExecutable(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(STERVAN_STORE_EXECUTABLE), arguments);
    ProcessRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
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

}  // namespace
}  // namespace stervan

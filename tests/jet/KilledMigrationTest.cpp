// A migration killed at each of its file operations in turn (a real process,
// held at the operation and killed there), then killed again at each step of
// the run that finishes it, and killed while it undoes a failure: the next
// run always ends with both stores
// converted, value for value, both originals kept byte for byte, and nothing
// else left beside them. The new stores keep the owner, group and mode of
// the files they replace.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include "tests/support/StartProcess.h"

#include "tests/jet/JetTestFiles.h"
#include "tests/support/StoreFixture.h"

#include "platform/WindowsApi.h"

#ifdef Q_OS_WIN
#include <QDir>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stervan::testing {
namespace {

#ifdef Q_OS_WIN
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

DWORD attributesOf(const QString& name) {
    const QString native = QDir::toNativeSeparators(name);
    return GetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()));
}

bool setAttributes(const QString& name, DWORD attributes) {
    const QString native = QDir::toNativeSeparators(name);
    return SetFileAttributesW(reinterpret_cast<LPCWSTR>(native.utf16()), attributes) != 0;
}
#endif

// What a helper run did: held at a step (and killed there), or ended.
struct HelperRun {
    bool held = false;
    QString step;
};

// Runs the migration in the helper, held before its `holdAt`th file
// operation and killed there; with `failAt`, that operation fails.
HelperRun runKilledAt(const QString& app, int holdAt, int failAt = 0);

// A run of the helper held at the step `holdBefore` starts with, and left
// there: it is killed when `helper` goes.
bool holdAt(QProcess& helper, const QString& app, const QString& holdBefore) {
    if (!testing::startProcess(helper, QStringLiteral(STERVAN_MIGRATE_HELPER), {app, holdBefore}))
        return false;
    QByteArray line;
    while (!line.contains('\n') && helper.waitForReadyRead(60000))
        line += helper.readAllStandardOutput();
    return line.startsWith("held ");
}

// The real tool's migrate on `app`: its exit status and what it said.
int migrateWithTool(const QString& app, QString* said) {
    QProcess tool;
    if (!testing::startProcess(tool, QStringLiteral(STERVAN_STORE_EXECUTABLE),
                               {QStringLiteral("migrate"), app}) ||
        !tool.waitForFinished(60000))
        return -1;
    *said = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitCode();
}

// The helper on `app`, held (and killed) at its step `holdAt`, or run to its
// end. A helper that ended having written nothing at all on either stream
// never ran its first line (under wine a started child now and then dies so,
// before its main): it is started again, at most three times in all, and says
// so; one that never speaks still fails the test.
HelperRun runKilledAt(const QString& app, int holdAt, int failAt) {
    QStringList args = {app, QString::number(holdAt)};
    if (failAt > 0) args << QString::number(failAt);
    for (int attempt = 1;; ++attempt) {
        QProcess helper;
        const bool started =
            testing::startProcess(helper, QStringLiteral(STERVAN_MIGRATE_HELPER), args);
        EXPECT_TRUE(started) << helper.errorString().toStdString();
        QByteArray line;
        while (!line.contains('\n') && helper.waitForReadyRead(60000))
            line += helper.readAllStandardOutput();
        HelperRun run;
        if (line.startsWith("held ")) {
            run.held = true;
            run.step = QString::fromUtf8(line.mid(line.indexOf(':') + 2)).trimmed();
            helper.kill();
        }
        helper.waitForFinished(60000);
        line += helper.readAllStandardOutput();
        const QByteArray errors = helper.readAllStandardError();
        if (started && line.isEmpty() && errors.isEmpty() && attempt < 3) {
            std::fprintf(stderr,
                         "the migration helper ended with no output (exit status %d); "
                         "started once more\n",
                         helper.exitCode());
            continue;
        }
        EXPECT_TRUE(run.held || line.startsWith(failAt > 0 ? "done 2" : "done 0"))
            << "output: \"" << line.toStdString() << "\", errors: \"" << errors.toStdString()
            << "\", exit status " << helper.exitCode();
        return run;
    }
}

class KilledMigration : public ::testing::Test {
protected:
    void SetUp() override {
        // What an undisturbed migration makes of them.
        const QString reference = layOut("reference");
        EXPECT_FALSE(runKilledAt(reference, 1000).held);
        storeRows = readModels(reference + "/Stervan.mdb");
        defaultRows = readModels(reference + "/Default/Default.mdb");
        storeFlags = readFlags(reference + "/Stervan.mdb");
        ASSERT_EQ(storeRows.size(), 30u);
        ASSERT_EQ(defaultRows.size(), 40u);
    }

    // A fresh suite of the two Jet files, in a folder whose name is not
    // Latin, owned (where the test may give them away) by another user, with
    // modes other than a new file's (on Windows: read-only, and hidden).
    QString layOut(const QString& name) {
        const QString app = dir.filePath(QStringLiteral("Москва 東京 ") + name);
        QDir(app).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(app + "/Default"));
        EXPECT_TRUE(QFile::copy(jetStoreFixture(), app + "/Stervan.mdb"));
        EXPECT_TRUE(QFile::copy(jetDefaultCopyFixture(), app + "/Default/Default.mdb"));
#ifdef Q_OS_WIN
        const std::pair<const char*, DWORD> attributes[] = {
            {"/Stervan.mdb", FILE_ATTRIBUTE_READONLY},
            { "/Default/Default.mdb",
              FILE_ATTRIBUTE_HIDDEN }};
        for (const auto& [file, attribute] : attributes) {
            EXPECT_TRUE(setAttributes(app + file, attribute));
        }
#else
        const std::pair<const char*, mode_t> modes[] = {{"/Stervan.mdb", 0664},
                                                        {"/Default/Default.mdb", 0640}};
        for (const auto& [file, mode] : modes) {
            const QByteArray name = QFile::encodeName(app + file);
            if (::geteuid() == 0) {
                EXPECT_EQ(::chown(name.constData(), 4321, 4322), 0);
            }
            EXPECT_EQ(::chmod(name.constData(), mode), 0);
        }
#endif
        return app;
    }

    // The suite as a finished migration leaves it.
    void expectConverted(const QString& app, const QString& what) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(listing(app), QStringList({"Default/Default.mdb", "Default/Default.mdb.jet",
                                             "Stervan.mdb", "Stervan.mdb.jet"}));
        EXPECT_EQ(readModels(app + "/Stervan.mdb"), storeRows);
        EXPECT_EQ(readFlags(app + "/Stervan.mdb"), storeFlags);
        EXPECT_EQ(readModels(app + "/Default/Default.mdb"), defaultRows);
        EXPECT_EQ(fileBytes(app + "/Stervan.mdb.jet"), fileBytes(jetStoreFixture()));
        EXPECT_EQ(fileBytes(app + "/Default/Default.mdb.jet"), fileBytes(jetDefaultCopyFixture()));
#ifdef Q_OS_WIN
        for (const char* file : {"/Stervan.mdb", "/Default/Default.mdb"}) {
            const DWORD kept = attributesOf(app + file + ".jet") & kKeptAttributes;
            EXPECT_NE(kept, 0u) << file;
            EXPECT_EQ(attributesOf(app + file) & kKeptAttributes, kept) << file;
        }
#else
        for (const char* file : {"/Stervan.mdb", "/Default/Default.mdb"}) {
            struct stat now, kept;
            ASSERT_EQ(::stat(QFile::encodeName(app + file).constData(), &now), 0);
            ASSERT_EQ(::stat(QFile::encodeName(app + file + ".jet").constData(), &kept), 0);
            EXPECT_EQ(now.st_mode, kept.st_mode) << file;
            EXPECT_EQ(now.st_uid, kept.st_uid) << file;
            EXPECT_EQ(now.st_gid, kept.st_gid) << file;
        }
#endif
    }

    // Every file of the suite, relative to its application folder.
    static QStringList listing(const QString& app) {
        QStringList out;
        for (const QString& sub : {QString(), QStringLiteral("Default/")}) {
            for (const QString& name :
                 QDir(app + "/" + sub).entryList(QDir::Files | QDir::Hidden)) {
                out << sub + name;
            }
        }
        out.sort();
        return out;
    }

    QTemporaryDir dir;
    std::vector<ModelRow> storeRows, defaultRows;
    std::vector<Value> storeFlags;
};

TEST_F(KilledMigration, TheNextRunFinishesItWhereverTheKillsLanded) {
    QStringList steps;
    QStringList leftOver;  // every name a killed run left beside the stores
    for (int n = 1;; ++n) {
        const QString app = layOut("suite");
        const HelperRun first = runKilledAt(app, n);
        if (!first.held) break;
        steps << first.step;
        leftOver << listing(app);
        // The run that finishes it, killed in turn at each of its own steps.
        for (int m = 1;; ++m) {
            const QString again = layOut("again");
            ASSERT_TRUE(runKilledAt(again, n).held);
            const HelperRun second = runKilledAt(again, m);
            if (!second.held) {
                expectConverted(
                    again,
                    QStringLiteral("killed at \"%1\", finished undisturbed").arg(first.step));
                break;
            }
            const HelperRun last = runKilledAt(again, 1000);
            EXPECT_FALSE(last.held);
            expectConverted(
                again,
                QStringLiteral("killed at \"%1\", then at \"%2\"").arg(first.step, second.step));
            if (HasFailure()) return;
        }
    }
    // A failure while the default copy is kept (the store has its new file
    // by then) is undone: killed at each step of the undoing, the next run
    // puts the originals back and converts afresh.
    const auto keepDefault = std::find_if(steps.begin(), steps.end(), [](const QString& step) {
        return step.startsWith("keep ") && step.contains("Default.mdb");
    });
    ASSERT_NE(keepDefault, steps.end());
    const int failAt = int(keepDefault - steps.begin()) + 1;
    QStringList undoSteps;
    for (int n = failAt + 1;; ++n) {
        const QString app = layOut("failed");
        const HelperRun failed = runKilledAt(app, n, failAt);
        if (!failed.held) break;
        undoSteps << failed.step;
        EXPECT_FALSE(runKilledAt(app, 1000).held);
        expectConverted(app, QStringLiteral("failed, then killed at \"%1\"").arg(failed.step));
        if (HasFailure()) return;
    }
    EXPECT_GE(undoSteps.filter("mark ").size(), 1) << undoSteps.join('\n').toStdString();
    EXPECT_GE(undoSteps.filter(" back as ").size(), 1) << undoSteps.join('\n').toStdString();

    // Every kind of operation was a place of a kill.
    for (const char* kind : {"write the marker", "make ", "commit the rows", "give ", "mark ",
                             "keep ", "put ", "remove the marker"}) {
        EXPECT_TRUE(steps.filter(QLatin1String(kind)).size() > 0) << kind << "\n"
                                                                  << steps.join('\n').toStdString();
    }
    // And what the killed runs left was there to be removed.
    leftOver.removeDuplicates();
    for (const char* name : {"Stervan.mdb.migrating", "Stervan.mdb.converting",
                             "Stervan.mdb.converting-journal", "Default/Default.mdb.converting"}) {
        EXPECT_TRUE(leftOver.contains(QLatin1String(name))) << name;
    }
}

// A second migration of the suite while one is under way (held while it
// writes the new stores, or while it swaps) refuses and changes nothing; the
// first, killed, is then finished by the next run.
TEST_F(KilledMigration, ASecondRunWhileOneIsUnderWayRefuses) {
    for (const char* step : {"make ", "keep "}) {
        SCOPED_TRACE(step);
        const QString app = layOut("busy");
        QProcess first;
        ASSERT_TRUE(holdAt(first, app, QLatin1String(step)));
        const QStringList before = listing(app);
        QString said;
        EXPECT_EQ(migrateWithTool(app, &said), 2) << said.toStdString();
        EXPECT_TRUE(said.contains("another stervan-store migrate is converting this suite"))
            << said.toStdString();
        EXPECT_EQ(listing(app), before);
        first.kill();
        first.waitForFinished(60000);
        EXPECT_EQ(migrateWithTool(app, &said), 0) << said.toStdString();
        expectConverted(app, QLatin1String(step));
    }
}

}  // namespace
}  // namespace stervan::testing

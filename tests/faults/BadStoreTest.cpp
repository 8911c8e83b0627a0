// Bad stores, one table of cases: a store that is missing (or a folder, a pipe,
// a dangling link), is no database, is damaged, lacks a table or a field, is
// locked by another program or is write-protected. Each is told to the user
// clearly (the missing store's message, or the run-time error report with a
// reason) and ends the program, except a save the user can mend (the store
// locked against writing, or write-protected), which is told in a box with
// the window kept; none changes a file of the suite: not the store, not the
// default copy. The window runs in-process on the scripted platform;
// the cases that fail at the start also run the real program as a process, in
// an X display of their own, to see its box, its standard error and its exit
// status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdio>

#include "ChildProcess.h"
#include "FaultFixture.h"
#include "FaultWindow.h"
#include "tests/support/ShortLockWait.h"

namespace stervan::testing {
namespace {

// The steps of one session, in order; a bad store shows at one of them.
enum class Step { Start, ChooseGroup, ChooseModel, Save, None };

const char* stepName(Step step) {
    switch (step) {
        case Step::Start:
            return "the start";
        case Step::ChooseGroup:
            return "choosing the group";
        case Step::ChooseModel:
            return "choosing the model";
        case Step::Save:
            return "the save";
        case Step::None:
            break;
    }
    return "no step";
}

// The files and the process a case arranges.
struct Layout {
    const TempSuite& suite;
    LockHolder& lock;
};

struct BadStoreCase {
    const char* name;
    void (*make)(Layout&);
    Step failsAt;
    // Empty: the missing store's message. Otherwise words of the reason the
    // run-time error report must give.
    const char* reason;
    // A first run clears the store's flag before the import fails: then the
    // store's rows stay as they were, but not its bytes.
    bool flagCleared = false;
    // The start asks first whether to try again (answered No).
    bool asksToTryAgain = false;
};

void PrintTo(const BadStoreCase& c, std::ostream* os) { *os << c.name; }

StoreSpec goodContents(int flag = 0) {
    StoreSpec spec;
    spec.groups = {{Value(1), Value("One")}, {Value(2), Value("Two")}};
    spec.models = {{Value(1), Value("a"), Value("a.cat"), Value(0)},
                   {Value(2), Value("b"), Value("b.cat"), Value(1)}};
    spec.flags = {Value(flag)};
    return spec;
}

void goodStore(Layout& l) { buildStore(l.suite.storeFile(), goodContents()); }
void freshStore(Layout& l) { buildStore(l.suite.storeFile(), goodContents(-1)); }

void writeStore(Layout& l, const QByteArray& bytes) {
    ASSERT_TRUE(writeFile(l.suite.storeFile(), bytes));
}

void truncatedStore(Layout& l, qsizetype bytes) {
    buildTruncated(l.suite.storeFile(), goodContents(), bytes);
}

void alteredStore(Layout& l, const char* sql, int flag = 0) {
    buildAltered(l.suite.storeFile(), goodContents(flag), QString::fromLatin1(sql));
}

void lockedStore(Layout& l, const char* mode) {
    goodStore(l);
    ASSERT_EQ(l.lock.take(l.suite.storeFile(), QString::fromLatin1(mode)), QString());
}

const BadStoreCase kCases[] = {
    {"Missing", [](Layout&) {}, Step::Start, ""},
    {"Folder", [](Layout& l) { ASSERT_TRUE(QDir().mkpath(l.suite.storeFile())); }, Step::Start, ""},
    {"Pipe",
     [](Layout& l) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(l.suite.storeFile()).constData(), 0644), 0);
     },
     Step::Start, ""},
    {"DanglingLink",
     [](Layout& l) { ASSERT_TRUE(QFile::link(QStringLiteral("gone.mdb"), l.suite.storeFile())); },
     Step::Start, ""},
    {"ZeroLength", [](Layout& l) { writeStore(l, {}); }, Step::Start, "empty"},
    {"TextFile",
     [](Layout& l) { writeStore(l, QByteArray("group,name,path\nOne,a,a.cat\n").repeated(200)); },
     Step::Start, "not a database"},
    {"TruncatedInItsHeader", [](Layout& l) { truncatedStore(l, 60); }, Step::Start,
     "not a database"},
    {"TruncatedAfterTheFirstPage", [](Layout& l) { truncatedStore(l, 4096); }, Step::Start,
     "damaged"},
    {"JetDatabase", [](Layout& l) { writeStore(l, jetDatabaseStart()); }, Step::Start,
     "a Jet database"},
    {"NoCategory", [](Layout& l) { alteredStore(l, "DROP TABLE Category"); }, Step::Start,
     "Category"},
    {"NoTrace", [](Layout& l) { alteredStore(l, "DROP TABLE trace"); }, Step::Start, "trace"},
    {"NoName",
     [](Layout& l) {
         alteredStore(l, "DROP INDEX StervanDistrictName; ALTER TABLE Stervan DROP COLUMN Name");
     },
     Step::ChooseGroup, "name"},
    {"NoDistrict",
     [](Layout& l) {
         alteredStore(l,
                      "DROP INDEX StervanDistrictName; ALTER TABLE Stervan DROP COLUMN District");
     },
     Step::ChooseGroup, "district"},
    {"NoPath", [](Layout& l) { alteredStore(l, "ALTER TABLE Stervan DROP COLUMN Path"); },
     Step::ChooseModel, "Path"},
    // Index is read by the first-run import only.
    {"NoIndexOnAFirstRun",
     [](Layout& l) { alteredStore(l, "ALTER TABLE Stervan DROP COLUMN \"Index\"", -1); },
     Step::Start, "Index", true},
    {"LockedAgainstReading", [](Layout& l) { lockedStore(l, "exclusive"); }, Step::Start,
     "the file is locked by another program", false, true},
    {"LockedAgainstWriting", [](Layout& l) { lockedStore(l, "reserved"); }, Step::Save,
     "the file is locked by another program"},
    {"ReadOnlyFile",
     [](Layout& l) {
         goodStore(l);
         ASSERT_TRUE(QFile::setPermissions(l.suite.storeFile(), kReadOnlyFile));
     },
     Step::Save, "write-protected"},
    {"ReadOnlyFileOnAFirstRun",
     [](Layout& l) {
         freshStore(l);
         ASSERT_TRUE(QFile::setPermissions(l.suite.storeFile(), kReadOnlyFile));
     },
     Step::Start, "write-protected"},
    {"ReadOnlyApplicationFolder",
     [](Layout& l) {
         goodStore(l);
         ASSERT_TRUE(QFile::setPermissions(l.suite.appFolder(), kReadOnlyFolder));
     },
     Step::Save, "write-protected"},
};

class BadStoreTest : public ::testing::TestWithParam<BadStoreCase> {
protected:
    ~BadStoreTest() override {
        // The suite's folder must be removable again.
        QFile::setPermissions(suite.appFolder(), kReadOnlyFolder | QFile::WriteOwner);
    }

    // A locked store stays locked through the case: sat out in a short wait
    // (the real program's run waits its whole wait).
    ShortLockWait shortWait;
    TempSuite suite;
    LockHolder lock;
};

TEST_P(BadStoreTest, IsToldClearlyAndChangesNoFile) {
    const BadStoreCase& c = GetParam();
    ASSERT_TRUE(suite.isValid());
    // A default copy to keep, and a catalog file for the save.
    buildStore(suite.defaultCopyFile(), goodContents());
    const QString catalog = QDir(suite.root()).filePath(QStringLiteral("catalogs/new.cat"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(catalog).path()));
    ASSERT_TRUE(writeFile(catalog, "catalog"));
    Layout layout{suite, lock};
    c.make(layout);
    if (::testing::Test::HasFatalFailure()) return;
    auto before = treeDigests(suite.root());
    std::vector<ModelRow> modelsBefore;
    std::vector<GroupRow> groupsBefore;
    if (c.flagCleared) {
        modelsBefore = readModels(suite.storeFile());
        groupsBefore = readGroups(suite.storeFile());
    }

    FaultWindow window(suite.appFolder());
    Step failedAt = Step::None;
    if (!window.start()) {
        failedAt = Step::Start;
    } else if (!window.chooseGroup(0)) {
        failedAt = Step::ChooseGroup;
    } else if (!window.chooseModel(0)) {
        failedAt = Step::ChooseModel;
    } else if (!window.save(catalog)) {
        failedAt = Step::Save;
    }
    EXPECT_EQ(stepName(failedAt), std::string(stepName(c.failsAt)));

    const QString error = window.runTimeError();
    std::printf(
        "%s: %s\n", c.name,
        qPrintable(error.isEmpty() && !window.fake.messages.empty() ? window.fake.messages[0].prompt
                                                                    : error));
    if (*c.reason == '\0') {
        EXPECT_EQ(error, QString());
        ASSERT_EQ(window.fake.messages.size(), 1u);
        EXPECT_EQ(window.fake.messages[0],
                  (ShownMessage{QStringLiteral("Stervan.mdb is not found!"), vbOKOnly, {}}));
        EXPECT_EQ(window.fake.ends, std::vector<int>{1});
    } else if (c.failsAt == Step::Save) {
        // The user can mend it: a box, no run-time error, the edit kept.
        EXPECT_EQ(error, QString());
        ASSERT_EQ(window.fake.messages.size(), 1u);
        const QString told = window.fake.messages[0].prompt;
        EXPECT_EQ(unreadableBecause(told, suite.storeFile()), QString()) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << "the reason should say \"" << c.reason << "\": " << told.toStdString();
        EXPECT_TRUE(window.form->SaveCmd->isEnabled());
        EXPECT_TRUE(window.form->pathChangedValue());
        EXPECT_TRUE(window.fake.ends.empty());
    } else {
        EXPECT_EQ(unreadableBecause(error, suite.storeFile()), QString()) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << "the reason should say \"" << c.reason << "\": " << error.toStdString();
        // Nothing was told as a success (or as anything else) before the
        // report, but the question whether to try again.
        if (c.asksToTryAgain) {
            ASSERT_EQ(window.fake.messages.size(), 1u);
            EXPECT_EQ(window.fake.messages[0].style, vbYesNo);
            EXPECT_TRUE(window.fake.messages[0].prompt.endsWith(QLatin1String("Try again?")))
                << window.fake.messages[0].prompt.toStdString();
        } else {
            EXPECT_TRUE(window.fake.messages.empty());
        }
        EXPECT_TRUE(window.fake.ends.empty());
    }
    // The program ends here (or the user leaves it without the save): no
    // unload, no companion.
    window.form.reset();
    EXPECT_TRUE(window.fake.shells.empty());
    EXPECT_TRUE(lock.release());

    auto after = treeDigests(suite.root());
    bool rowsKept = true;
    if (c.flagCleared) {
        EXPECT_EQ(readFlags(suite.storeFile()), std::vector<Value>{Value(0)});
        rowsKept = readModels(suite.storeFile()) == modelsBefore &&
                   readGroups(suite.storeFile()) == groupsBefore;
        EXPECT_TRUE(rowsKept) << "the store's rows changed";
        const QString store = QStringLiteral("app/Stervan.mdb");
        before.remove(store);
        after.remove(store);
    }
    const QString changes = describeChanges(before, after);
    EXPECT_EQ(changes, QString());
    tally(QStringLiteral("bad store"), 1, changes.isEmpty() && rowsKept ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoreTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The same stores under the real program, as a process. ----

// An X display of its own for the process runs (a message box needs one to be
// answered), shared by the cases; empty text when there is none to be had.
class Display {
public:
    static QString name() {
        static Display display;
        return display.name_;
    }

private:
    Display() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) return;
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        // Xvfb picks a free display and writes its number. A display is taken
        // only once a client has reached it and seen this server's own screen
        // size: on a busy machine a server was seen to name a display nobody
        // could connect to, and one that lost the race for a display to a
        // server of another test named that other server's display, which went
        // away when that test ended (also a server of this same test run by
        // another build at the same time, of the same size until the size
        // named the process). Then another is started.
        // It listens on the abstract socket alone, which the kernel gives to
        // one server at a time and takes back when it ends: the socket file
        // of /tmp/.X11-unix was seen to go from under a server that had
        // passed the check (another server of that number, ending, removes
        // it), and the program then found no display. Nor does it reset when
        // the check's client leaves, so the program's connection never meets
        // a server between two lives.
        for (int attempt = 0; attempt < 5 && name_.isEmpty(); ++attempt) {
            if (server_.running()) server_.kill();
            if (!server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                      QStringLiteral("-screen"), QStringLiteral("0"),
                                      kScreen + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp"), QStringLiteral("-nolisten"),
                                      QStringLiteral("unix"), QStringLiteral("-noreset")})) {
                return;
            }
            const QString number = server_.readLine(20000).trimmed();
            if (number.isEmpty()) continue;
            const QString display = u':' + number;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 5000) {
                if (reachable(display)) {
                    name_ = display;
                    break;
                }
                ::usleep(50000);
            }
        }
    }

    // A screen size no other test's display uses, and no other process of
    // this test (of another build or another checkout, run at the same time),
    // so that reaching a display of that size proves it is this server's: an
    // odd width (other tests' screens are even), told apart by the process.
    static inline const QString kScreen =
        QStringLiteral("%1x773").arg(1031 + 2 * (::getpid() % 1000));

    // Whether a client can open the display and finds this server's screen.
    static bool reachable(const QString& display) {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        x.setProcessEnvironment(env);
        x.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        return x.waitForFinished(5000) && x.exitStatus() == QProcess::NormalExit &&
               x.exitCode() == 0 &&
               QString::fromLatin1(x.readAllStandardOutput()).simplified().replace(u' ', u'x') ==
                   kScreen;
    }

    // Asked to end, not killed: a killed server leaves its lock file behind,
    // and servers that start at the same moment in other tests could then
    // both take the stale display for their own.
    ~Display() {
        if (!server_.running()) return;
        ::kill(server_.pid(), SIGTERM);
        server_.wait(5000);
    }

    ChildProcess server_;
    QString name_;
};

// Runs xdotool on the display; its standard output.
QString xdotool(const QString& display, const QStringList& arguments) {
    QProcess x;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    x.setProcessEnvironment(env);
    x.start(QStringLiteral("xdotool"), arguments);
    if (!x.waitForFinished(10000)) {
        x.kill();
        x.waitForFinished();
    }
    return QString::fromLocal8Bit(x.readAllStandardOutput()).trimmed();
}

std::vector<BadStoreCase> startCases() {
    std::vector<BadStoreCase> cases;
    for (const BadStoreCase& c : kCases) {
        if (c.failsAt == Step::Start) cases.push_back(c);
    }
    return cases;
}

class BadStoreProcessTest : public BadStoreTest {};

TEST_P(BadStoreProcessTest, ShowsTheBoxThenEndsWithStatusOne) {
    const QString display = Display::name();
    if (display.isEmpty()) GTEST_SKIP() << "no Xvfb and xdotool here";
    const BadStoreCase& c = GetParam();
    ASSERT_TRUE(suite.isValid());
    // The program finds every file from its own folder.
    const QString program = QDir(suite.appFolder()).filePath(QStringLiteral("stervan"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(STERVAN_EXECUTABLE), program));
    buildStore(suite.defaultCopyFile(), goodContents());
    Layout layout{suite, lock};
    c.make(layout);
    if (::testing::Test::HasFatalFailure()) return;
    auto before = treeDigests(suite.root());

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    editor.setProcessEnvironment(env);
    editor.setWorkingDirectory(suite.root());
    editor.start(program, {});
    ASSERT_TRUE(editor.waitForStarted(10000)) << editor.errorString().toStdString();

    // The box titled "Stervan", answered with Enter; the window itself never
    // shows.
    QElapsedTimer timer;
    timer.start();
    int boxes = 0;
    bool windowShown = false;
    while (editor.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        const QString box =
            xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Stervan$")});
        windowShown =
            windowShown ||
            !xdotool(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Define Stervan$")})
                 .isEmpty();
        if (!box.isEmpty()) {
            // The question whether to try again is answered No (Esc).
            const QString key = c.asksToTryAgain && boxes == 0 ? QStringLiteral("Escape")
                                                               : QStringLiteral("Return");
            ++boxes;
            xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                              box.section(u'\n', 0, 0), QStringLiteral("key"), key});
        }
        editor.waitForFinished(300);
    }
    if (editor.state() != QProcess::NotRunning) {
        editor.kill();
        editor.waitForFinished();
        FAIL() << "the program did not end";
    }
    const QString said = QString::fromLocal8Bit(editor.readAllStandardError());
    std::printf("%s (process): %s\n", c.name, qPrintable(said.trimmed()));
    EXPECT_GE(boxes, c.asksToTryAgain ? 2 : 1) << "no box titled Stervan showed";
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(editor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(editor.exitCode(), 1);
    if (*c.reason != '\0') {
        EXPECT_TRUE(said.contains(QLatin1String("run-time error"))) << said.toStdString();
        EXPECT_EQ(unreadableBecause(said, suite.storeFile()), QString()) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << said.toStdString();
    }
    EXPECT_TRUE(lock.release());

    auto after = treeDigests(suite.root());
    if (c.flagCleared) {
        EXPECT_EQ(readFlags(suite.storeFile()), std::vector<Value>{Value(0)});
        const QString store = QStringLiteral("app/Stervan.mdb");
        before.remove(store);
        after.remove(store);
    }
    const QString changes = describeChanges(before, after);
    EXPECT_EQ(changes, QString());
    tally(QStringLiteral("bad store, the program run as a process"), 1, changes.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoreProcessTest, ::testing::ValuesIn(startCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stervan::testing

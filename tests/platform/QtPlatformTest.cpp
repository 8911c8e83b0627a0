// The real services on real Qt widgets (offscreen), real processes and real
// files. The report and End end the process, so they run in a child: this
// binary started again with --platform-child.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "tests/support/StartProcess.h"

#include "ModalAnswer.h"
#include "PlatformChild.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/NativePaths.h"
#include "platform/ProcessMemory.h"
#include "platform/QtPlatform.h"
#include "platform/SystemNames.h"
#include "tests/support/AllocationFault.h"
#include "tests/support/ByteNames.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace stervan {
namespace {

using stervan::testing::AllocationFault;
using stervan::testing::ModalAnswer;

// Calls the platform services and checks what a user or another process would see of them. A modal
// call blocks, so a test builds a ModalAnswer first; its timer fires inside the dialog's own event
// loop, records what is shown and presses a key, and the test checks the record once the call has
// returned. A started program is judged by the file it writes. For calls that must not return,
// runPlatformChild plays a scenario in a second process and expectEnded judges its output and exit
// status, so the texts printed there and those searched for here have to agree.
class QtPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(200, 100);
        owner_.show();
        platform_.setOwner(&owner_);
    }

    // Declared before platform_ and so destroyed after it: the pointer given to setOwner stays
    // valid as long as platform_ lives.
    QWidget owner_;
    QtPlatform platform_;
};

// --- Message boxes ---------------------------------------------------------

enum class Press { Enter, Escape, No };

struct MsgBoxCase {
    const char* name;
    int style;
    const char* title;
    Press press;
    int expectedAnswer;
    // Differs from `title` where that is empty: the box then carries the program's name.
    const char* expectedTitle;
    // In any order, since the test sorts both lists before it compares them.
    QList<QMessageBox::StandardButton> expectedButtons;
    QMessageBox::StandardButton expectedDefault;
};
void PrintTo(const MsgBoxCase& c, std::ostream* os) { *os << c.name; }

class QtPlatformMsgBox : public QtPlatformTest, public ::testing::WithParamInterface<MsgBoxCase> {};

TEST_P(QtPlatformMsgBox, ShowsTheBoxAndReturnsTheAnswer) {
    const MsgBoxCase& c = GetParam();
    const QString prompt = "The current path has been modified, would you like to save it?";

    // Compared only with null once MsgBox has returned, because the box may be gone by then.
    // Whatever the test wants to know of it is copied out inside the lambda.
    QMessageBox* seen = nullptr;
    QString title, text;
    // This value and the format below start as something no row expects, so a property that was
    // not read cannot pass for a right one.
    QMessageBox::Icon icon = QMessageBox::Information;
    Qt::TextFormat format = Qt::RichText;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;

    // Has to exist before MsgBox is called, which does not come back until the box is answered.
    ModalAnswer answer([&](QWidget* modal) {
        seen = qobject_cast<QMessageBox*>(modal);
        if (seen == nullptr) {
            // Closing the stranger lets MsgBox return. `seen` stays null, and the test fails on
            // that below instead of hanging.
            modal->close();
            return;
        }
        title = seen->windowTitle();
        text = seen->text();
        icon = seen->icon();
        format = seen->textFormat();
        // The order of buttons() can follow the platform's button layout, hence the sorting on the
        // next line.
        for (QAbstractButton* b : seen->buttons()) buttons << seen->standardButton(b);
        std::sort(buttons.begin(), buttons.end());
        if (seen->defaultButton()) defaultButton = seen->standardButton(seen->defaultButton());
        parent = seen->parentWidget();
        // Comes last, since the key or click ends the box and its properties must have been read
        // by then.
        switch (c.press) {
            case Press::Enter:
                // Sent to the box and not to a button, so it is the default button that answers.
                QTest::keyClick(seen, Qt::Key_Return);
                break;
            case Press::Escape:
                QTest::keyClick(seen, Qt::Key_Escape);
                break;
            case Press::No:
                // button() gives null for a button the box lacks, so Press::No belongs only in
                // rows whose style shows a No button.
                seen->button(QMessageBox::No)->click();
                break;
        }
    });
    const int result = platform_.MsgBox(prompt, c.style, c.title);

    // These two stop the test early: without a message box the recorded values mean nothing.
    ASSERT_TRUE(answer.appeared()) << "no modal box appeared";
    ASSERT_NE(seen, nullptr) << "the modal window was no message box";
    EXPECT_EQ(result, c.expectedAnswer);
    EXPECT_EQ(title, c.expectedTitle);
    EXPECT_EQ(text, prompt);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    // A copy, because the row is const and the sort works in place.
    QList<QMessageBox::StandardButton> expected = c.expectedButtons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(defaultButton, c.expectedDefault);
    EXPECT_EQ(parent, &owner_);
}

// Escape gives the answer that changes nothing: vbOK where OK is the only button, vbNo for a
// question, even though Yes is the default there. An empty title shows as "Stervan".
const MsgBoxCase kMsgBoxCases[] = {
    {"OkEnter", vbOKOnly, "", Press::Enter, vbOK, "Stervan", {QMessageBox::Ok}, QMessageBox::Ok},
    {"OkEscape", vbOKOnly, "", Press::Escape, vbOK, "Stervan", {QMessageBox::Ok}, QMessageBox::Ok},
    {"YesNoEnterIsYes",
     vbYesNo,
     "Confirmation",
     Press::Enter,
     vbYes,
     "Confirmation",
     {QMessageBox::Yes, QMessageBox::No},
     QMessageBox::Yes},
    {"YesNoClickNo",
     vbYesNo,
     "Confirmation",
     Press::No,
     vbNo,
     "Confirmation",
     {QMessageBox::Yes, QMessageBox::No},
     QMessageBox::Yes},
    {"YesNoEscapeIsNo",
     vbYesNo,
     "",
     Press::Escape,
     vbNo,
     "Stervan",
     {QMessageBox::Yes, QMessageBox::No},
     QMessageBox::Yes},
};

INSTANTIATE_TEST_SUITE_P(Styles, QtPlatformMsgBox, ::testing::ValuesIn(kMsgBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtPlatformTest, UnknownMessageBoxStyleFailsWithoutShowingABox) {
    // A guard: should a box appear after all, it is closed and appeared() turns true, so the test
    // fails instead of waiting for a user.
    ModalAnswer answer([](QWidget* modal) { modal->close(); });
    EXPECT_THROW(platform_.MsgBox("text", 1), Failure);
    EXPECT_FALSE(answer.appeared());
}

// --- The file-open dialog --------------------------------------------------

struct SeenDialog {
    bool isFileDialog = false;
    QString folder;
    QStringList nameFilters;
    QString title;
    QString nameField;
    // Tells a missing name field from an empty one, which would both leave nameField empty.
    bool hasNameField = false;
    QWidget* parent = nullptr;
};

// Records what the dialog shows, then types `typed` and presses Enter, or
// presses Esc when `typed` is null.
ModalAnswer answerOpenDialog(SeenDialog& seen, const char* typed) {
    // The object is built directly in the caller's variable. A QObject can be neither copied nor
    // moved, and the timers are connected to its address. `seen` is held by reference and must
    // outlive the answer.
    return ModalAnswer([&seen, typed](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        seen.isFileDialog = true;
        seen.folder = dialog->directory().absolutePath();
        seen.nameFilters = dialog->nameFilters();
        seen.title = dialog->windowTitle();
        seen.parent = dialog->parentWidget();
        // The name Qt's own file dialog gives its line edit. A dialog drawn by the system has no
        // such child, and hasNameField then stays false.
        auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
        seen.hasNameField = nameField != nullptr;
        // Read before the typing, so it shows what the dialog offered by itself.
        if (nameField) seen.nameField = nameField->text();
        if (typed != nullptr && nameField != nullptr) {
            QTest::keyClicks(nameField, typed);
            QTest::keyClick(nameField, Qt::Key_Return);
        } else {
            // Also reached when a name was to be typed but there is no field for it: the dialog
            // still ends, and the test fails on hasNameField.
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
}

class QtPlatformOpenDialog : public QtPlatformTest,
                             public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        // The base class shows the owner window and hands it to platform_, so it has to run first.
        QtPlatformTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        // Makes "present.cat" the one typed name that exists, so both an existing and a new name
        // are covered. The file is closed when `present` goes out of scope.
        QFile present(folder_.filePath("present.cat"));
        ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    }
    OpenDialogRequest catalogRequest() const {
        return {QDir::toNativeSeparators(folder_.path()), {"VORLAK Catlog Files (*.cat)"}, ""};
    }
    void expectCatalogDialog(const SeenDialog& seen) {
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(seen.isFileDialog) << "the modal window was no file dialog";
        // Qt reports folders with "/", as QTemporaryDir does, so this side is not converted
        // although the request was given in native form.
        EXPECT_EQ(seen.folder, folder_.path());
        EXPECT_EQ(seen.nameFilters, QStringList{"VORLAK Catlog Files (*.cat)"});
        EXPECT_EQ(seen.title, "Open") << "the dialog has a title of its own";
        ASSERT_TRUE(seen.hasNameField);
        EXPECT_EQ(seen.nameField, "");
        EXPECT_EQ(seen.parent, &owner_);
    }

    QTemporaryDir folder_;
};

// A typed name of a file that does not exist comes back as a full path in the
// folder shown, with no extension added.
TEST_P(QtPlatformOpenDialog, TypedNameComesBackAsFullPath) {
    SeenDialog seen;
    ModalAnswer answer = answerOpenDialog(seen, GetParam());
    const OpenDialogResult result = platform_.ShowOpenDialog(catalogRequest());

    ASSERT_TRUE(answer.appeared()) << "no modal dialog appeared";
    expectCatalogDialog(seen);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.fileName, QDir::toNativeSeparators(folder_.filePath(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Names, QtPlatformOpenDialog,
                         ::testing::Values("missing.cat", "noextension", "present.cat"),
                         [](const auto& info) {
                             // A test name may not hold a dot: "missing.cat" becomes
                             // "missing_cat".
                             return QString(info.param).replace('.', '_').toStdString();
                         });

TEST_F(QtPlatformTest, GivingUpTheOpenDialogIsNotAccepted) {
    QTemporaryDir folder;
    SeenDialog seen;
    // The null name makes the answer press Escape.
    ModalAnswer answer = answerOpenDialog(seen, nullptr);
    const OpenDialogResult result = platform_.ShowOpenDialog(
        {QDir::toNativeSeparators(folder.path()), {"VORLAK Catlog Files (*.cat)"}, ""});

    ASSERT_TRUE(answer.appeared()) << "no modal dialog appeared";
    EXPECT_TRUE(seen.isFileDialog);
    EXPECT_FALSE(result.accepted);
}

// --- Starting a program ----------------------------------------------------

class QtPlatformShell : public QtPlatformTest {
protected:
    void SetUp() override {
        QtPlatformTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        // Two folders, so that the place the program reports can only be the working folder it was
        // given and not the one it lies in.
        ASSERT_TRUE(QDir(dir_.path()).mkpath("app"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("work"));
    }

    // A program that writes how many arguments it got and where it runs (and on
    // Windows the show-window mode it got), into "started.txt" next to itself:
    // a shell script here, on Windows the stand-in companion built for it.
    QString writeProgram(const QString& name, QFile::Permissions permissions,
                         const char* content = kProgram) {
        const QString path = dir_.filePath("app/" + name);
#ifdef STERVAN_TEST_COMPANION
        // Compares the pointers, not the texts: equal when the caller left `content` at its
        // default. Other contents are written out as a file on Windows too. The copy keeps its own
        // permissions and ignores `permissions`.
        if (content == kProgram) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(STERVAN_TEST_COMPANION), path));
            return path;
        }
#endif
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Writes out the buffered text and gives up the write handle before anyone starts the
        // file; Linux can refuse to run a file that is still open for writing.
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    }

    // The output goes to a ".part" file that is then renamed, so whoever waits for "started.txt"
    // never reads half of it. `pwd -P` prints the folder with symbolic links resolved, and the
    // test has to compare it with a canonical path.
    static constexpr const char* kProgram =
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/started.txt\"\n"
        "{ echo \"$#\"; pwd -P; } > \"$out.part\"\n"
        "mv \"$out.part\" \"$out\"\n";

    // Looks every 10 ms, up to 1000 times, so for about ten seconds. The last check counts a file
    // that arrives during the final sleep.
    static bool waitForFile(const QString& path) {
        for (int i = 0; i < 1000 && !QFileInfo::exists(path); ++i) QThread::msleep(10);
        return QFileInfo::exists(path);
    }

    // Mode 0755. Read permission matters as much as execute permission, since the shell has to
    // open the script to run it.
    static constexpr QFile::Permissions kExecutable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QTemporaryDir dir_;
};

TEST_F(QtPlatformShell, StartsTheProgramWithoutArgumentsInTheWorkingFolder) {
    const QString program = writeProgram(executableName("grevask"), kExecutable);
    const QString work = dir_.filePath("work");
    platform_.Shell(program, work);

    const QString started = dir_.filePath("app/started.txt");
    ASSERT_TRUE(waitForFile(started)) << "the program did not run";
    QFile file(started);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "0\n/tmp/work\n" splits into "0", "/tmp/work" and an empty last part, so two lines of output
    // give three entries.
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "0") << "arguments were passed";
    // The temporary folder may lie behind a symbolic link, which the program has already resolved
    // in what it prints.
    EXPECT_EQ(lines[1], QDir::toNativeSeparators(QFileInfo(work).canonicalFilePath()));
    if constexpr (kNativeStyle == PathStyle::Windows) {
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[2], QString::number(kShowMinimized)) << "not started minimised";
    }
}

struct ShellFailure {
    const char* name;
    const char* program;  // below app/
    enum Kind {
        Missing,
        NotExecutable,
        NotAProgram,
        MissingInterpreter,
        Folder,
        NoWorkingFolder
    } kind;
    // Searched for anywhere in the message, so a row may give one word or a whole ending.
    const char* reason;  // part of the message; the system's own words are not checked
};
void PrintTo(const ShellFailure& c, std::ostream* os) { *os << c.name; }

class QtPlatformShellFailure : public QtPlatformShell,
                               public ::testing::WithParamInterface<ShellFailure> {};

TEST_P(QtPlatformShellFailure, FailsWithAMessageThatNamesTheProgram) {
    const ShellFailure& c = GetParam();
    const QString name = executableName(c.program);
    QString program = dir_.filePath("app/" + name);
    QString work = dir_.filePath("work");
    switch (c.kind) {
        case ShellFailure::Missing:
            break;
        case ShellFailure::NotExecutable:
            if constexpr (kNativeStyle == PathStyle::Windows) {
                // Skipping leaves the test here; nothing below runs for this row.
                GTEST_SKIP() << "Windows files have no execute permission";
            }
            // Mode 0604: readable, but without any execute bit.
            writeProgram(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            break;
        case ShellFailure::NotAProgram:
            // The execute permission is there, so only the content can make the start fail.
            writeProgram(name, kExecutable, "\x7f\x01 no program\n");
            break;
        case ShellFailure::MissingInterpreter:
            if constexpr (kNativeStyle == PathStyle::Windows) {
                GTEST_SKIP() << "Windows starts no script by its first line";
            }
            // The interpreter is followed by an argument, and the message has to name the path
            // alone, without "-e".
            writeProgram(name, kExecutable, "#!/nonexistent/sh -e\necho started\n");
            break;
        case ShellFailure::Folder:
            // A folder under the very name of the program.
            ASSERT_TRUE(QDir().mkpath(program));
            break;
        case ShellFailure::NoWorkingFolder:
            // The program itself is in order, and "gone" is never created, so the failure has to
            // come from the working folder.
            writeProgram(name, kExecutable);
            work = dir_.filePath("gone");
            break;
    }
    try {
        platform_.Shell(program, work);
        // Records the failure and leaves the test; it throws nothing that the handler below could
        // catch.
        FAIL() << "the start did not fail";
    } catch (const Failure& e) {
        const QString message = e.message();
        // The colon is part of the check: the full native path comes first, then the reason.
        EXPECT_TRUE(message.startsWith("Cannot start " + QDir::toNativeSeparators(program) + ": "))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(u'.')) << message.toStdString();
    }
    // Only the rows that write kProgram, NotExecutable and NoWorkingFolder, could leave this file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("app/started.txt")));
}

// NotAProgram stops at the bracket because the system's own words follow it. MissingInterpreter
// gives the whole reason, so nothing can stand between the program's path and it.
const ShellFailure kShellFailures[] = {
    {"Missing", "grevask", ShellFailure::Missing, "does not exist"},
    {"NotExecutable", "grevask", ShellFailure::NotExecutable, "not executable"},
    {"NotAProgram", "grevask", ShellFailure::NotAProgram,
     ": it is not a program the system can run ("},
    {"MissingInterpreter", "grevask", ShellFailure::MissingInterpreter,
     ": it is a script whose interpreter /nonexistent/sh, named on its first line, does not "
     "exist."},
    {"Folder", "grevask", ShellFailure::Folder, "folder"},
    {"NoWorkingFolder", "grevask", ShellFailure::NoWorkingFolder, "working folder"},
};

INSTANTIATE_TEST_SUITE_P(Programs, QtPlatformShellFailure, ::testing::ValuesIn(kShellFailures),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef Q_OS_WIN
// The program and its working folder in a folder whose name holds the byte
// 0xE9, which is not UTF-8: both are reached by their bytes.
TEST_F(QtPlatformShell, StartsAProgramInAFolderWhoseNameIsNotUtf8) {
    const testing::ForeignFolderGuard folder(testing::foreignFolderName(dir_.path()));
    ASSERT_TRUE(folder.made());
    const QByteArray work = folder.bytes() + "/work";
    const QByteArray program = folder.bytes() + "/grevask";
    // The folder and the program are made by system calls on the raw bytes, so the setup does not
    // depend on the name conversion that the test is about.
    ASSERT_EQ(::mkdir(work.constData(), 0755), 0);
    const int fd = ::open(program.constData(), O_WRONLY | O_CREAT, 0755);
    ASSERT_GE(fd, 0);
    // A short write counts as a failure too, or the shell would be handed a cut-off script.
    ASSERT_EQ(::write(fd, kProgram, std::strlen(kProgram)), ssize_t(std::strlen(kProgram)));
    ::close(fd);

    platform_.Shell(fromSystemName(program), fromSystemName(work));

    const QByteArray started = folder.bytes() + "/started.txt";
    // The same wait of about ten seconds as waitForFile, but asking the system by bytes.
    for (int i = 0; i < 1000 && ::access(started.constData(), F_OK) != 0; ++i) QThread::msleep(10);
    QFile file;
    QString reason;
    ASSERT_TRUE(openFile(file, fromSystemName(started), QIODevice::ReadOnly, &reason))
        << "the program did not run: " << reason.toStdString();
    // Kept as bytes, because decoding the folder's name as text could change the byte that is not
    // UTF-8.
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "0") << "arguments were passed";
    // With a null buffer realpath allocates the result, which is why it is freed below. The
    // comparison in between is an EXPECT, so a mismatch still reaches the free.
    char* real = ::realpath(work.constData(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(lines[1], QByteArray(real));
    std::free(real);
}
#endif

// --- Ending the process ----------------------------------------------------

struct ChildRun {
    bool finished = false;
    // The starting values describe a failed run, so a child that never started cannot look like
    // one that ended well.
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

ChildRun runChild(const char* scenario) {
    QProcess child;
    ChildRun run;
    // The wait, two minutes at most, happens only if the start succeeded.
    run.finished = testing::startProcess(child, QCoreApplication::applicationFilePath(),
                                         {"--platform-child", scenario}) &&
                   child.waitForFinished(120000);
    if (!run.finished) {
        // A child that hangs is stopped and waited for, so that its output so far can still be
        // read and no running process is left to the destructor of QProcess.
        child.kill();
        child.waitForFinished();
    }
    run.status = child.exitStatus();
    run.exitCode = child.exitCode();
    // The two streams differ in encoding: the child prints the box's texts in the local 8-bit
    // encoding, while the report on standard error is UTF-8.
    run.out = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.err = QString::fromUtf8(child.readAllStandardError());
    return run;
}

// Holds what every ending has in common, whatever the status: the output is flushed, the call does
// not come back, and neither window close handlers nor atexit handlers run.
void expectEnded(const ChildRun& run, int status) {
    ASSERT_TRUE(run.finished) << "the child did not end";
    // The exit code means something only after a normal exit, so a crash stops the checks here.
    ASSERT_EQ(run.status, QProcess::NormalExit) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, status) << run.err.toStdString();
    // The child writes this without a newline and without flushing. Standard output is a pipe
    // there, so the text sits in the buffer and arrives only if the ending call flushes it.
    EXPECT_TRUE(run.out.contains("pending output")) << "buffered output was lost";
    EXPECT_FALSE(run.out.contains("returned")) << "the call returned";
    EXPECT_FALSE(run.out.contains("close handler ran"));
    EXPECT_FALSE(run.out.contains("atexit handler ran"));
    EXPECT_FALSE(run.err.contains("Sanitizer")) << run.err.toStdString();
}

// A line of the child's standard output or error: those are text streams, so
// on Windows a line ends in "\r\n".
QString line(const char* text) {
    return QString::fromUtf8(text) + (kNativeStyle == PathStyle::Windows ? "\r\n" : "\n");
}

TEST(QtPlatformEnd, RunTimeErrorShowsTheBoxThenEndsWithStatusOne) {
    const ChildRun run = runChild("run-time-error");
    expectEnded(run, 1);
    EXPECT_TRUE(run.err.contains(line("Stervan: run-time error: the store is gone")))
        << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains(line("box title=[Stervan] text=[Run-time error: the store is "
                              "gone] owner=1 dismissed")))
        << run.out.toStdString();
}

// Memory has run out when the report is asked for (every allocation fails
// until the memory set aside at the start is handed back): the box still
// shows, the text goes to standard error, and the status is 1.
TEST(QtPlatformEnd, RunTimeErrorAfterMemoryRanOutShowsTheBoxAllTheSame) {
    const ChildRun run = runChild("run-time-error-out-of-memory");
    expectEnded(run, 1);
    EXPECT_TRUE(run.err.contains(line("Stervan: run-time error: Out of memory.")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(
        line("box title=[Stervan] text=[Run-time error: Out of memory.] owner=1 dismissed")))
        << run.out.toStdString();
}

// The text on standard error is UTF-8 whatever the system's code page: a
// file name in any script reads back as it was.
TEST(QtPlatformEnd, RunTimeErrorWithoutAnApplicationOnlyReports) {
    const ChildRun run = runChild("run-time-error-headless");
    expectEnded(run, 1);
    EXPECT_TRUE(run.err.contains(
        line("Stervan: run-time error: no display for Z\u00fcrich-\u0413\u0440\u0443\u0437 "
             "\u5361\u8f66.mdb")))
        << run.err.toStdString();
}

TEST(QtPlatformEnd, EndStopsAtOnceWithTheStatus) {
    const ChildRun run = runChild("end");
    // The 3 is the argument the child's scenario passes to End. It differs from the 1 of the error
    // report and the 2 of an unknown scenario.
    expectEnded(run, 3);
}

// A window whose close handler leaves a mark: ending the process must not run it.
class MarkingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        // expectEnded looks for these very words, as it does for those of markAtExit.
        std::fputs("close handler ran\n", stdout);
        QWidget::closeEvent(event);
    }
};

void markAtExit() { std::fputs("atexit handler ran\n", stdout); }

}  // namespace

// Stands outside the unnamed namespace because PlatformChild.h declares it for other source files.
// A return from here already means that the scenario failed: 0 after a service that came back, 2
// for an unknown name.
int testing::runPlatformChild(int argc, char** argv, const char* name) {
    // Registered before any scenario runs, so an ending through exit() would leave its mark in
    // each of them.
    std::atexit(markAtExit);
    // Handled before the QApplication is made, since this scenario is about reporting without one.
    // No widget may be created in this branch.
    if (std::strcmp(name, "run-time-error-headless") == 0) {
        QtPlatform platform;
        std::fputs("pending output", stdout);
        platform.RunTimeError(QStringLiteral(
            u"no display for Z\u00fcrich-\u0413\u0440\u0443\u0437 \u5361\u8f66.mdb"));
        std::fputs("RunTimeError returned\n", stdout);
        return 0;
    }

    QApplication app(argc, argv);
    MarkingWindow window;
    // A shown window can receive a close event, so an ending that closes the open windows would be
    // noticed.
    window.show();
    QtPlatform platform;
    platform.setOwner(&window);

    const bool outOfMemory = std::strcmp(name, "run-time-error-out-of-memory") == 0;
    if (std::strcmp(name, "run-time-error") == 0 || outOfMemory) {
        // Built before RunTimeError, whose box blocks, and before allocations begin to fail, since
        // building it needs memory itself.
        ModalAnswer answer([&window](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                std::fputs("modal window is no message box\n", stdout);
                modal->close();
                return;
            }
            // Prints half a line while the box is open; the outcome after the key press completes
            // it. "owner=1" means that the box's parent is the window given to setOwner.
            std::printf("box title=[%s] text=[%s] owner=%d",
                        box->windowTitle().toLocal8Bit().constData(),
                        box->text().toLocal8Bit().constData(), box->parentWidget() == &window);
            QTest::keyClick(box, Qt::Key_Return);
            // The key handler hides the box, but it is still there to be asked, because the lambda
            // runs inside the box's own event loop.
            std::fputs(box->isVisible() ? " still shown\n" : " dismissed\n", stdout);
        });
        std::fputs("pending output", stdout);
        if (outOfMemory) {
            // The order matters: the memory has to be set aside while allocation still works, as
            // the next line makes it fail.
            setMemoryAsideForReport();
            AllocationFault::failFrom(1);
            // The message is fetched with allocations already failing, so outOfMemoryMessage has
            // to manage without new memory.
            platform.RunTimeError(outOfMemoryMessage());
        } else {
            platform.RunTimeError("the store is gone");
        }
        std::fputs("RunTimeError returned\n", stdout);
        return 0;
    }
    if (std::strcmp(name, "end") == 0) {
        std::fputs("pending output", stdout);
        // Called with the window still open and the output still buffered, so that both of
        // expectEnded's rules are put to the test.
        platform.End(3);
        std::fputs("End returned\n", stdout);
        return 0;
    }
    std::fprintf(stderr, "unknown child scenario %s\n", name);
    // No test expects this status, so a misspelt scenario fails, and standard error names it.
    return 2;
}

}  // namespace stervan

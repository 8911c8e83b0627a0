#include "platform/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Failure.h"
#include "platform/FileLookup.h"
#include "platform/FileSystem.h"
#include "platform/NativePaths.h"
#include "platform/ProcessMemory.h"
#include "platform/Processes.h"
#include "platform/ReportWatch.h"
#include "platform/SystemNames.h"

#include "platform/WindowsApi.h"

#if defined(__SANITIZE_ADDRESS__)
#define STERVAN_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define STERVAN_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef STERVAN_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

namespace stervan {

namespace {

const QString kAppTitle = QStringLiteral("Stervan");

// Ends the process now. std::exit would run atexit handlers and static
// destructors while the application object and the window still live on
// main's stack (Qt does not survive that reliably), and the window's close
// handler must not run at all; std::_Exit runs nothing. Buffered output is
// flushed first. In a sanitizer build the leak check, which only runs at a
// normal exit, is run here, so an early end still reports our leaks.
// (Coverage data of a run that ends here is not written.)
[[noreturn]] void endProcessNow(int status) {
    std::fflush(nullptr);
#ifdef STERVAN_LEAK_CHECK_AT_END
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

bool hasGuiApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

QString QtPlatform::AppPath() const {
    // Qt reports the folder without a trailing separator except at a root, as
    // folderOf does; Qt's answer is empty for a folder whose name is not
    // valid UTF-8, the system's own is not.
    const QString program = runningProgramFile();
    if (!program.isEmpty()) return QDir::toNativeSeparators(folderOf(program));
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString QtPlatform::Dir(const QString& pathName, int attributes) const {
    return findFirstFile(pathName, attributes);
}

int QtPlatform::MsgBox(const QString& prompt, int style, const QString& title) {
    if (style != vbOKOnly && style != vbYesNo) {
        throw Failure(QStringLiteral("Unknown message-box style %1.").arg(style));
    }
    QMessageBox box(owner());
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    box.setWindowModality(Qt::ApplicationModal);

    if (style == vbYesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        // Esc and the close box give No: leaving the question is no consent.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? vbYes : vbNo;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return vbOK;
}

void QtPlatform::RunTimeError(const QString& message) {
    // The report may follow a lack of memory: what was set aside for it is
    // handed back first, and what it still cannot make ends the program
    // all the same.
    handBackMemoryForReport();
    try {
        // UTF-8, as the tool writes to a file or a pipe, whatever the code page.
        std::fprintf(stderr, "Stervan: run-time error: %s\n", message.toUtf8().constData());
    } catch (const std::bad_alloc&) {
        std::fputs("Stervan: run-time error: Out of memory.\n", stderr);
    }
    std::fflush(stderr);
    if (!hasGuiApplication()) endProcessNow(1);
    // A box that cannot be shown (its painting stuck for want of memory) ends
    // the program all the same.
    watchReport();
    try {
        QMessageBox box(owner());
        box.setIcon(QMessageBox::Critical);
        box.setTextFormat(Qt::PlainText);
        box.setWindowTitle(kAppTitle);
        box.setText(QStringLiteral("Run-time error: %1").arg(message));
        box.setInformativeText(QStringLiteral("The program ends now."));
        box.setWindowModality(Qt::ApplicationModal);
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
    } catch (const std::bad_alloc&) {
    }
    endProcessNow(1);
}

void QtPlatform::End(int status) { endProcessNow(status); }

namespace {

// The interpreter a POSIX script names on its first line ("#!/bin/sh -e"
// names /bin/sh); empty for any other file, and on Windows, which starts no
// file that way.
QString scriptInterpreter(const QString& program) {
    if constexpr (kNativeStyle == PathStyle::Windows) return {};
    QFile file;
    if (!openFile(file, program, QIODevice::ReadOnly, nullptr)) return {};
    const QByteArray line = file.readLine(4096);
    if (!line.startsWith("#!")) return {};
    const QByteArray named = line.mid(2).trimmed();
    qsizetype end = 0;
    while (end < named.size() && named[end] != ' ' && named[end] != '\t') ++end;
    return fromSystemName(named.left(end));
}

}  // namespace

void QtPlatform::Shell(const QString& program, const QString& workingFolder) {
    const auto fail = [&program](const QString& reason) {
        throw Failure(QStringLiteral("Cannot start %1: %2").arg(shownName(program), reason));
    };

    // Checked here first so that the message says what is wrong.
    // On POSIX one of the execute bits must be set (the owner's bits alone
    // would say no for root, who may run any file with one bit set); Windows
    // decides by the file's kind when it starts it.
    const FileStatus info = fileStatus(program);
    if (!info.exists) fail(QStringLiteral("the program file does not exist."));
    if (info.isFolder) fail(QStringLiteral("it is a folder, not a program file."));
    if (!info.isFile) fail(QStringLiteral("it is not an ordinary file."));
    if (!info.mayExecute) fail(QStringLiteral("the file is not executable."));
    if (!fileStatus(workingFolder).isFolder) {
        fail(QStringLiteral("the working folder %1 does not exist.").arg(shownName(workingFolder)));
    }
    // What is left is the file's kind: the system says why it is no program.
    QString reason;
    if (!startDetached(program, workingFolder, kShowMinimized, &reason)) {
        // A script whose interpreter is missing fails as if the script itself
        // were not there: the interpreter is named.
        const QString interpreter = scriptInterpreter(program);
        if (!interpreter.isEmpty() && !fileStatus(interpreter).isFile) {
            fail(QStringLiteral("it is a script whose interpreter %1, named on its first line, "
                                "does not exist.")
                     .arg(shownName(interpreter)));
        }
        fail(QStringLiteral("it is not a program the system can run (%1).").arg(reason));
    }
}

OpenDialogResult QtPlatform::ShowOpenDialog(const OpenDialogRequest& request) {
    // No title of its own, no default suffix: Qt's defaults.
    QFileDialog dialog(owner());
    if constexpr (!kSystemOpenDialogTakesNewNames) {
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name of a new file is taken
    dialog.setDirectory(request.initialFolder);
    dialog.setNameFilters(request.nameFilters);
    dialog.selectFile(request.fileName);
    dialog.setWindowModality(Qt::ApplicationModal);

    OpenDialogResult result;
    if (dialog.exec() == QDialog::Accepted) {
        result.accepted = true;
        result.fileName = QDir::toNativeSeparators(dialog.selectedFiles().value(0));
    }
    return result;
}

}  // namespace stervan

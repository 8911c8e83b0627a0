#pragma once

#include <QString>
#include <QStringList>

#include "platform/FileLookup.h"

class QWidget;

namespace stervan {

// Message-box styles and answers, with the codes the window uses.
enum MsgBoxStyle : int { vbOKOnly = 0, vbYesNo = 4 };
enum MsgBoxAnswer : int { vbOK = 1, vbYes = 6, vbNo = 7 };

// What the file-open dialog is asked to do (see CommonDialog.h).
struct OpenDialogRequest {
    QString initialFolder;
    QStringList nameFilters;  // Qt's form: "Description (*.ext)"
    QString fileName;         // the name field's start text
};

// What came back from the file-open dialog.
struct OpenDialogResult {
    bool accepted = false;
    QString fileName;  // the full path of the chosen file when accepted
};

// The services the window takes from the system it runs on. main() passes the
// real one (QtPlatform); in-process tests pass a fake that scripts answers and
// records what was shown.
class Platform {
public:
    virtual ~Platform() = default;

    // The folder of the executable: native separators, a trailing separator
    // only at a root.
    virtual QString AppPath() const = 0;

    // The name of the first ordinary file that matches, or empty text;
    // `attributes` (vbHidden, vbSystem) widens what is seen (see FileLookup.h
    // for the rules).
    virtual QString Dir(const QString& pathName, int attributes = vbNormal) const = 0;

    // A modal message box: style vbOKOnly or vbYesNo (Yes the default), no
    // icon, the title "Stervan" when `title` is empty. Returns the answer.
    virtual int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {}) = 0;

    // The run-time error report: a modal box titled "Stervan", the same text on
    // standard error, then the program ends at once with a non-zero status.
    // The real one never returns; a fake records and returns, and the caller
    // then does nothing more.
    virtual void RunTimeError(const QString& message) = 0;

    // Ends the program at once with `status`. A fake records and returns.
    virtual void End(int status) = 0;

    // Starts `program` with no arguments in `workingFolder`, minimised with
    // the focus where the system knows such a request, without waiting.
    // Fails with a Failure naming the program when it cannot be started.
    virtual void Shell(const QString& program, const QString& workingFolder) = 0;

    // Shows the file-open dialog modally and returns what the user did.
    virtual OpenDialogResult ShowOpenDialog(const OpenDialogRequest& request) = 0;

    // The window dialogs are modal to; set by the window once it exists.
    void setOwner(QWidget* owner) { owner_ = owner; }
    QWidget* owner() const { return owner_; }

private:
    QWidget* owner_ = nullptr;
};

}  // namespace stervan

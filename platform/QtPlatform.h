#pragma once

#include "platform/Platform.h"

namespace stervan {

// The real services, on Qt Widgets. Message boxes and the file dialog need a
// QApplication; the run-time error report works without one (it then only
// writes to standard error).
class QtPlatform final : public Platform {
public:
    QtPlatform() = default;
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

    QString AppPath() const override;
    QString Dir(const QString& pathName, int attributes = vbNormal) const override;

    // Style vbOKOnly: one OK button. Style vbYesNo: Yes and No, Yes the
    // default button; Esc and the close box answer No, the answer that changes
    // nothing. Any other style raises std::invalid_argument.
    int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {}) override;

    // Never returns: ends the process with status 1 once the box is dismissed.
    [[noreturn]] void RunTimeError(const QString& message) override;

    // Never returns. Ends the process at once: no window's close handler, no
    // atexit handler and no static destructor runs.
    [[noreturn]] void End(int status) override;

    void Shell(const QString& program, const QString& workingFolder) override;
    OpenDialogResult ShowOpenDialog(const OpenDialogRequest& request) override;
};

}  // namespace stervan

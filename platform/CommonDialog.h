#pragma once

#include <QString>

#include "platform/Failure.h"

namespace stervan {

class Platform;

// Raised by ShowOpen when the user gives up and CancelError is set, or when the
// chosen path is longer than the dialog's buffer.
class DialogError : public Failure {
public:
    using Failure::Failure;
};

// The window's file-dialog component: settings made as properties, then
// ShowOpen. Filter is in "description|pattern|description|pattern" form.
class CommonDialog {
public:
    explicit CommonDialog(Platform& platform) : platform_(platform) {}

    bool CancelError = false;
    QString InitDir;
    qint32 Flags = 0;
    QString Filter;
    QString FileName;

    static constexpr int MaxFileNameLength = 260;

    // Modal. On confirmation FileName holds the chosen file's full path. Giving
    // up leaves FileName empty, or raises DialogError when CancelError is set.
    void ShowOpen();

private:
    Platform& platform_;
};

}  // namespace stervan

/*
 * Records the calls a window makes and answers message boxes and file dialogs from queues that a
 * test fills; the file lookup alone is passed on, to findFirstFile.
 */
#include "FakePlatform.h"

#include "platform/Failure.h"
#include "platform/FileLookup.h"

namespace stervan::testing {

QString FakePlatform::Dir(const QString& pathName, int attributes) const {
    return findFirstFile(pathName, attributes);
}

int FakePlatform::MsgBox(const QString& prompt, int style, const QString& title) {
    messages.push_back({prompt, style, title});
    // Runs before `answers` is read, so the callback can still queue the answer to this very box.
    if (onMessage) onMessage(messages.back());
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return style == vbYesNo ? vbNo : vbOK;
}

void FakePlatform::Shell(const QString& program, const QString& workingFolder) {
    // Recorded before the throw below, so a start that fails appears in `shells` too.
    shells.push_back({program, workingFolder});
    if (onShell) onShell();
    if (shellFails) throw Failure(QStringLiteral("The companion program cannot be started."));
}

OpenDialogResult FakePlatform::ShowOpenDialog(const OpenDialogRequest& request) {
    dialogRequests.push_back(request);
    if (dialogAnswers.empty()) return {};
    const DialogAnswer answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    switch (answer.kind) {
        case DialogAnswer::Kind::Choose:
            return {true, answer.fileName};
        case DialogAnswer::Kind::Cancel:
            return {};
        case DialogAnswer::Kind::Fail:
            // Leaves the switch for the throw below, the one way out without a result.
            break;
    }
    throw Failure(QStringLiteral("The file dialog failed."));
}

}  // namespace stervan::testing

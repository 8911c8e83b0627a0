#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Platform.h"

namespace stervan::testing {

// One message box as the window asked for it.
struct ShownMessage {
    QString prompt;
    int style = vbOKOnly;
    QString title;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

struct ShellCall {
    QString program;
    QString workingFolder;
    friend bool operator==(const ShellCall&, const ShellCall&) = default;
};

// What the scripted file dialog does when it is shown.
struct DialogAnswer {
    enum class Kind { Choose, Cancel, Fail };
    Kind kind = Kind::Cancel;
    QString fileName;

    static DialogAnswer choose(const QString& name) { return {Kind::Choose, name}; }
    static DialogAnswer cancel() { return {Kind::Cancel, {}}; }
    static DialogAnswer fail() { return {Kind::Fail, {}}; }
};

// The platform for in-process window tests: the application folder is a test
// suite's, the file lookup is the real one, and everything the user would see
// or answer is recorded and scripted. RunTimeError and End record and return.
class FakePlatform final : public Platform {
public:
    explicit FakePlatform(QString appFolder) : appFolder_(std::move(appFolder)) {}

    QString AppPath() const override { return appFolder_; }
    void setAppFolder(QString appFolder) { appFolder_ = std::move(appFolder); }
    QString Dir(const QString& pathName, int attributes = vbNormal) const override;

    // Answers from `answers` in order; when it runs dry, vbOK to an OK box and
    // vbNo to a question.
    int MsgBox(const QString& prompt, int style, const QString& title) override;
    // Runs `onRunTimeError` first, then records.
    void RunTimeError(const QString& message) override {
        if (onRunTimeError) onRunTimeError();
        runTimeErrors.push_back(message);
    }
    void End(int status) override { ends.push_back(status); }

    // Records the call, runs `onShell`, then fails when `shellFails` is set.
    void Shell(const QString& program, const QString& workingFolder) override;

    // Answers from `dialogAnswers` in order; cancels when it runs dry. A Fail
    // answer throws a Failure.
    OpenDialogResult ShowOpenDialog(const OpenDialogRequest& request) override;

    // Scripts.
    std::deque<int> answers;
    std::deque<DialogAnswer> dialogAnswers;
    bool shellFails = false;
    std::function<void()> onShell;
    // Runs as the run-time error is reported, before it is recorded.
    std::function<void()> onRunTimeError;
    // Runs as each message box is shown, after it is recorded.
    std::function<void(const ShownMessage&)> onMessage;

    // Records.
    std::vector<ShownMessage> messages;
    std::vector<QString> runTimeErrors;
    std::vector<int> ends;
    std::vector<ShellCall> shells;
    std::vector<OpenDialogRequest> dialogRequests;

private:
    QString appFolder_;
};

}  // namespace stervan::testing

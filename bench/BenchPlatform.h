#pragma once

#include <QString>

#include "platform/Platform.h"

namespace stervan::bench {

// The platform the in-process benchmarks give the window: the application
// folder of a generated suite, the real file-name lookup, message boxes that
// answer at once, no companion start, a file dialog that is cancelled. A
// run-time error or an end of the program aborts the benchmark loudly: a
// figure measured past one would mean nothing.
class BenchPlatform final : public Platform {
public:
    explicit BenchPlatform(QString appFolder) : appFolder_(std::move(appFolder)) {}

    QString AppPath() const override;
    QString Dir(const QString& pathName, int attributes = vbNormal) const override;
    // Answers vbOK (vbYes to a question) and remembers the prompt.
    int MsgBox(const QString& prompt, int style = vbOKOnly, const QString& title = {}) override;
    [[noreturn]] void RunTimeError(const QString& message) override;
    [[noreturn]] void End(int status) override;
    void Shell(const QString& program, const QString& workingFolder) override;
    OpenDialogResult ShowOpenDialog(const OpenDialogRequest& request) override;

    const QString& lastPrompt() const { return lastPrompt_; }
    int prompts() const { return prompts_; }

private:
    QString appFolder_;
    QString lastPrompt_;
    int prompts_ = 0;
};

}  // namespace stervan::bench

/*
 * Stands in for the user and the desktop while a benchmark drives the window. Message boxes return
 * an answer at once and leave their text for later checks, and only the file lookup does real
 * work. The two calls that must not return print their reason and abort.
 */
#include "bench/BenchPlatform.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

#include "platform/FileLookup.h"

namespace stervan::bench {

QString BenchPlatform::AppPath() const { return QDir::toNativeSeparators(appFolder_); }

QString BenchPlatform::Dir(const QString& pathName, int attributes) const {
    return findFirstFile(pathName, attributes);
}

int BenchPlatform::MsgBox(const QString& prompt, int style, const QString&) {
    lastPrompt_ = prompt;
    ++prompts_;
    // Only a style of exactly vbYesNo gets vbYes; one combined with further flags gets vbOK.
    return style == vbYesNo ? vbYes : vbOK;
}

void BenchPlatform::RunTimeError(const QString& message) {
    std::fprintf(stderr, "benchmark aborted: the program reported a run-time error: %s\n",
                 qPrintable(message));
    std::fflush(stderr);
    std::abort();
}

void BenchPlatform::End(int status) {
    std::fprintf(stderr, "benchmark aborted: the program ended with status %d (last message: %s)\n",
                 status, qPrintable(lastPrompt_));
    std::fflush(stderr);
    // The last prompt is printed above because it often tells why the program ended.
    std::abort();
}

void BenchPlatform::Shell(const QString&, const QString&) {}

OpenDialogResult BenchPlatform::ShowOpenDialog(const OpenDialogRequest&) { return {}; }

}  // namespace stervan::bench

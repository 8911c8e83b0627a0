#pragma once

#include <QString>
#include <QTextStream>
#include <optional>

#include "tool/Arguments.h"

namespace stervan::tool {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // a check found problems
inline constexpr int kExitFailure = 2;   // bad usage, or the command failed

inline constexpr char kToolName[] = "stervan-store";

// Where a command writes: results to `out`, messages to `err`.
struct Io {
    QTextStream& out;
    QTextStream& err;
};

// "stervan-store COMMAND: message" on the error stream.
void tellFailure(Io& io, const QString& command, const QString& message);

// The help when it was asked for (kExitOk), the fault in the words and a
// pointer to the help when they do not fit (kExitFailure), else nothing: the
// command goes on.
std::optional<int> helpOrUsage(Io& io, const QString& command, const char* help,
                               const Arguments& args);

// A usage fault found after the words were parsed.
int usageFault(Io& io, const QString& command, const QString& message);

// A file name as the user should read it: native separators.
QString shown(const QString& file);

}  // namespace stervan::tool

#pragma once

#include <QIODevice>
#include <cstdio>
#include <memory>

namespace stervan {

// A device for the program's standard output or standard error (`stream` is
// stdout or stderr), to write UTF-8 text to. On Windows, when the stream is a
// console, the text goes through the console's Unicode interface
// (WriteConsoleW), so that every character shows whatever the console's code
// page; a file or a pipe (and every stream on other systems) takes the UTF-8
// bytes as they are, through the C stream (on Windows a text stream: each
// "\n" is written as "\r\n"). The device is open for writing.
std::unique_ptr<QIODevice> openStandardStream(std::FILE* stream);

// Whether `stream` is a Windows console (never elsewhere).
bool isConsole(std::FILE* stream);

}  // namespace stervan

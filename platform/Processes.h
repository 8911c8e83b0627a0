#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace stervan {

// This process and the ones it starts: its standard input, its program file
// and arguments as the system gives them, a program started on its own.

// Opens `file` on the process's standard input, its bytes as they come (on
// Windows not turned by text mode). False, with the reason, when it cannot.
bool openStandardInput(QFile& file, QString* reason);

// Called first in main: a standard input the process was started without
// (closed) is held open on the null device, so that no file opened later
// takes its place and is read as the input; openStandardInput then says that
// it is closed.
void holdClosedStandardInput();

// Starts `program` (an existing program file) with no arguments in
// `workingFolder`, on its own: it runs on when this process ends. On Windows
// its window opens in `showMode`. False, with the reason, when it cannot start.
bool startDetached(const QString& program, const QString& workingFolder, int showMode,
                   QString* reason);

// The program file of the running process as the system names it; empty when
// the system does not say (Qt's answer is then the one to use).
QString runningProgramFile();

// The process's arguments as the system gave them (argv's bytes on POSIX, the
// UTF-16 command line on Windows), the program's name first. Needs the
// application object on Windows.
QStringList systemArguments(int argc, char* argv[]);

}  // namespace stervan

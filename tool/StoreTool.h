#pragma once

#include <QStringList>
#include <QTextStream>
#include <vector>

namespace stervan::tool {

// stervan-store as a function: `arguments` are the words after the program's
// name; results go to `out`, messages to `err`. Returns the exit status: 0
// done, 1 a check found problems, 2 bad usage or a failure.
int runStoreTool(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The tool's help (--help), and each command's own (COMMAND --help) in the
// order of the tool's table of commands: what the manual page and the shell
// completion are made from.
QString storeToolHelp();
struct CommandHelp {
    QString name;
    QString help;
};
std::vector<CommandHelp> commandHelps();

}  // namespace stervan::tool

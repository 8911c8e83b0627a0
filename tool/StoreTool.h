#pragma once

#include <QStringList>
#include <QTextStream>

namespace stervan::tool {

// stervan-store as a function: `arguments` are the words after the program's
// name; results go to `out`, messages to `err`. Returns the exit status: 0
// done, 1 a check found problems, 2 bad usage or a failure.
int runStoreTool(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace stervan::tool

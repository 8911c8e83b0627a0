#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "tool/StoreTool.h"

int main(int argc, char* argv[]) {
    // The application object only gives the arguments as the system spelled
    // them (UTF-16 on Windows); the tool runs no event loop.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return stervan::tool::runStoreTool(QCoreApplication::arguments().mid(1), out, err);
}

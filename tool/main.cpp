#include <QCoreApplication>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Processes.h"
#include "platform/QtStart.h"
#include "platform/StandardStream.h"
#include "tool/StoreTool.h"
#include "tool/ToolSupport.h"

int main(int argc, char* argv[]) {
    stervan::keepQtOutOfTheProgramFolder();
    // The arguments as the system spelled them: argv's bytes on POSIX (a
    // folder whose name is not UTF-8 kept as it is), UTF-16 on Windows, which
    // the application object gives. The tool runs no event loop.
    stervan::holdClosedStandardInput();
    QCoreApplication app(argc, argv);
    const QStringList arguments = stervan::systemArguments(argc, argv);
    int status = 0;
    bool told = false;
    {
        // To a console through its Unicode interface, to a file or a pipe as
        // UTF-8.
        const std::unique_ptr<QIODevice> outDevice = stervan::openStandardStream(stdout);
        const std::unique_ptr<QIODevice> errDevice = stervan::openStandardStream(stderr);
        QTextStream out(outDevice.get());
        QTextStream err(errDevice.get());
        status = stervan::tool::runStoreTool(arguments.mid(1), out, err);
        told = out.status() != QTextStream::Ok;  // the tool said so already
    }
    // The last of the output reaches the file only at the flush and close: a
    // full disk can show there first.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return status;
    if (!told) {
        std::fprintf(stderr, "%s: cannot write to standard output (%s); the output is incomplete\n",
                     stervan::tool::kToolName, std::strerror(flushed ? errno : flushError));
    }
    return stervan::tool::kExitFailure;
}

// The program: one window on the real platform services. Nothing is taken from
// the command line (Qt's own options aside).

#include <QApplication>
#include <new>

#include "editor/Form1.h"
#include "platform/Failure.h"
#include "platform/ProcessMemory.h"
#include "platform/QtPlatform.h"
#include "platform/QtStart.h"
#include "platform/ReportWatch.h"

int main(int argc, char** argv) {
    stervan::keepFreedMemoryForReuse();
    stervan::setMemoryAsideForReport();
    stervan::startReportWatch();
    stervan::keepQtOutOfTheProgramFolder();
    QApplication app(argc, argv);
    stervan::reservePaintingThreads();

    stervan::QtPlatform platform;
    stervan::setOutOfMemoryReport(&platform);
    try {
        stervan::Form1 form(platform);
        platform.setOwner(&form);

        // The start sequence runs before the window shows. It ends the program
        // itself when the store is missing or a step fails; false here is only
        // a fallback.
        if (!form.Form_Load()) return 1;
        form.show();
        return app.exec();
    } catch (const std::bad_alloc&) {
        // Memory ran out outside the handlers (the window's making).
        platform.setOwner(nullptr);
        platform.RunTimeError(stervan::outOfMemoryMessage());
    }
}

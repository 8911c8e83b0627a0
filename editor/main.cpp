// The program: one window on the real platform services. Nothing is taken from
// the command line (Qt's own options aside).

#include <QApplication>

#include "editor/Form1.h"
#include "platform/ProcessMemory.h"
#include "platform/QtPlatform.h"

int main(int argc, char** argv) {
    stervan::keepFreedMemoryForReuse();
    QApplication app(argc, argv);

    stervan::QtPlatform platform;
    stervan::Form1 form(platform);
    platform.setOwner(&form);

    // The start sequence runs before the window shows. It ends the program
    // itself when the store is missing or a step fails; false here is only a
    // fallback.
    if (!form.Form_Load()) return 1;
    form.show();
    return app.exec();
}

// The program's start as a process, for the start figures: the very sequence
// of the program's main (application, platform, window, Form_Load, show), on
// the real platform services, so it runs on the suite it is copied into. It
// ends right after the window's first paint instead of waiting for the user
// (endProcessNow): the window is never closed, so the Unload handler (back-up
// copy, companion start) does not run, and nothing is torn down.
//
// With --memory it then clicks the first group, waits until the model list
// has painted, and prints its peak resident memory ("peak_kib N"); it fails
// when the group listed nothing.

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/PaintWatcher.h"
#include "bench/PeakMemory.h"
#include "bench/ProcessEnd.h"
#include "editor/Form1.h"
#include "platform/ProcessMemory.h"
#include "platform/QtPlatform.h"

int main(int argc, char** argv) {
    const bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    stervan::keepFreedMemoryForReuse();
    QApplication app(argc, argv);

    stervan::QtPlatform platform;
    stervan::Form1 form(platform);
    platform.setOwner(&form);

    std::unique_ptr<stervan::bench::PaintWatcher> listed;
    const auto reportAndQuit = [&form] {
        const long peak = stervan::bench::peakResidentKiB();
        if (form.ModelList->count() == 0 || peak <= 0) {
            std::fprintf(stderr, "stervan-bench-start: nothing was listed, or no peak was read\n");
            stervan::bench::endProcessNow(1);
        }
        std::printf("peak_kib %ld\n", peak);
        stervan::bench::endProcessNow(0);
    };
    stervan::bench::PaintWatcher shown(&form, [&] {
        if (!memory) stervan::bench::endProcessNow(0);
        listed = std::make_unique<stervan::bench::PaintWatcher>(form.ModelList->viewport(),
                                                                reportAndQuit);
        form.DistrictCB->setCurrentIndex(0);
        form.DistrictCB_Click();
    });

    if (!form.Form_Load()) return 1;
    form.show();
    return app.exec();
}

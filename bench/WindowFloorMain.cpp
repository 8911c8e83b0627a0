// The floor of the start figures: the bare window, started as a process,
// ends right after its first paint (endProcessNow), as the program's start
// does. With --memory it then prints its peak resident memory ("peak_kib N").

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "bench/BareWindow.h"
#include "bench/PaintWatcher.h"
#include "bench/PeakMemory.h"
#include "bench/ProcessEnd.h"
#include "platform/ProcessMemory.h"

int main(int argc, char** argv) {
    const bool memory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    stervan::keepFreedMemoryForReuse();  // as the program's main does
    QApplication app(argc, argv);
    stervan::bench::BareWindow window;
    stervan::bench::PaintWatcher watcher(&window, [memory] {
        if (!memory) stervan::bench::endProcessNow(0);
        const long peak = stervan::bench::peakResidentKiB();
        if (peak <= 0) {
            std::fprintf(stderr, "stervan-bench-window-floor: no peak was read\n");
            stervan::bench::endProcessNow(1);
        }
        std::printf("peak_kib %ld\n", peak);
        stervan::bench::endProcessNow(0);
    });
    window.show();
    return app.exec();
}

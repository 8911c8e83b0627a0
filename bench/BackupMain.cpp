// The back-up copy as a process, for the big-store figure beside `cp`, `sync`
// and `mv` (bench/backup-copy.sh): copies STORE over DEFAULT_COPY once, as the
// window's close does, and prints the copy's own time ("copy_ms N").

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "platform/Failure.h"
#include "store/BackupCopy.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: stervan-bench-backup STORE DEFAULT_COPY\n");
        return 2;
    }
    const QString store = QString::fromLocal8Bit(argv[1]);
    const QString defaultCopy = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer timer;
    timer.start();
    try {
        stervan::store::backupCopy(store, defaultCopy);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stervan-bench-backup: %s\n",
                     stervan::messageOf(e).toLocal8Bit().constData());
        return 1;
    }
    std::printf("copy_ms %lld\n", static_cast<long long>(timer.elapsed()));
    return 0;
}

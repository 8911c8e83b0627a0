/*
 * Splits the command line between this program and Google Benchmark, and builds the paths inside a
 * generated suite. Each path helper extends the one before it: base folder, then App, then the
 * store file.
 */
#include "bench/BenchArgs.h"

#include <cstdio>
#include <cstring>

#include "platform/NativePaths.h"

namespace stervan::bench {

QString BenchArgs::suiteFolder(const QString& name) const { return suites + separator() + name; }

QString BenchArgs::appFolder(const QString& name) const {
    return suiteFolder(name) + separator() + QStringLiteral("App");
}

QString BenchArgs::storeFile(const QString& name) const {
    return appFolder(name) + separator() + QStringLiteral("Stervan.mdb");
}

bool BenchArgs::parse(int& argc, char** argv, BenchArgs& args) {
    // Slot 0, the program name, stays. Unknown arguments move down over the removed ones, in their
    // order.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--suites=", 9) == 0) {
            args.suites = QString::fromLocal8Bit(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            args.smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Keeps argv null-terminated at its new, possibly shorter, length.
    argv[argc] = nullptr;
    if (args.suites.isEmpty()) {
        std::fprintf(stderr,
                     "%s: --suites=DIR is needed (the folder stervan-bench-stores filled)\n",
                     argv[0]);
        return false;
    }
    return true;
}

}  // namespace stervan::bench

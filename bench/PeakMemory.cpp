/*
 * Reads the process's peak resident memory from the kernel's status text, falling back to
 * getrusage when that gives no figure.
 */
#include "bench/PeakMemory.h"

#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace stervan::bench {

long peakResidentKiB() {
#ifdef __linux__
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // Stays -1 if the line is absent or holds no number, which leads to the fallback.
        long kib = -1;
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                std::sscanf(line + 6, "%ld", &kib);
                break;
            }
        }
        std::fclose(status);
        if (kib >= 0) return kib;
    }
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) return usage.ru_maxrss;  // KiB on Linux
#endif
    // Reached off Linux, or when both sources fail.
    return -1;
}

}  // namespace stervan::bench

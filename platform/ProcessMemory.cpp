#include "platform/ProcessMemory.h"

#include <cstdlib>

#include "platform/WindowsApi.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifndef Q_OS_WIN
#include <sys/mman.h>
#endif

namespace stervan {

namespace {

// Room for a message box and its painting with the fonts already loaded.
constexpr std::size_t kReportReserve = 8 * 1024 * 1024;

void* reportReserve = nullptr;

}  // namespace

void keepFreedMemoryForReuse() {
#ifdef __GLIBC__
    // glibc hands memory back once 128 KiB lie free at the top of the heap,
    // and gives each block from 128 KiB up a mapping of its own, unmapped when
    // it is freed. A listing's arrays are such blocks (16 bytes a field of
    // every row); they now come from the heap, which is trimmed only when
    // 64 MiB lie free.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // The window's few threads (Qt's display, D-Bus and painting threads)
    // share one heap: glibc would give each thread that allocates a heap of
    // its own, reserving 64 MiB of address space apiece, so that where the
    // address space is limited, whether memory lasts would hang on which
    // thread allocated first.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void setMemoryAsideForReport() {
    if (reportReserve == nullptr) reportReserve = std::malloc(kReportReserve);
}

void handBackMemoryForReport() {
    std::free(reportReserve);
    reportReserve = nullptr;
}

bool memoryForReportHandedBack() { return reportReserve == nullptr; }

bool addressSpaceLeft(std::size_t bytes) {
#ifdef Q_OS_WIN
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (block == nullptr) return false;
    VirtualFree(block, 0, MEM_RELEASE);
#else
    // An inaccessible mapping is counted against a limit on the address space
    // all the same, and takes no memory.
    void* block =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;
    munmap(block, bytes);
#endif
    return true;
}

}  // namespace stervan

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ProcessMemory.h"

#ifdef __GLIBC__
#include <sys/resource.h>
#endif

namespace stervan {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

#ifdef __GLIBC__
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// What a group click of some thousands of models allocates and, at the next
// click, frees: a few arrays of hundreds of KiB and many small blocks (names,
// list items), every byte written.
void listingLikeAllocations() {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (const size_t size : {size_t{160} << 10, size_t{320} << 10, size_t{640} << 10}) {
        blocks.emplace_back(new char[size]);
        std::memset(blocks.back().get(), 1, size);
    }
    for (int i = 0; i < 20000; ++i) {
        blocks.emplace_back(new char[64]);
        std::memset(blocks.back().get(), 1, 64);
    }
}
#endif

TEST(ProcessMemory, MemoryFreedIsUsedAgainWithoutBeingFaultedIn) {
#ifndef __GLIBC__
    GTEST_SKIP() << "only glibc's allocator hands freed memory back at once";
#else
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps memory by its own rules";
    keepFreedMemoryForReuse();
    listingLikeAllocations();  // the first time the pages are faulted in
    const long before = minorFaults();
    listingLikeAllocations();
    // About 600 pages are written; with glibc's defaults nearly all of them
    // were handed back and faulted in again.
    EXPECT_LT(minorFaults() - before, 60);
#endif
}

}  // namespace
}  // namespace stervan

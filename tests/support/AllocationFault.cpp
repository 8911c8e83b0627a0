/*
 * Replaces the global operator new and delete so that a test can make allocation fail from a
 * chosen call on. The plain and aligned forms of new go through allocate or allocateAligned, which
 * ask shouldFail before they take memory. failFrom, disarm and failures work on the same three
 * atomics, so the fault counts allocations from every thread together.
 */
#include "tests/support/AllocationFault.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/ProcessMemory.h"

namespace stervan::testing {
namespace {

std::atomic<bool> armed{false};
std::atomic<long> untilFailure{0};
std::atomic<long> failed{0};

// A call fails once fetch_sub returns 1 or less: after failFrom(3) it returns 3, 2, then 1, so the
// third call fails, and later ones do too as the countdown goes below zero. Nothing here may use
// operator new, which would come back into this function.
bool shouldFail() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    if (memoryForReportHandedBack()) {
        armed = false;
        return false;
    }
    if (untilFailure.fetch_sub(1) > 1) return false;
    ++failed;
    return true;
}

void* allocate(std::size_t size) {
    if (shouldFail()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (shouldFail()) throw std::bad_alloc();
    const std::size_t alignment = static_cast<std::size_t>(align);
    // Rounded up because std::aligned_alloc asks for a multiple of the alignment: 20 bytes at 16
    // become 35 / 16 * 16 = 32.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#ifdef _WIN32
    void* p = _aligned_malloc(rounded == 0 ? alignment : rounded, alignment);
#else
    void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
#endif
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void releaseAligned(void* p) {
#ifdef _WIN32
    // Memory from _aligned_malloc must not go to std::free, which is why the aligned deletes come
    // through here.
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

void AllocationFault::failFrom(long nth) {
    failed = 0;
    untilFailure = nth;
    armed = true;
}

// Leaves the count of failures as it is, so it can be read afterwards.
void AllocationFault::disarm() { armed = false; }

long AllocationFault::failures() { return failed; }

}  // namespace stervan::testing

using stervan::testing::allocate;
using stervan::testing::allocateAligned;
using stervan::testing::releaseAligned;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The exception has to be turned into null here, since one leaving a noexcept function ends the
// program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

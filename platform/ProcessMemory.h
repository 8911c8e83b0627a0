#pragma once

#include <cstddef>

namespace stervan {

// Keeps the memory the process frees for its next use instead of handing it
// back to the system at once. Called first thing by the window's main: each
// group click frees the previous listing and makes a new one of about the
// same size, and memory handed back is faulted in again page by page (with
// glibc's defaults about 200 page faults a click at 5,000 models, a third of
// its time). What is kept is bounded by the largest listing made. The
// process's threads share one heap. Does nothing where the C library has no
// such settings.
void keepFreedMemoryForReuse();

// Sets memory aside for the run-time error report, which may come when memory
// has run out and must still build its box: the report hands it back first
// (handBackMemoryForReport). Untouched until then, it takes address space
// only, no memory the system must provide. Called once by the window's main.
void setMemoryAsideForReport();

// Frees what setMemoryAsideForReport set aside (once; later calls do
// nothing). Needs no memory itself.
void handBackMemoryForReport();

// Whether the memory set aside was handed back (also true when none was set
// aside): from then on the report's allocations may use it.
bool memoryForReportHandedBack();

// Whether a block of `bytes` could still be placed in the process's address
// space (reserved, not used: the system need not provide the memory). False
// when a limit on the address space, or the address space itself, is nearly
// used up. Needs no memory itself.
bool addressSpaceLeft(std::size_t bytes);

}  // namespace stervan

#pragma once

namespace stervan {

// Keeps the memory the process frees for its next use instead of handing it
// back to the system at once. Called first thing by the window's main: each
// group click frees the previous listing and makes a new one of about the
// same size, and memory handed back is faulted in again page by page (with
// glibc's defaults about 200 page faults a click at 5,000 models, a third of
// its time). What is kept is bounded by the largest listing made. Does
// nothing where the C library has no such settings.
void keepFreedMemoryForReuse();

}  // namespace stervan

#pragma once

namespace stervan::bench {

// Ends the process at once with `status`, standard output and error written
// out first. The start programs end so right after the window's first paint:
// the start is over there, and what a process does on its way out (the
// window's, the store's and the application's teardown) is no part of it.
[[noreturn]] void endProcessNow(int status);

}  // namespace stervan::bench

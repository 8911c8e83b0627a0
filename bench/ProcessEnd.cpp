/*
 * Flushes the C streams itself, since _Exit runs no destructors or exit handlers.
 */
#include "bench/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace stervan::bench {

void endProcessNow(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace stervan::bench

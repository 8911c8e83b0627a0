#pragma once

#include "platform/SqliteFile.h"

namespace stervan::testing {

// For a test that only sits out a lock that is never let go: while it lives,
// every wait of this process for a lock held elsewhere is short. Made before
// the connections it is to shorten (the window's store, the back-up copy).
// The wait at its full length is kept by the tests of the wait itself and by
// the runs of the real programs, which always wait the default.
class ShortLockWait {
public:
    static constexpr int kMs = 200;

    ShortLockWait() : before_(sqliteBusyTimeoutMs()) { setSqliteBusyTimeoutMs(kMs); }
    ~ShortLockWait() { setSqliteBusyTimeoutMs(before_); }
    ShortLockWait(const ShortLockWait&) = delete;
    ShortLockWait& operator=(const ShortLockWait&) = delete;

private:
    int before_;
};

}  // namespace stervan::testing

#pragma once

namespace stervan::bench {

// The most memory this process has held resident so far, in KiB (VmHWM).
long peakResidentKiB();

}  // namespace stervan::bench

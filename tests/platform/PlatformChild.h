#pragma once

namespace stervan::testing {

// The test binary started again as a child process: `--platform-child NAME`
// runs one scenario that ends the process (the run-time error report, End),
// so that the parent can judge its exit status and output.
int runPlatformChild(int argc, char** argv, const char* name);

}  // namespace stervan::testing

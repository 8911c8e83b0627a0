#pragma once

namespace stervan::testing {

// The seed of a test's random choices: STERVAN_TEST_SEED when it is set (to
// replay a failed run), otherwise a fresh one. Printed either way, with the
// line that replays it, and recorded as the test's "seed" property.
unsigned testSeed();

}  // namespace stervan::testing

/*
 * Takes the seed from the environment or the random device, then prints and records it before the
 * test uses it.
 */
#include "tests/support/TestSeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace stervan::testing {

unsigned testSeed() {
    unsigned seed = 0;
    const char* given = std::getenv("STERVAN_TEST_SEED");
    if (given != nullptr && *given != '\0') {
        char* end = nullptr;
        const unsigned long value = std::strtoul(given, &end, 10);
        // For "12x" `end` stops at the x. Where unsigned long has 64 bits, 4294967296 parses, but
        // the cast would cut it to 0.
        if (*end != '\0' || value > 0xffffffffUL) {
            ADD_FAILURE() << "STERVAN_TEST_SEED=" << given << " is not a seed (0 to 4294967295)";
        }
        seed = static_cast<unsigned>(value);
    } else {
        seed = std::random_device{}();
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "";
    std::printf("seed %u (replay: STERVAN_TEST_SEED=%u --gtest_filter=%s)\n", seed, seed,
                name.c_str());
    // Flushed now, so that a crash later in the test cannot lose the line.
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

}  // namespace stervan::testing

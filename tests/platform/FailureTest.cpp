// The base of every failure the program raises: its whole message, NULs kept.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Failure.h"

namespace stervan {
namespace {

TEST(FailureTest, KeepsTheWholeMessageWhereWhatStopsAtANul) {
    const QString message = QStringLiteral("Could not run \"a") + QChar(0) +
                            QStringLiteral("b\" (file \"x.mdb\"): no such form.");
    try {
        throw Failure(message);
    } catch (const std::exception& e) {
        EXPECT_EQ(messageOf(e), message);
        EXPECT_STREQ(e.what(), "Could not run \"a");
    }
}

TEST(FailureTest, AnExceptionFromElsewhereIsToldByItsText) {
    EXPECT_EQ(messageOf(std::length_error("too long")), QStringLiteral("too long"));
}

}  // namespace
}  // namespace stervan

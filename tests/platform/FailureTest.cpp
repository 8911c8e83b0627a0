// The base of every failure the program raises: its whole message, NULs kept,
// and SQLite's two result codes.

#include <gtest/gtest.h>
#include <sqlite3.h>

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

TEST(FailureTest, KeepsBothResultCodes) {
    const Failure sync(QStringLiteral("sync"), SQLITE_IOERR, SQLITE_IOERR_FSYNC);
    const Failure write(QStringLiteral("write"), SQLITE_IOERR, SQLITE_IOERR_WRITE);
    EXPECT_EQ(sync.code(), write.code());
    EXPECT_EQ(sync.extendedCode(), SQLITE_IOERR_FSYNC);
    EXPECT_EQ(write.extendedCode(), SQLITE_IOERR_WRITE);
    // A code with no extension stands for both; the program's own has none.
    EXPECT_EQ(Failure(QStringLiteral("busy"), SQLITE_BUSY).extendedCode(), SQLITE_BUSY);
    EXPECT_EQ(Failure(QStringLiteral("own")).code(), 0);
    EXPECT_EQ(Failure(QStringLiteral("own")).extendedCode(), 0);
}

TEST(FailureTest, AnExceptionFromElsewhereIsToldByItsText) {
    EXPECT_EQ(messageOf(std::length_error("too long")), QStringLiteral("too long"));
}

}  // namespace
}  // namespace stervan

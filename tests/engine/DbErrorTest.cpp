// The engine's failure: SQLite's two result codes behind the kinds asked of
// it, kept when a layer above tells the failure in its own words.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/DbError.h"

namespace stervan {
namespace {

TEST(DbErrorTest, KeepsBothResultCodes) {
    const DbError sync(QStringLiteral("sync"), SQLITE_IOERR, SQLITE_IOERR_FSYNC);
    const DbError write(QStringLiteral("write"), SQLITE_IOERR, SQLITE_IOERR_WRITE);
    EXPECT_EQ(sync.code(), write.code());
    EXPECT_EQ(sync.extendedCode(), SQLITE_IOERR_FSYNC);
    EXPECT_EQ(write.extendedCode(), SQLITE_IOERR_WRITE);
    // A code with no extension stands for both; the engine's own has none.
    EXPECT_EQ(DbError(QStringLiteral("busy"), SQLITE_BUSY).extendedCode(), SQLITE_BUSY);
    EXPECT_EQ(DbError(QStringLiteral("own")).code(), 0);
    EXPECT_EQ(DbError(QStringLiteral("own")).extendedCode(), 0);
}

TEST(DbErrorTest, AnotherMessageKeepsEveryKind) {
    const DbError moved(QStringLiteral("Could not save"), QStringLiteral("replaced"),
                        SQLITE_READONLY, SQLITE_READONLY_DBMOVED);
    const DbError told = moved.withMessage(QStringLiteral("The store was replaced."));
    EXPECT_EQ(told.message(), QStringLiteral("The store was replaced."));
    EXPECT_EQ(told.reason(), told.message()) << "the old reason went with the new message";
    EXPECT_TRUE(told.fileReplaced());
    EXPECT_TRUE(told.writeProtected());
    EXPECT_EQ(told.extendedCode(), SQLITE_READONLY_DBMOVED);

    const DbError log = DbError::logInUse(QStringLiteral("log"), QStringLiteral("why"));
    EXPECT_TRUE(log.withMessage(QStringLiteral("other")).logInUse());
    EXPECT_EQ(log.reason(), QStringLiteral("why"));
    const DbError locked(QStringLiteral("locked"), SQLITE_LOCKED);
    EXPECT_TRUE(locked.inUse());
    EXPECT_FALSE(locked.lockedElsewhere());
}

}  // namespace
}  // namespace stervan

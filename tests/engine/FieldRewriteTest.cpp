// The rewrite of one field over a whole table in one statement: which rows
// are written, what reaches the rewrite, and what a failure leaves.
#include <QByteArray>
#include <algorithm>

#include "EngineFixture.h"
#include "platform/DbError.h"
#include "platform/FieldRewrite.h"
#include "platform/Transaction.h"

namespace stervan::enginetest {
namespace {

// Paths of every kind a foreign program may have left, and two that the
// rewrite changes.
const char kPaths[] = R"(
INSERT INTO Category VALUES (1, 'Cars');
INSERT INTO Stervan VALUES
    (1, 'a', '/old/a.cat', 0),
    (2, 'b', '/other/b.cat', 0),
    (3, 'c', NULL, 0),
    (4, 'd', 42, 0),
    (5, 'e', x'00ff', 0),
    (6, 'f', '/old/f.cat', 0),
    (7, 'g', CAST(x'2f6f6c642fe9' AS TEXT), 0);
)";

// Rewrites /old onto /new, keeping a foreign text's own bytes after it.
std::optional<Value> moved(const Value& path) {
    if (path.kind() != Value::Kind::Text || !path.toName().startsWith(QStringLiteral("/old/"))) {
        return std::nullopt;
    }
    if (path.isForeignText()) {
        return Value::storedText("/new/\xe9", 6);
    }
    return Value(QStringLiteral("/new/") + path.toText().mid(5));
}

class FieldRewriteTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        makeStore(QString::fromUtf8(kPaths));
        before_ = wholeTable(storeFile());
    }
    Rows before_;
};

TEST_F(FieldRewriteTest, WritesTheAnsweredRowsAndLeavesEveryOtherValueAsItWas) {
    const auto db = open();
    std::vector<Value> asked;
    Transaction transaction(*db);
    const qint64 written =
        rewriteField(*db, QStringLiteral("stervan"), QStringLiteral("PATH"), [&](const Value& v) {
            asked.push_back(v);
            return moved(v);
        });
    transaction.commit();
    EXPECT_EQ(written, 3);

    Rows expected = before_;
    expected[0][3] = Value("/new/a.cat");
    expected[5][3] = Value("/new/f.cat");
    // The foreign text's bytes, judged by their hex (the tests' reader
    // decodes text as UTF-8).
    expected.pop_back();
    Rows after = wholeTable(storeFile());
    after.pop_back();
    EXPECT_EQ(after, expected);
    EXPECT_EQ(
        RawDb(storeFile()).rows(QStringLiteral("SELECT hex(Path) FROM Stervan WHERE rowid = 7")),
        (Rows{{Value("2F6E65772FE9")}}));
    // Each row's value reached the rewrite as it is stored (Null, number,
    // bytes), every row at least once.
    for (size_t r = 0; r + 1 < before_.size(); ++r) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), before_[r][3]), asked.end())
            << before_[r][3].toText().toStdString();
    }
    EXPECT_TRUE(
        std::any_of(asked.begin(), asked.end(), [](const Value& v) { return v.isForeignText(); }));
}

TEST_F(FieldRewriteTest, AFailureOfTheRewriteIsPassedOnAndTheRollbackLeavesTheTable) {
    const auto db = open();
    int calls = 0;
    try {
        Transaction transaction(*db);
        rewriteField(*db, QStringLiteral("Stervan"), QStringLiteral("Path"), [&](const Value& v) {
            // The first row is rewritten, then the rewrite fails.
            if (++calls > 2) throw DbError(QStringLiteral("the folder cannot be read"));
            return moved(v);
        });
        ADD_FAILURE() << "the failure was not passed on";
    } catch (const DbError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("the folder cannot be read"));
    }
    EXPECT_EQ(wholeTable(storeFile()), before_);
    // The connection goes on: a second rewrite works.
    Transaction transaction(*db);
    EXPECT_EQ(rewriteField(*db, QStringLiteral("Stervan"), QStringLiteral("Path"), moved), 3);
    transaction.commit();
}

TEST_F(FieldRewriteTest, RefusesAFieldTheTableLacksAndAWriteOutsideATransaction) {
    const auto db = open();
    try {
        rewriteField(*db, QStringLiteral("Stervan"), QStringLiteral("Path"), moved);
        ADD_FAILURE() << "written outside a transaction";
    } catch (const DbError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("no transaction is open")) << e.what();
    }
    Transaction transaction(*db);
    try {
        rewriteField(*db, QStringLiteral("Stervan"), QStringLiteral("Folder"), moved);
        ADD_FAILURE() << "a missing field was rewritten";
    } catch (const DbError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("has no field Folder")) << e.what();
    }
    transaction.rollback();
    EXPECT_EQ(wholeTable(storeFile()), before_);
}

}  // namespace
}  // namespace stervan::enginetest

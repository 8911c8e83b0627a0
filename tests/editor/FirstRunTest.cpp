// The first-run check at start: the default copy's models replace the
// store's before the lists are filled, and only when the flag is set.

#include <QComboBox>
#include <QFile>
#include <QListWidget>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

std::vector<ModelRow> defaultRows() {
    return {
        {Value(10), Value("zulu"), Value("/d/z.cat"), Value(0)},
        {Value(11), Value("alpha"), Value(), Value(0)},
        {Value(12), Value("far"), Value("/d/far.cat"), Value(9)},
    };
}

class FirstRunTest : public EditorTest {
protected:
    void makeSuiteWithFlag(Value flag, bool withDefaultCopy) {
        StoreSpec contents = sampleStore();
        contents.flags = {flag};
        makeSuite(contents);
        if (withDefaultCopy) {
            StoreSpec copy;
            copy.groups = {{Value(1), Value("Elsewhere")}};
            copy.models = defaultRows();
            buildStore(defaultCopy, copy);
        }
    }
};

TEST_F(FirstRunTest, SetFlagTakesTheModelsOfTheDefaultCopy) {
    makeSuiteWithFlag(Value(-1), true);
    const std::vector<GroupRow> groups = readGroups(storeFile);
    const QByteArray copyBefore = fileBytes(defaultCopy);
    startShown();

    EXPECT_EQ(storedModels(), defaultRows());
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
    EXPECT_EQ(readGroups(storeFile), groups);
    EXPECT_EQ(fileBytes(defaultCopy), copyBefore);
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());

    // The store's groups, the default copy's models.
    EXPECT_EQ(form->DistrictCB->count(), 3);
    chooseGroup(0);
    ASSERT_EQ(form->ModelList->count(), 2);
    EXPECT_EQ(form->ModelList->item(0)->text(), QStringLiteral("alpha"));
    EXPECT_EQ(form->ModelList->item(1)->text(), QStringLiteral("zulu"));
}

TEST_F(FirstRunTest, SetFlagWithoutADefaultCopyOnlyClearsTheFlag) {
    makeSuiteWithFlag(Value(-1), false);
    const std::vector<ModelRow> before = storedModels();
    ASSERT_TRUE(start());
    EXPECT_EQ(storedModels(), before);
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(form->DistrictCB->count(), 3);
}

TEST_F(FirstRunTest, ClearFlagLeavesTheStoreAlone) {
    makeSuiteWithFlag(Value(0), true);
    const std::vector<ModelRow> before = storedModels();
    ASSERT_TRUE(start());
    EXPECT_EQ(storedModels(), before);
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

TEST_F(FirstRunTest, ADefaultCopyThatIsNoDatabaseEndsTheStartWithTheRowsKept) {
    makeSuiteWithFlag(Value(-1), false);
    {
        QFile f(defaultCopy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const std::vector<ModelRow> before = storedModels();
    EXPECT_FALSE(start());
    EXPECT_EQ(fake.runTimeErrors.size(), 1u);
    EXPECT_EQ(form->DistrictCB->count(), 0);
    EXPECT_EQ(storedModels(), before);
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
}

}  // namespace
}  // namespace stervan::testing

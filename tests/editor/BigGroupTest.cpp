// A group of 40,000 models: past position 32,767 every model can be chosen
// and saved, through the real list.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"

namespace stervan::testing {
namespace {

constexpr int kModels = 40000;

QString modelName(int i) { return QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')); }
QString modelPath(int i) { return QStringLiteral("/cat/%1.cat").arg(modelName(i)); }

class BigGroupTest : public EditorTest {
protected:
    void SetUp() override {
        StoreSpec contents;
        contents.groups = {{Value(1), Value("Big")}, {Value(2), Value("Small")}};
        // Inserted from the last name to the first: rowids run against the order.
        for (int i = kModels - 1; i >= 0; --i) {
            contents.models.push_back(
                {Value(i + 1), Value(modelName(i)), Value(modelPath(i)), Value(0)});
        }
        contents.models.push_back({Value(0), Value("small"), Value("/cat/small.cat"), Value(1)});
        makeSuite(contents);
        makeSuiteFile(QStringLiteral("b.cat"));
        startShown();
    }
};

TEST_F(BigGroupTest, EveryPositionPast32767CanBeChosenAndSaved) {
    chooseGroup(0);
    ASSERT_EQ(form->ModelList->count(), kModels);
    for (int position : {32766, 32767, 32768, kModels - 1}) {
        SCOPED_TRACE(position);
        clickModel(position);
        ASSERT_EQ(form->modelListIndex(), position);
        EXPECT_EQ(form->pathTxt->text(), modelPath(position));
        typePath(QStringLiteral("b.cat"));
        click(form->SaveCmd);
        ASSERT_EQ(fake.messages.size(), 1u);
        EXPECT_EQ(fake.messages[0].prompt, QStringLiteral("New model path successfully saved."));
        fake.messages.clear();
        EXPECT_EQ(storedPath(0, modelName(position)), Value(inSuite(QStringLiteral("b.cat"))));
    }
    // The models around them kept their paths.
    EXPECT_EQ(storedPath(0, modelName(32765)), Value(modelPath(32765)));
    EXPECT_EQ(storedPath(0, modelName(kModels - 2)), Value(modelPath(kModels - 2)));
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

}  // namespace
}  // namespace stervan::testing

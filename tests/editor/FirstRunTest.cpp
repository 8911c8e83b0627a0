// The first-run check at start: the default copy's models replace the
// store's before the lists are filled, and only when the flag is set.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"
#include "tests/support/FileAttributes.h"

namespace stervan::testing {
namespace {

// IDs 10 to 12 do not occur in sampleStore, so a row left over from the store cannot pass for an
// imported one. Position 9 has no group: "far" must be imported all the same but shows in no list.
std::vector<ModelRow> defaultRows() {
    return {
        {Value(10), Value("zulu"), Value("/d/z.cat"), Value(0)},
        {Value(11), Value("alpha"), Value(), Value(0)},
        {Value(12), Value("far"), Value("/d/far.cat"), Value(9)},
    };
}

class FirstRunTest : public EditorTest {
protected:
    // The store gets sampleStore's rows and one flag row. Without a default copy the Default
    // folder still exists but is empty, so a test can put a file of its own there.
    void makeSuiteWithFlag(Value flag, bool withDefaultCopy) {
        StoreSpec contents = sampleStore();
        contents.flags = {flag};
        makeSuite(contents);
        if (withDefaultCopy) {
            StoreSpec copy;
            // A group the store does not have, so that an import which also took the groups would
            // be noticed.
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
    // The import may only read the default copy; not a byte of it changes.
    EXPECT_EQ(fileBytes(defaultCopy), copyBefore);
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());

    // The store's groups, the default copy's models.
    EXPECT_EQ(form->DistrictCB->count(), 3);
    // Position 0 is Axles in the store. Of the imported rows "zulu" and "alpha" have position 0
    // and are listed by name, while "far" with 9 is left out, which gives two entries.
    chooseGroup(0);
    ASSERT_EQ(form->ModelList->count(), 2);
    EXPECT_EQ(form->ModelList->item(0)->text(), QStringLiteral("alpha"));
    EXPECT_EQ(form->ModelList->item(1)->text(), QStringLiteral("zulu"));
}

// Text in Windows-1252 (as programs on Windows often store it), and values of
// every kind, go through the import, a save of another model and the close
// with every byte as it was: the window shows such text read as Windows-1252
// and writes only the path that was typed.
TEST_F(FirstRunTest, ValuesKeepTheirBytesThroughImportSaveAndClose) {
    // Keeps the bytes as given instead of encoding them. The length comes from qstrlen, so the
    // text must not contain a zero byte.
    const auto stored = [](const char* bytes) { return Value::storedText(bytes, qstrlen(bytes)); };
    // Among these are a fractional and a Null ID, and a path of raw bytes whose length is given
    // because it starts with a zero byte, where a C string would end. In Windows-1252 the byte E9
    // is "é" and 80 is the euro sign. The rows stand in the order the list shows them, so list row
    // 1 is also rows[1].
    const std::vector<ModelRow> rows = {
        {Value(1), stored("Caf\xe9 \x80"), stored("/d/caf\xe9.cat"), Value(0)},
        {Value(2.5), Value("plain"), Value("/d/plain.cat"), Value(0)},
        {Value(), stored("r\xf6hre"), Value(QByteArray("\x00\xff/d/x.cat", 9)), Value(0)},
        {Value(4), Value(QStringLiteral(u"\u00fcber")), Value(), Value(0)},
    };
    StoreSpec contents = sampleStore();
    contents.flags = {Value(-1)};
    makeSuite(contents);
    StoreSpec copy;
    copy.models = rows;
    buildStore(defaultCopy, copy);
    makeSuiteFile(QStringLiteral("new.cat"));
    startShown();
    // The import is checked before anything is clicked, so a later difference can only come from
    // the save or the close.
    ASSERT_EQ(storedModels(), rows);

    chooseGroup(0);
    ASSERT_EQ(form->ModelList->count(), 4);
    EXPECT_EQ(form->ModelList->item(0)->text(), QStringLiteral(u"Caf\u00e9 \u20ac"));
    EXPECT_EQ(form->ModelList->item(2)->text(), QStringLiteral(u"r\u00f6hre"));
    clickModel(0);
    EXPECT_EQ(form->pathTxt->text(), QStringLiteral(u"/d/caf\u00e9.cat"));
    // Showing a path that had to be decoded must not count as an edit, or a save could write it
    // back in another encoding.
    EXPECT_FALSE(form->SaveCmd->isEnabled());
    clickModel(1);
    typePath(QStringLiteral("new.cat"));
    click(form->SaveCmd);
    clickModel(2);
    click(form->CloseCmd);
    EXPECT_TRUE(fake.runTimeErrors.empty());

    std::vector<ModelRow> expected = rows;
    // The typed "new.cat" is stored as a full path below the suite folder. This is the one value
    // that may differ from the imported rows.
    expected[1].path = Value(inSuite(QStringLiteral("new.cat")));
    EXPECT_EQ(storedModels(), expected);
    EXPECT_EQ(readModels(defaultCopy), expected);
    EXPECT_EQ(fileBytes(defaultCopy), fileBytes(storeFile));
}

TEST_F(FirstRunTest, SetFlagWithoutADefaultCopyOnlyClearsTheFlag) {
    makeSuiteWithFlag(Value(-1), false);
    const std::vector<ModelRow> before = storedModels();
    ASSERT_TRUE(start());
    EXPECT_EQ(storedModels(), before);
    // The flag is cleared although nothing was imported.
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(form->DistrictCB->count(), 3);
}

TEST_F(FirstRunTest, ClearFlagLeavesTheStoreAlone) {
    // The default copy is there and its rows differ from the store's, so an import made despite
    // the cleared flag would show.
    makeSuiteWithFlag(Value(0), true);
    const std::vector<ModelRow> before = storedModels();
    ASSERT_TRUE(start());
    EXPECT_EQ(storedModels(), before);
    EXPECT_TRUE(fake.runTimeErrors.empty());
}

TEST_F(FirstRunTest, ADefaultCopyThatIsNoDatabaseEndsTheStartWithTheRowsKept) {
    makeSuiteWithFlag(Value(-1), false);
    {
        // The inner block closes the file, so that its bytes are on disk before the window starts.
        QFile f(defaultCopy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const std::vector<ModelRow> before = storedModels();
    EXPECT_FALSE(start());
    // Both %1 in the text are replaced by the one arg call, which fills each place of the lowest
    // number.
    EXPECT_EQ(fake.runTimeErrors,
              std::vector<QString>{
                  QStringLiteral(R"(The first-run import from the default copy %1 failed: Could )"
                                 R"(not open the database (file "%1"): the file is not a )"
                                 R"(database. SQLite says: file is not a database. The store's )"
                                 R"(models were left as they were.)")
                      .arg(defaultCopy)});
    // The start ended before the groups were loaded, so the list stays empty.
    EXPECT_EQ(form->DistrictCB->count(), 0);
    EXPECT_EQ(storedModels(), before);
    // The flag is cleared even though the import failed, while the models stay. With the flag at 0
    // a later start does not try the import again.
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
}

TEST_F(FirstRunTest, AJetDefaultCopyNamesTheCommandThatConvertsTheSuite) {
    makeSuiteWithFlag(Value(-1), false);
    {
        QFile f(defaultCopy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jetDatabaseStart());
    }
    const std::vector<ModelRow> before = storedModels();
    EXPECT_FALSE(start());
    // Must stop the test here on a wrong count, because the first element is read next.
    ASSERT_EQ(fake.runTimeErrors.size(), 1u);
    // Only this part of the message is compared. The command it offers names the application
    // folder as an absolute path, not the default copy.
    EXPECT_TRUE(fake.runTimeErrors[0].contains(
        QDir::toNativeSeparators(defaultCopy) +
        " is a Jet database file, a kind this program does not read. Convert it with: "
        "stervan-store migrate " +
        QDir::toNativeSeparators(QFileInfo(app).absoluteFilePath())))
        << fake.runTimeErrors[0].toStdString();
    EXPECT_EQ(storedModels(), before);
}

#ifdef Q_OS_WIN
// On Windows the store and the default copy are found whatever their hidden
// or system attribute: a hidden store opens, a hidden default copy is
// imported, and the back-up copy at the close keeps the default copy's
// attributes.
struct AttributeCase {
    const char* name;
    DWORD attributes;
};
// Lets GoogleTest print the case's name instead of the bytes of the struct.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class HiddenSuiteFiles : public FirstRunTest,
                         public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(HiddenSuiteFiles, AreTheStoreAndTheDefaultCopy) {
    const DWORD attributes = GetParam().attributes;
    makeSuiteWithFlag(Value(-1), true);
    ASSERT_TRUE(setFileAttributes(storeFile, attributes));
    ASSERT_TRUE(setFileAttributes(defaultCopy, attributes));
    // Makes sure the attributes really took effect, since otherwise the test would pass on
    // ordinary files.
    ASSERT_EQ(fileAttributes(defaultCopy) & attributes, attributes);

    startShown();
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.ends.empty());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(storedModels(), defaultRows());
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
    EXPECT_EQ(form->DistrictCB->count(), 3);

    click(form->CloseCmd);
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(fileBytes(defaultCopy), fileBytes(storeFile));
    // Only these two bits are compared, as others may change when the file is written. In the
    // "Hidden" case the result must be the hidden bit alone, so a system bit gained at the close
    // fails as well.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(fileAttributes(defaultCopy) & kept, attributes & kept);
}

const AttributeCase kAttributeCases[] = {
    {"Hidden", FILE_ATTRIBUTE_HIDDEN},
    {"System", FILE_ATTRIBUTE_SYSTEM},
    {"HiddenAndSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
};
// The case name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Attributes, HiddenSuiteFiles, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace stervan::testing

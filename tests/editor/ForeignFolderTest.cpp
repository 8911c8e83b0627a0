// A suite in a folder whose name holds the byte 0xE9, which is not UTF-8: the
// window reaches the store, saves a path below that folder as the system's
// bytes, shows it again at the model click, and copies the store at the close.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "EditorFixture.h"
#include "platform/FileSystem.h"
#include "platform/SystemNames.h"
#include "tests/support/ByteNames.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace stervan::testing {
namespace {

#ifndef Q_OS_WIN

class ForeignFolderEditorTest : public EditorTest {
protected:
    ForeignFolderEditorTest() : folder_(foreignFolderName(tmp.path())) {
        suite = fromSystemName(folder_.bytes() + "/Suite");
        app = suite + "/Editor";
        storeFile = app + "/Stervan.mdb";
        defaultFolder = app + "/Default";
        defaultCopy = defaultFolder + "/Default.mdb";
        fake.setAppFolder(app);
    }

    void SetUp() override {
        ASSERT_TRUE(folder_.made());
        for (const QString& f : {suite, app, defaultFolder, suite + "/cat"}) {
            ASSERT_EQ(::mkdir(toSystemName(f).constData(), 0755), 0);
        }
    }

    void makeForeignSuite(const StoreSpec& contents) {
        buildStore(storeFile, contents);
        QFile catalog;
        QString reason;
        ASSERT_TRUE(openFile(catalog, suite + "/cat/b.cat", QIODevice::WriteOnly, &reason));
    }

    ForeignFolderGuard folder_;
};

TEST_F(ForeignFolderEditorTest, SavesThePathAsTheFoldersBytesAndShowsItAgain) {
    makeForeignSuite(sampleStore());
    startShown();
    ASSERT_TRUE(fake.runTimeErrors.empty()) << fake.runTimeErrors.front().toStdString();
    chooseGroup(0);
    ASSERT_EQ(form->ModelList->count(), 3);
    clickModel(1);
    typePath(QStringLiteral("cat/b.cat"));
    click(form->SaveCmd);
    ASSERT_EQ(fake.messages.size(), 1u);
    EXPECT_EQ(fake.messages[0].prompt, QStringLiteral("New model path successfully saved."));
    const QByteArray saved = folder_.bytes() + "/Suite/cat/b.cat";
    EXPECT_EQ(storedPath(0, QStringLiteral("b-axle")).textBytes(), saved);

    // Shown again with the byte read as Windows-1252, as any text of the
    // store that is not UTF-8; no edit.
    clickModel(0);
    clickModel(1);
    EXPECT_EQ(form->pathTxt->text(), fromWindows1252(saved));
    EXPECT_FALSE(form->SaveCmd->isEnabled());

    click(form->CloseCmd);
    EXPECT_TRUE(fake.runTimeErrors.empty());
    const QByteArray copied = fileBytes(defaultCopy);
    EXPECT_FALSE(copied.isEmpty()) << "no default copy";
    EXPECT_EQ(copied, fileBytes(storeFile));
    ASSERT_EQ(fake.shells.size(), 1u);
    EXPECT_EQ(toSystemName(fake.shells[0].workingFolder), folder_.bytes() + "/Suite/Editor");
}

TEST_F(ForeignFolderEditorTest, FirstRunImportsTheDefaultCopyThere) {
    StoreSpec contents = sampleStore();
    contents.flags = {Value(-1)};
    makeForeignSuite(contents);
    StoreSpec copy;
    copy.models = {{Value(1), Value("b-axle"), Value("/d/b.cat"), Value(0)}};
    buildStore(defaultCopy, copy);
    ASSERT_TRUE(start());
    EXPECT_TRUE(fake.runTimeErrors.empty());
    EXPECT_EQ(storedModels(), copy.models);
    EXPECT_EQ(readFlags(storeFile), std::vector<Value>{Value(0)});
}

// A failure names the file with the byte read as Windows-1252 ("é").
TEST_F(ForeignFolderEditorTest, FirstRunFailureNamesTheDefaultCopyReadably) {
    StoreSpec contents = sampleStore();
    contents.flags = {Value(-1)};
    makeForeignSuite(contents);
    buildStore(defaultCopy, StoreSpec{});
    execSql(defaultCopy, QStringLiteral("ALTER TABLE Stervan DROP COLUMN Path"));
    start();
    ASSERT_EQ(fake.runTimeErrors.size(), 1u);
    EXPECT_TRUE(fake.runTimeErrors[0].contains(
        readableName(defaultCopy) + QStringLiteral(" has no field Path in table Stervan.")))
        << fake.runTimeErrors[0].toStdString();
    EXPECT_TRUE(readableName(defaultCopy).contains(QString::fromUtf16(u"caf\u00e9/Suite")));
}

#endif

}  // namespace
}  // namespace stervan::testing

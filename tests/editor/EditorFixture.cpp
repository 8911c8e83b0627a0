/*
 * Lays out a store in a temporary folder, runs the real window on it with a faked platform, and
 * turns test steps into mouse and key events. The order matters: makeSuite creates the folders and
 * the store, start builds the window and loads it, and the clicking and typing helpers need that
 * window. What a step did to the data is read back from the store file, not from the window. A
 * failed ASSERT in a void helper ends only that helper, and the calling test goes on.
 */
#include "EditorFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/NativePaths.h"

namespace stervan::testing {

StoreSpec sampleStore() {
    StoreSpec contents;
    // Sorted by ID these are 3, 5, 7 at positions 0, 1, 2, and a model's last value is such a
    // position. The orphan's 3 lies past the last position although an ID 3 exists, so matching by
    // ID would list it under Axles.
    contents.groups = {
        {Value(7), Value("Gearboxes")}, {Value(3), Value("Axles")}, {Value(5), Value("Brakes")}};
    contents.models = {
        {Value(1), Value("b-axle"), Value(kAxlePaths[1]), Value(0)},
        {Value(2), Value("gear"), Value("/cat/gear.cat"), Value(2)},
        {Value(3), Value("C-axle"), Value(kAxlePaths[2]), Value(0)},
        {Value(4), Value("nopath"), Value(), Value(2)},
        {Value(5), Value("a-axle"), Value(kAxlePaths[0]), Value(0)},
        {Value(6), Value(), Value("/cat/unnamed.cat"), Value(2)},
        {Value(7), Value("orphan"), Value("/cat/orphan.cat"), Value(3)},
    };
    return contents;
}

// The folders are spelled as the program sees them on this platform: with "\"
// on Windows.
EditorTest::EditorTest()
    : suite(QDir::toNativeSeparators(tmp.path() + QStringLiteral("/Suite"))),
      app(suite + separator() + QStringLiteral("Editor")),
      storeFile(app + separator() + QStringLiteral("Stervan.mdb")),
      defaultFolder(app + separator() + QStringLiteral("Default")),
      defaultCopy(defaultFolder + separator() + QStringLiteral("Default.mdb")),
      fake(app) {}

// The window was built on a reference to fake, so it goes first, while fake and the temporary
// folder still exist.
EditorTest::~EditorTest() { form.reset(); }

void EditorTest::makeSuite(const StoreSpec& contents, bool withDefaultFolder) {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(app));
    buildStore(storeFile, contents);
    if (withDefaultFolder) {
        ASSERT_TRUE(QDir().mkpath(defaultFolder));
    }
}

void EditorTest::makeSuiteFile(const QString& relative, const QByteArray& bytes) {
    const QString name = inSuite(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool EditorTest::start() {
    form = std::make_unique<Form1>(fake);
    fake.setOwner(form.get());
    return form->Form_Load();
}

void EditorTest::startShown() {
    ASSERT_TRUE(start());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void EditorTest::chooseGroup(int index) {
    QComboBox* combo = form->DistrictCB;
    ASSERT_LT(index, combo->count());
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QModelIndex entry = view->model()->index(index, combo->modelColumn());
    // An entry outside the visible part of the list has a rectangle outside the viewport, where
    // the click would miss it.
    view->scrollTo(entry);
    const QPoint at = view->visualRect(entry).center();
    // The popup takes a click on its entry as the choice, on the release.
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_FALSE(view->isVisible()) << "the popup list did not close on the click";
}

void EditorTest::clickModel(int row) {
    QListWidget* list = form->ModelList;
    ASSERT_LT(row, list->count());
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

void EditorTest::typePath(const QString& text) {
    QLineEdit* edit = form->pathTxt;
    edit->setFocus();
    edit->selectAll();
    // With an empty `text` no keys are typed below, so this Backspace on the selection is what
    // clears the field.
    if (!edit->text().isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

void EditorTest::click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

QString EditorTest::inSuite(const QString& relative) const {
    return suite + separator() + QDir::toNativeSeparators(relative);
}

Value EditorTest::storedPath(int district, const QString& name) const {
    for (const ModelRow& row : storedModels()) {
        if (row.district == Value(district) && row.name == Value(name)) return row.path;
    }
    // The failure is recorded without stopping the test, which goes on with an empty Value, the
    // same as a Null path.
    ADD_FAILURE() << "no stored model " << name.toStdString() << " in group " << district;
    return {};
}

QStringList treeListing(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString entry = QDir(root).relativeFilePath(info.filePath());
        // Folders are listed by name alone, files as for example "Default/Default.mdb 8192
        // 1700000000000", so a file rewritten with the same size still shows by its time.
        if (info.isFile()) {
            entry += QStringLiteral(" %1 %2")
                         .arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch());
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

}  // namespace stervan::testing

#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "editor/Form1.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/StoreFixture.h"

class QPushButton;

namespace stervan::testing {

// A small store with the cases the window cares about. Groups by ID: "Axles"
// (ID 3, position 0), "Brakes" (ID 5, position 1, no models), "Gearboxes"
// (ID 7, position 2), inserted out of ID order. Models of Axles, listed as
// "a-axle", "b-axle", "C-axle" (names compared without regard to case, which
// Qt's own sort would not do); of Gearboxes a Null name, "gear" and "nopath"
// with a Null path; one model of no group.
StoreSpec sampleStore();

// The paths of sampleStore's Axles models as listed.
inline const char* const kAxlePaths[] = {"/cat/a.cat", "/cat/b.cat", "/cat/c.cat"};

// A suite in a temporary folder: <tmp>/Suite is the base folder, the
// application folder <tmp>/Suite/Editor holds the store and a Default folder.
// The window runs on a FakePlatform whose application folder is that one.
class EditorTest : public ::testing::Test {
protected:
    EditorTest();
    ~EditorTest() override;

    void makeSuite(const StoreSpec& contents, bool withDefaultFolder = true);
    // A path below the base folder (the suite), spelled natively.
    QString inSuite(const QString& relative) const;
    // A file below the base folder (the suite), with its folders.
    void makeSuiteFile(const QString& relative, const QByteArray& bytes = "catalog");

    // Creates the window and runs its start sequence.
    bool start();
    // start(), then shows the window and waits until it is exposed.
    void startShown();

    // The user's actions, through real input events.
    void chooseGroup(int index);  // opens the popup list and clicks the entry
    void clickModel(int row);
    void typePath(const QString& text);  // replaces the text by typing it
    void click(QPushButton* button);

    // The rows of table Stervan as a fresh connection reads them.
    std::vector<ModelRow> storedModels() const { return readModels(storeFile); }
    // The Path of the stored model that sampleStore lists at this place.
    Value storedPath(int district, const QString& name) const;

    QTemporaryDir tmp;
    QString suite;
    QString app;
    QString storeFile;
    QString defaultFolder;
    QString defaultCopy;
    FakePlatform fake;
    std::unique_ptr<Form1> form;
};

// Every file and folder below `root`, relative, sorted, with the size and
// modification time of each file: to show that nothing was created or written.
QStringList treeListing(const QString& root);

}  // namespace stervan::testing

#pragma once

#include <QString>
#include <memory>

#include "editor/Form1.h"
#include "platform/SqliteFile.h"
#include "tests/support/FakePlatform.h"

namespace stervan::testing {

// How long the program waits for a lock held elsewhere, in microseconds (as
// this process has it now: see ShortLockWait).
inline qint64 oneWait() { return qint64(sqliteBusyTimeoutMs()) * 1000; }

// What SQLite's sleeps and the message boxes saw of the cursor.
struct CursorWatch {
    qint64 slept = 0;  // microseconds asked for
    int sleeps = 0;
    int sleepsWithoutBusyCursor = 0;
    int boxesWithBusyCursor = 0;

    // Whether the busy cursor shows now.
    static bool busy();
    // From now on: SQLite's sleeps through the fault layer, and the boxes of
    // `fake`.
    void watch(FakePlatform& fake);
    ~CursorWatch();
};

// The window over a test suite's application folder, on the scripted
// platform, driven through its handlers as the user's actions run them.
// Destroying it runs no unload: after a run-time error or an end the real
// program stops where it is, and so does this one.
class FaultWindow {
public:
    explicit FaultWindow(const QString& appFolder);
    ~FaultWindow();

    // The start sequence; false when it ended the program or failed.
    bool start();
    // Each false when the step reported a run-time error (or the start had not
    // completed).
    bool chooseGroup(int position);
    bool chooseModel(int row);
    // Puts `text` into the path box, then presses Save. True when the save
    // was told as a success.
    bool save(const QString& text);

    // The one run-time error reported so far (empty text when there was none;
    // a test failure when there was more than one).
    QString runTimeError() const;

    FakePlatform fake;
    std::unique_ptr<Form1> form;
};

}  // namespace stervan::testing

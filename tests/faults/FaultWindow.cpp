/*
 * Runs Form1 on a FakePlatform by calling its handlers, and judges each step by the run-time
 * errors and messages the fake recorded. start() has to come first, since the later steps return
 * false without a form, and also once an error was reported. CursorWatch separately counts sleeps
 * and message boxes against the state of the override cursor.
 */
#include "FaultWindow.h"

#include "FaultVfs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>

namespace stervan::testing {

bool CursorWatch::busy() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c != nullptr && c->shape() == Qt::WaitCursor;
}

// Both callbacks keep `this`, so the object must not move, and `fake` must show no box after it is
// gone. There is one sleep observer per process: a second watch() replaces the first.
void CursorWatch::watch(FakePlatform& fake) {
    FaultVfs::onSleep([this](int micros) {
        slept += micros;
        ++sleeps;
        if (!busy()) ++sleepsWithoutBusyCursor;
    });
    fake.onMessage = [this](const ShownMessage&) {
        // Counts a box under any override cursor, not just the wait cursor that busy() looks for.
        if (QGuiApplication::overrideCursor() != nullptr) ++boxesWithBusyCursor;
    };
}

CursorWatch::~CursorWatch() { FaultVfs::onSleep({}); }

FaultWindow::FaultWindow(const QString& appFolder) : fake(appFolder) {}

// The form was built on `fake`, so it goes first.
FaultWindow::~FaultWindow() { form.reset(); }

bool FaultWindow::start() {
    form = std::make_unique<Form1>(fake);
    fake.setOwner(form.get());
    return form->Form_Load();
}

bool FaultWindow::chooseGroup(int position) {
    if (!form || !fake.runTimeErrors.empty()) return false;
    form->DistrictCB->setCurrentIndex(position);
    form->DistrictCB_Click();
    return fake.runTimeErrors.empty();
}

bool FaultWindow::chooseModel(int row) {
    if (!form || !fake.runTimeErrors.empty()) return false;
    // The selection's change runs ModelList_Click.
    form->ModelList->setCurrentRow(row);
    return fake.runTimeErrors.empty();
}

bool FaultWindow::save(const QString& text) {
    if (!form || !fake.runTimeErrors.empty()) return false;
    form->pathTxt->setText(text);
    // Success needs exactly one new message: with 2 before, there must be 3 after, the last being
    // the success text.
    const size_t told = fake.messages.size();
    form->SaveCmd_Click();
    return fake.runTimeErrors.empty() && fake.messages.size() == told + 1 &&
           fake.messages.back().prompt == QStringLiteral("New model path successfully saved.");
}

QString FaultWindow::runTimeError() const {
    EXPECT_LE(fake.runTimeErrors.size(), 1u) << "more than one run-time error was reported";
    return fake.runTimeErrors.empty() ? QString() : fake.runTimeErrors.front();
}

}  // namespace stervan::testing

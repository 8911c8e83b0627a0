#pragma once

#include <QString>
#include <QWidget>

#include "platform/CommonDialog.h"
#include "platform/NativePaths.h"
#include "store/Store.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace stervan {

class Platform;

// The program's one window: the model-path editor. It owns the open store from
// Form_Load until Form_Unload.
//
// Failures: every handler that Qt runs catches what its steps throw and hands
// the message to Platform::RunTimeError, then does nothing more. The real
// report ends the program; a test's fake records it and returns. Only
// BrowseCmd_Click ends quietly on a failure.
//
// List indexes, read at the moment each handler runs: the group position is
// DistrictCB->currentIndex(); the model position is the selected row of
// ModelList (modelListIndex()), -1 when no row is selected. The list's current
// row alone is not a choice.
//
// The model list by keyboard: taking the focus with no model chosen leaves it
// without a current row, so the first Down (or Space) chooses the first
// model. A chosen model stays chosen until the next group click: no click
// (with Ctrl or below the last row) and no key (Ctrl+Space) deselects it.
//
// When the handlers run:
// - DistrictCB_Click: a choice of an entry from the popup list, or by the arrow
//   keys or the wheel on the closed box (QComboBox::activated). Typed text is
//   never a choice: Enter in the box, or leaving it, keeps the chosen entry and
//   puts its name back in the box over the typed text.
// - ModelList_Click: once for each choice of a row: when the selection moves to
//   a row (a mouse press on another row, the arrow keys, setCurrentRow from
//   code), or when a click lands on the row already selected. A click on a new
//   row runs it once, on the press. Clearing the list runs nothing.
// - pathTxt_Change: every change of the text, typed or set from code, inside
//   the setting call. Setting the text it already holds is no change.
// - Form_Unload: the first close of the window by any means (Close button,
//   close box, close()).
class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(Platform& platform, QWidget* parent = nullptr);
    ~Form1() override;

    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // The controls, in tab order; each one's objectName is its member name.
    QLabel* Label1;
    QComboBox* DistrictCB;
    QLabel* Label2;
    QListWidget* ModelList;
    QLineEdit* pathTxt;
    QPushButton* BrowseCmd;
    QPushButton* SaveCmd;
    QPushButton* CloseCmd;
    CommonDialog CommonDialog1;

    // Read access to the form-level state, for tests and benchmarks.
    bool pathChangedValue() const { return pathChanged; }
    const QString& newPathValue() const { return newPath; }
    const QString& baseFolderValue() const { return baseFolder; }
    bool isStoreOpen() const { return pathDb != nullptr; }

    // ModelList's list index: its selected row, -1 when none is selected.
    int modelListIndex() const;

public slots:
    // The start sequence. True when it completed and the window may be shown;
    // false when the store is missing (the program was told to end) or a step
    // failed (the run-time error was reported).
    bool Form_Load();
    // Closes the store, refreshes the default copy, starts the companion.
    void Form_Unload();

    void DistrictCB_Click();
    void ModelList_Click();
    void pathTxt_Change();
    void BrowseCmd_Click();
    void SaveCmd_Click();
    void CloseCmd_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What assistive technology reads: each list named by its caption, the
    // path box by what it holds (the window's role comes from a factory the
    // constructor installs first). Nothing visible.
    void nameForAssistiveTechnology();
    // The model list's keyboard and Ctrl handling (see above); true when the
    // event was dealt with here.
    bool filterModelList(QObject* watched, QEvent* event);

    // True when the path was written; false when it was refused (and the
    // user told why), with the edit left pending.
    bool SavePath();
    [[nodiscard]] store::RowFound WritePath(const QString& path, qint32 groupPosition,
                                            qint32 modelPosition);
    void LoadDefaultPaths();
    // Puts the chosen group's name back into the group box (empty when none
    // is chosen), over any text typed there.
    void showChosenGroup();

    // Runs one handler's steps; a failure goes to the run-time error report.
    // False when a step failed.
    template <typename Steps>
    bool guarded(Steps&& steps);

    // The open store (pathDb); a handler that runs without one fails.
    Database& database();

    Platform& platform_;

    // Form-level state.
    store::DatabasePtr pathDb;
    store::RecordsetPtr pathRs;
    bool pathChanged = false;
    QString newPath;
    QString baseFolder;
    // What the last group click listed: the rows the model list shows.
    store::ModelListing listed_;

    bool unloaded_ = false;
    // Whether the selection of ModelList moved since the last mouse press on
    // it: a click that moved it has run ModelList_Click already.
    bool selectionMovedSincePress_ = false;
};

}  // namespace stervan

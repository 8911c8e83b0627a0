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
// the message to Platform::RunTimeError ("Out of memory." when memory ran
// out), then does nothing more. The real report ends the program; a test's
// fake records it and returns. BrowseCmd_Click ends quietly on any other
// failure. Causes the user can mend are told in a box titled "Stervan" and
// keep the window: at a group or model click the store locked by another
// program (the window is then as it was before the click, the previous group
// and model chosen, the path box and its edit as they were); at a save a
// lock, a write protection or a full disk (the edit kept); at the close a
// default copy that cannot be refreshed (the user may close without it, or
// keep the window and close again later). A store that another program
// replaced or removed under the window is read and written no more: each
// handler says so, and the close copies nothing over the default copy.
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
//   close box, close()), and again at the next close after the user chose to
//   keep the window when the default copy could not be refreshed.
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
    // False when the default copy could not be refreshed and the user chose
    // to keep the window: the store is then open again and the window stays.
    bool Form_Unload();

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
    // The parts of the constructor: the window itself, its controls in tab
    // order with their places, and the handlers' connections.
    void setUpWindow();
    void setUpControls();
    void connectHandlers();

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
    // Opens the store at the start; a store locked by another program is
    // asked about (try again, or end).
    void openAtStart(const QString& storeFile);
    // Puts the chosen group's name back into the group box (empty when none
    // is chosen), over any text typed there.
    void showChosenGroup();

    // Runs one handler's steps; a failure goes to the run-time error report.
    // False when a step failed.
    template <typename Steps>
    bool guarded(Steps&& steps);

    // Runs a click's reads of the store under the busy cursor. A failure
    // the user can try again after (the store locked by another program, or
    // replaced under the window) is caught: the text to tell, with
    // `notRead` saying what was not read. Empty text when the reads went
    // through; any other failure goes on.
    template <typename Reads>
    QString readForClick(const QString& notRead, Reads&& reads);

    // What is told when the store was replaced or removed under the window.
    QString storeReplacedText() const;
    // Chooses the model at `row` in the list (none for -1) as the program's
    // own step, running no handler.
    void chooseModelQuietly(int row);

    // The open store (pathDb), opened again first when a close that kept the
    // window had closed it; a handler that runs without one fails.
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

    // The model whose path the path box shows (its model position in the
    // list), -1 when none: what a model click that could not read goes back to.
    int chosenModel_ = -1;

    // Set from a model click that could not read until the list's handling of
    // the event that chose the row is over: no choice in the list counts.
    bool ignoreListChoices_ = false;
    // Set when a close kept the window: the store is opened again at its
    // next use, if it is still the store this window opened at its start.
    bool reopenStore_ = false;
    // The store this window opened at its start, for the window's whole life:
    // no other file at its name is written or copied over the default copy.
    store::StoreMark storeMark_;
    bool unloaded_ = false;
    // Whether the selection of ModelList moved since the last mouse press on
    // it: a click that moved it has run ModelList_Click already.
    bool selectionMovedSincePress_ = false;
};

}  // namespace stervan

#include "editor/Form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>
#include <QStringListModel>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "editor/CaptionFit.h"
#include "editor/StervanIcon.h"
#include "platform/DBEngine.h"
#include "platform/DbError.h"
#include "platform/Failure.h"
#include "platform/NativePaths.h"
#include "platform/Platform.h"
#include "platform/SystemNames.h"
#include "store/BackupCopy.h"
#include "store/FirstRun.h"
#include "store/StoreFiles.h"

namespace stervan {

namespace {

const QString kCaption = QStringLiteral("Define Stervan");
const QString kStoreMissing = QStringLiteral("Stervan.mdb is not found!");
const QString kBadPath = QStringLiteral("Bad file name or path.");
const QString kSaved = QStringLiteral("New model path successfully saved.");
const QString kSaveQuestion =
    QStringLiteral("The current path has been modified, would you like to save it?");
const QString kSaveQuestionTitle = QStringLiteral("Confirmation");
const QString kListOutdated =
    QStringLiteral("The model list no longer matches the store. Choose the group again.");
const QString kChooseModel = QStringLiteral("Choose a model before saving.");
const QString kNotSaved = QStringLiteral(
    "The path was not saved: %1\n\nThe edit is kept: Save "
    "tries again.");
const QString kGroupNotRead = QStringLiteral(
    "The group's models were not read: %1\n\nThe window "
    "is as it was: choose the group again.");
const QString kModelNotRead = QStringLiteral(
    "The model's path was not read: %1\n\nThe window is "
    "as it was: choose the model again.");
const QString kStoreReplaced = QStringLiteral(
    "%1 was replaced or removed by another program after this window opened it, "
    "so nothing was read from it or written to it. Close the window and start the "
    "program again.");
const QString kNotRefreshed =
    QStringLiteral("%1\n\nThe default copy was not refreshed. Close without refreshing it?");
const QString kLockedAtStart = QStringLiteral(
    "The store %1 is locked by another program (waited %2 s), so it cannot be read. Close "
    "that program or let it finish. Try again?");
const QString kOverwriteInPlace = QStringLiteral("%1 Overwrite it anyway?");
const QString kStrangerNotCopied = QStringLiteral(
    "%1 was replaced or removed by another program after this window opened it: "
    "the default copy %2 was not refreshed, since that would copy the other "
    "program's file over it.");
const QString kCatalogFilter = QStringLiteral("VORLAK Catlog Files (*.cat)|*.cat|");
// What a screen reader calls the path box.
const QString kPathBoxName = QStringLiteral("Catalog file path");

// The dialog's no-change-directory flag.
constexpr qint32 kNoChangeDir = 8;

// Positions and sizes are kept in twips, 15 to a pixel at 96 dots per inch;
// Qt scales logical pixels for other screens. At a scale that is not whole
// (125 %, 150 %) a logical pixel is not a whole number of the screen's pixels:
// a control whose edge falls between two of them loses its frame line there
// (Qt clips it away, or the list's inside paints over it), and controls one
// logical pixel apart may touch. There every edge goes to the nearest logical
// position that is a whole screen pixel: every 4th at 125 %, every 2nd at
// 150 %.
constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips) { return twips / kTwipsPerPixel; }

bool isWhole(qreal value) { return std::abs(value - std::round(value)) < 1e-3; }

// The step of the logical positions that are whole screen pixels at `scale`:
// 1 at a whole scale, and where no step of up to 4 is (such a scale is left
// as Qt places it).
int wholePixelStep(qreal scale) {
    for (int step = 1; step <= 4; ++step) {
        if (isWhole(scale * step)) return step;
    }
    return 1;
}

int onStep(int logical, int step) { return qRound(qreal(logical) / step) * step; }

void place(QWidget* w, int left, int top, int width, int height) {
    const int step = wholePixelStep(w->devicePixelRatioF());
    const int x = onStep(px(left), step);
    const int y = onStep(px(top), step);
    w->setGeometry(x, y, onStep(px(left) + px(width), step) - x,
                   onStep(px(top) + px(height), step) - y);
}

// No two controls touch in the twips; where the steps made two touch (the
// path box and Browse, a pixel apart), the first gives up a step.
void keepApart(const QList<QWidget*>& controls) {
    for (QWidget* a : controls) {
        const int step = wholePixelStep(a->devicePixelRatioF());
        for (QWidget* b : controls) {
            const QRect ra = a->geometry();
            const QRect rb = b->geometry();
            const bool sameRows = ra.top() <= rb.bottom() && rb.top() <= ra.bottom();
            const bool sameColumns = ra.left() <= rb.right() && rb.left() <= ra.right();
            if (sameRows && ra.right() + 1 == rb.left()) a->resize(ra.width() - step, ra.height());
            if (sameColumns && ra.bottom() + 1 == rb.top())
                a->resize(ra.width(), ra.height() - step);
        }
    }
}

// The group box's entries: plain texts, chosen and never edited in the list.
// Filled in one step, with no item object per entry as the box's own model
// would make.
class GroupEntries final : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
};

// The model list's selection: a chosen model stays chosen. Qt's list
// deselects its row on Ctrl with a click or with Space, and on a click below
// the last row, while the path box still shows the model's path; here a
// command of those gestures (it selects, deselects or toggles) that would
// leave no row selected is refused. A plain clear, as when the list is
// emptied for a group click, clears as before.
class ModelChoice final : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    void select(const QItemSelection& selection, SelectionFlags command) override {
        const bool gesture = (command & (Select | Deselect | Toggle)) != NoUpdate;
        if (gesture && hasSelection() && leavesNothingSelected(selection, command)) return;
        QItemSelectionModel::select(selection, command);
    }

private:
    bool leavesNothingSelected(const QItemSelection& selection, SelectionFlags command) const {
        QModelIndexList after = command.testFlag(Clear) ? QModelIndexList() : selectedIndexes();
        for (const QModelIndex& index : selection.indexes()) {
            const bool selected = after.contains(index);
            if (command.testFlag(Select) && !selected) {
                after << index;
            } else if (selected && (command.testFlag(Deselect) || command.testFlag(Toggle))) {
                after.removeAll(index);
            } else if (!selected && command.testFlag(Toggle)) {
                after << index;
            }
        }
        return after.isEmpty();
    }
};

// The program's window as assistive technology reads it. Qt reads a plain
// top-level widget as a nameless pane; this one is a window named by its title.
QAccessibleInterface* windowForAssistiveTechnology(const QString& className, QObject* object) {
    if (className != QLatin1String(Form1::staticMetaObject.className())) return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

// The busy cursor over the application while the store is worked on, which
// may wait a few seconds for a lock another program holds.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

bool isEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

Form1::Form1(Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      // Created in tab order: the focus chain follows the order of creation.
      Label1(new QLabel(this)),
      DistrictCB(new QComboBox(this)),
      Label2(new QLabel(this)),
      ModelList(new QListWidget(this)),
      pathTxt(new QLineEdit(this)),
      BrowseCmd(new QPushButton(this)),
      SaveCmd(new QPushButton(this)),
      CloseCmd(new QPushButton(this)),
      CommonDialog1(platform),
      platform_(platform) {
    setUpWindow();
    setUpControls();
    nameForAssistiveTechnology();
    ModelList->installEventFilter(this);
    DistrictCB->setFocus();
    // Centred on the screen (the window has no owner), at the nearest whole
    // position: at 150 % the screen's size in logical pixels is not whole.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        setGeometry(QRect(QPoint(area.x() + qRound((area.width() - width()) / 2.0),
                                 area.y() + qRound((area.height() - height()) / 2.0)),
                          size()));
    }
    connectHandlers();
}

void Form1::setUpWindow() {
    // Before anything (the title, a caption) tells assistive technology of a
    // change and so makes the window's accessible interface. Qt keeps one
    // copy of a factory however often it is installed.
    QAccessible::installFactory(windowForAssistiveTechnology);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon(stervanIcon());
    setFixedSize(px(4950), px(4500));
}

void Form1::setUpControls() {
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(QStringLiteral("Select a model group:"));
    place(Label1, 150, 210, 1665, 255);

    DistrictCB->setObjectName(QStringLiteral("DistrictCB"));
    // The model first: given to an editable box, it is handed on to the
    // box's completer as well.
    DistrictCB->setModel(new GroupEntries(DistrictCB));
    DistrictCB->setEditable(true);
    DistrictCB->setInsertPolicy(QComboBox::NoInsert);
    // No completion: typed text is never a choice of an entry.
    DistrictCB->setCompleter(nullptr);
    // The box has a fixed size: it must not measure every entry for a size hint.
    DistrictCB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DistrictCB->setMinimumContentsLength(1);
    if (auto* popupList = qobject_cast<QListView*>(DistrictCB->view())) {
        popupList->setUniformItemSizes(true);
    }
    DistrictCB->installEventFilter(this);
    place(DistrictCB, 1890, 180, 2955, 315);

    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setText(QStringLiteral("Select a model:"));
    place(Label2, 150, 600, 1245, 255);
    fitCaptions({Label1, Label2});

    ModelList->setObjectName(QStringLiteral("ModelList"));
    ModelList->setSelectionMode(QAbstractItemView::SingleSelection);
    ModelList->setSortingEnabled(false);
    ModelList->setUniformItemSizes(true);
    {
        QItemSelectionModel* qtSelection = ModelList->selectionModel();
        ModelList->setSelectionModel(new ModelChoice(ModelList->model(), ModelList));
        delete qtSelection;
    }
    ModelList->viewport()->installEventFilter(this);
    place(ModelList, 90, 870, 4755, 2595);
    // At a scale that is not whole the viewport's fill, rounded outwards to
    // whole screen pixels, would cover the frame's far lines: the list fills
    // its inside itself there, under its frame.
    if (!isWhole(ModelList->devicePixelRatioF())) {
        ModelList->viewport()->setAutoFillBackground(false);
        ModelList->setBackgroundRole(QPalette::Base);
        ModelList->setAutoFillBackground(true);
    }

    pathTxt->setObjectName(QStringLiteral("pathTxt"));
    pathTxt->setMaxLength(std::numeric_limits<int>::max());
    place(pathTxt, 90, 3600, 4005, 315);

    const auto setUpButton = [](QPushButton* button, const char* name, const char* caption) {
        button->setObjectName(QLatin1String(name));
        button->setText(QLatin1String(caption));
        button->setAutoDefault(false);
        button->setDefault(false);
    };
    setUpButton(BrowseCmd, "BrowseCmd", "Browse");
    BrowseCmd->setEnabled(false);
    place(BrowseCmd, 4110, 3600, 735, 345);
    setUpButton(SaveCmd, "SaveCmd", "Save");
    SaveCmd->setEnabled(false);
    place(SaveCmd, 1350, 4080, 735, 315);
    setUpButton(CloseCmd, "CloseCmd", "Close");
    place(CloseCmd, 2610, 4080, 735, 315);
    keepApart({Label1, DistrictCB, Label2, ModelList, pathTxt, BrowseCmd, SaveCmd, CloseCmd});
}

void Form1::connectHandlers() {
    connect(DistrictCB, &QComboBox::activated, this, &Form1::DistrictCB_Click);
    connect(ModelList, &QListWidget::itemSelectionChanged, this, [this] {
        selectionMovedSincePress_ = true;
        if (!ignoreListChoices_ && modelListIndex() >= 0) ModelList_Click();
    });
    connect(ModelList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!ignoreListChoices_ && !selectionMovedSincePress_ &&
            ModelList->row(item) == modelListIndex()) {
            ModelList_Click();
        }
    });
    connect(pathTxt, &QLineEdit::textChanged, this, &Form1::pathTxt_Change);
    connect(BrowseCmd, &QPushButton::clicked, this, &Form1::BrowseCmd_Click);
    connect(SaveCmd, &QPushButton::clicked, this, &Form1::SaveCmd_Click);
    connect(CloseCmd, &QPushButton::clicked, this, &Form1::CloseCmd_Click);
}

Form1::~Form1() = default;

void Form1::nameForAssistiveTechnology() {
    // Each caption labels the control below it. The captions have no access
    // key, so a buddy only names: no shortcut, no underline.
    Label1->setBuddy(DistrictCB);
    Label2->setBuddy(ModelList);
    // A combo box on Linux is read by its text while it has one, and by its
    // label relation; its text field takes the keyboard and is named too. A
    // list takes no name from its buddy.
    DistrictCB->setAccessibleName(Label1->text());
    DistrictCB->lineEdit()->setAccessibleName(Label1->text());
    ModelList->setAccessibleName(Label2->text());
    pathTxt->setAccessibleName(kPathBoxName);
}

int Form1::modelListIndex() const {
    const QModelIndexList selected = ModelList->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

template <typename Steps>
bool Form1::guarded(Steps&& steps) {
    try {
        steps();
        return true;
    } catch (const std::bad_alloc&) {
        // Nothing here may need memory: the text exists already.
        platform_.RunTimeError(outOfMemoryMessage());
    } catch (const std::exception& e) {
        platform_.RunTimeError(messageOf(e));
    } catch (...) {
        platform_.RunTimeError(QStringLiteral("An unknown failure occurred."));
    }
    return false;
}

template <typename Reads>
QString Form1::readForClick(const QString& notRead, Reads&& reads) {
    const BusyCursor busy;
    try {
        reads();
    } catch (const DbError& e) {
        if (store::storeReplaced(e)) return storeReplacedText();
        if (!store::lockedByAnotherProgram(e)) throw;
        return notRead.arg(e.message());
    }
    return {};
}

QString Form1::storeReplacedText() const {
    return kStoreReplaced.arg(shownName(store::storeFile(platform_.AppPath())));
}

void Form1::chooseModelQuietly(int row) {
    const QSignalBlocker blocker(ModelList);
    QItemSelectionModel* selection = ModelList->selectionModel();
    if (row < 0) {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        selection->setCurrentIndex(ModelList->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect);
    }
}

Database& Form1::database() {
    if (!pathDb && reopenStore_) {
        pathDb = store::reopenStore(store::storeFile(platform_.AppPath()), storeMark_);
        reopenStore_ = false;
    }
    if (!pathDb) throw Failure(QStringLiteral("The store is not open."));
    return *pathDb;
}

bool Form1::Form_Load() {
    bool completed = false;
    guarded([this, &completed] {
        pathChanged = false;
        const QString appFolder = platform_.AppPath();
        QString found;
        {
            const BusyCursor busy;
            // The store is the store whatever its hidden or system attribute.
            found = platform_.Dir(store::storeFile(appFolder), vbHidden | vbSystem);
        }
        baseFolder = parentFolder(appFolder);
        if (found.isEmpty()) {
            platform_.MsgBox(kStoreMissing, vbOKOnly);
            platform_.End(1);
            return;
        }

        openAtStart(store::storeFile(appFolder));
        const BusyCursor busy;
        if (store::firstRunCheck(*pathDb, pathRs)) LoadDefaultPaths();

        DistrictCB->clear();
        ModelList->clear();

        store::openGroups(*pathDb, pathRs);
        QStringList groups;
        const FieldRef name = pathRs->Fields(0);  // looked up once, read per group
        while (!pathRs->Eof()) {
            groups << name.value().toText();
            pathRs->MoveNext();
        }
        pathRs->Close();
        storeMark_ = store::markStore(*pathDb);
        static_cast<QStringListModel*>(DistrictCB->model())->setStringList(groups);
        // Qt makes the first entry of an empty box current: no group is chosen.
        DistrictCB->setCurrentIndex(-1);
        completed = true;
    });
    return completed;
}

void Form1::openAtStart(const QString& storeFile) {
    for (;;) {
        QString locked;
        {
            const BusyCursor busy;
            try {
                pathDb = store::openStore(storeFile);
                return;
            } catch (const DbError& e) {
                if (!store::lockedByAnotherProgram(e)) throw;
                locked = e.message();
            }
        }
        // Yes waits once more; No ends as any failure at the start does.
        if (platform_.MsgBox(
                kLockedAtStart.arg(shownName(storeFile)).arg(sqliteBusyTimeoutMs() / 1000.0),
                vbYesNo) != vbYes) {
            throw Failure(locked);
        }
    }
}

void Form1::LoadDefaultPaths() {
    const QString defaultCopy = store::defaultCopyFile(platform_.AppPath());
    if (platform_.Dir(defaultCopy, vbHidden | vbSystem).isEmpty()) return;
    store::importDefaultCopy(database(), defaultCopy);
}

void Form1::DistrictCB_Click() {
    guarded([this] {
        const int listIndex = DistrictCB->currentIndex();
        if (listIndex == -1) return;
        // The query's opening takes the lock to read: a lock another program
        // holds is met there, before anything in the window has changed.
        DataStamp readIn;
        const QString notRead = readForClick(kGroupNotRead, [this, listIndex, &readIn] {
            readIn = store::openListedModels(database(), pathRs, listIndex);
        });
        if (!notRead.isEmpty()) {
            // Back to the group the list shows.
            DistrictCB->setCurrentIndex(listed_.groupPosition);
            showChosenGroup();
            platform_.MsgBox(notRead, vbOKOnly);
            return;
        }

        const BusyCursor busy;
        ModelList->clear();
        listed_ = {};
        chosenModel_ = -1;
        // Runs pathTxt_Change when the text changes; the resets below undo it.
        pathTxt->setText(QString());
        SaveCmd->setEnabled(false);
        BrowseCmd->setEnabled(false);
        pathChanged = false;

        // The rows are let go before the list makes its items: a big group
        // does not hold both at once. The names are shared with the items.
        listed_ = store::readListing(*pathRs, listIndex, std::move(readIn));
        ModelList->addItems(listed_.names);
    });
}

void Form1::ModelList_Click() {
    guarded([this] {
        const qint32 modelPosition = modelListIndex();
        if (modelPosition == -1) return;
        const qint32 groupPosition = DistrictCB->currentIndex();
        store::RowFound found = store::RowFound::No;
        QString path;
        const QString notRead = readForClick(kModelNotRead, [&] {
            store::PositionalRow row =
                store::positionalRead(database(), pathRs, groupPosition, modelPosition, listed_);
            found = row.found;
            path = std::move(row.path).toText();
        });
        if (!notRead.isEmpty()) {
            // Back to the model whose path the box shows, so that a save
            // writes to that model and no other. The list's own handling of
            // the key or click that chose the row may select it once more
            // after this returns: until that is over, no choice of the list
            // counts, and the model is chosen back again before the box.
            pathRs.reset();
            chooseModelQuietly(chosenModel_);
            ignoreListChoices_ = true;
            QMetaObject::invokeMethod(
                this,
                [this, notRead] {
                    chooseModelQuietly(chosenModel_);
                    ignoreListChoices_ = false;
                    platform_.MsgBox(notRead, vbOKOnly);
                },
                Qt::QueuedConnection);
            return;
        }
        if (found == store::RowFound::No) {
            platform_.MsgBox(kListOutdated, vbOKOnly);
            return;
        }
        // Runs pathTxt_Change; the resets below undo it.
        pathTxt->setText(path);
        chosenModel_ = modelPosition;
        pathChanged = false;
        SaveCmd->setEnabled(false);
        BrowseCmd->setEnabled(true);
    });
}

void Form1::pathTxt_Change() {
    guarded([this] {
        SaveCmd->setEnabled(true);
        pathChanged = true;
    });
}

void Form1::SaveCmd_Click() {
    guarded([this] { SavePath(); });
}

bool Form1::SavePath() {
    const QString trimmed = trimSpaces(pathTxt->text());
    newPath = resolveSavePath(trimmed, baseFolder);
    const qint32 groupPosition = DistrictCB->currentIndex();
    const qint32 modelPosition = modelListIndex();
    bool named = false;
    store::RowFound written = store::RowFound::No;
    QString notSaved;
    {
        // The lookup of the file may take as long as the write on a slow disk.
        const BusyCursor busy;
        // An empty box, or a folder's name with its separator, names no file.
        named = lastPartNamed(newPath) && !platform_.Dir(newPath).isEmpty();
        if (named) {
            try {
                written = WritePath(newPath, groupPosition, modelPosition);
            } catch (const DbError& e) {
                // A lock, a write protection or a full disk: the user can mend
                // it and save again. A store replaced under the window takes
                // no more writes. Anything else ends the program.
                if (store::storeReplaced(e)) {
                    notSaved = storeReplacedText();
                } else if (store::userCanMend(e) || e.notADatabase()) {
                    // Another file written over the store in place, or the
                    // store cut short: the edit is not lost to it either.
                    notSaved = e.message();
                } else {
                    throw;
                }
            }
        }
    }
    if (!named) {
        platform_.MsgBox(kBadPath, vbOKOnly);
        return false;
    }
    if (!notSaved.isEmpty()) {
        platform_.MsgBox(kNotSaved.arg(notSaved), vbOKOnly);
        return false;
    }
    if (written == store::RowFound::No) {
        // Nothing was written: no success, and the edit stays offered for saving.
        platform_.MsgBox(groupPosition < 0 || modelPosition < 0 ? kChooseModel : kListOutdated,
                         vbOKOnly);
        return false;
    }
    // The store as this window's own write left it.
    store::refreshMark(storeMark_, database());
    platform_.MsgBox(kSaved, vbOKOnly);
    SaveCmd->setEnabled(false);
    pathChanged = false;
    return true;
}

store::RowFound Form1::WritePath(const QString& path, qint32 groupPosition, qint32 modelPosition) {
    // A store that was write-protected when it was opened is opened again for
    // writing once the protection is gone.
    if (pathDb && pathDb->isReadOnly() &&
        !DBEngine::opensForReadingOnly(store::storeFile(platform_.AppPath()))) {
        pathRs.reset();
        store::closeStore(pathDb);
        reopenStore_ = true;
    }
    return store::WritePath(database(), pathRs, path, groupPosition, modelPosition, listed_);
}

void Form1::BrowseCmd_Click() {
    // The one handler that traps failures: giving up the dialog, or any other
    // failure but the lack of memory, ends it quietly with nothing changed.
    try {
        CommonDialog1.CancelError = true;
        CommonDialog1.InitDir = baseFolder;
        CommonDialog1.Flags = kNoChangeDir;
        CommonDialog1.Filter = kCatalogFilter;
        do {
            CommonDialog1.FileName.clear();
            CommonDialog1.ShowOpen();
        } while (CommonDialog1.FileName.isEmpty());
        pathTxt->setText(CommonDialog1.FileName);
    } catch (const std::bad_alloc&) {
        platform_.RunTimeError(outOfMemoryMessage());
    } catch (...) {
    }
}

void Form1::CloseCmd_Click() {
    guarded([this] {
        // Yes keeps the edit: a save that is refused leaves the window open
        // with it, and the next Close asks again.
        if (pathChanged && platform_.MsgBox(kSaveQuestion, vbYesNo, kSaveQuestionTitle) == vbYes &&
            !SavePath()) {
            return;
        }
        close();
    });
}

bool Form1::Form_Unload() {
    bool keepWindow = false;
    guarded([this, &keepWindow] {
        const QString appFolder = platform_.AppPath();
        const QString defaultCopy = store::defaultCopyFile(appFolder);
        bool replaced = false;
        QString notRefreshed;
        QString inPlaceOnly;
        {
            // The copy waits for a store that another program holds locked.
            const BusyCursor busy;
            // A file put in the store's place is another program's: it is not
            // copied over the default copy.
            replaced = pathDb && !pathDb->stillTheFileOpened();
            pathRs.reset();
            store::closeStore(pathDb);
            // Nor is the store's own file when another program wrote it over
            // in place, or when it is no longer the store this window opened
            // at its start (the store was closed and opened again meanwhile).
            replaced = replaced ||
                       !store::stillTheMarkedStore(storeMark_, store::storeCopySource(appFolder));
            if (!replaced) {
                try {
                    store::backupCopy(store::storeCopySource(appFolder), defaultCopy);
                } catch (const store::InPlaceOnly& e) {
                    inPlaceOnly = e.message();
                } catch (const store::BackupRefused& e) {
                    notRefreshed = e.message();
                }
            }
        }
        if (!inPlaceOnly.isEmpty()) {
            // Never written in place unasked: No keeps the window, as for a
            // copy that could not be made.
            if (platform_.MsgBox(kOverwriteInPlace.arg(inPlaceOnly), vbYesNo) != vbYes) {
                reopenStore_ = true;
                keepWindow = true;
                return;
            }
            const BusyCursor busy;
            try {
                store::backupCopy(store::storeCopySource(appFolder), defaultCopy,
                                  store::InPlace::Allowed);
            } catch (const store::BackupRefused& e) {
                notRefreshed = e.message();
            }
        }
        if (replaced) {
            platform_.MsgBox(kStrangerNotCopied.arg(shownName(store::storeFile(appFolder)),
                                                    shownName(defaultCopy)),
                             vbOKOnly);
        } else if (!notRefreshed.isEmpty() &&
                   platform_.MsgBox(kNotRefreshed.arg(notRefreshed), vbYesNo) != vbYes) {
            // The window stays: the user mends the cause and closes again,
            // which tries the copy again. The store is opened again at the
            // window's next use of it, not here: when another program holds
            // it locked, that would be a second wait at this close.
            reopenStore_ = true;
            keepWindow = true;
            return;
        }
        platform_.Shell(store::companionFile(appFolder), appFolder);
    });
    return !keepWindow;
}

void Form1::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        if (!Form_Unload()) {
            unloaded_ = false;
            event->ignore();
            return;
        }
    }
    event->accept();
}

void Form1::showChosenGroup() {
    const int chosen = DistrictCB->currentIndex();
    const QString name = chosen >= 0 ? DistrictCB->itemText(chosen) : QString();
    if (DistrictCB->lineEdit()->text() == name) return;
    const QSignalBlocker blocker(DistrictCB->lineEdit());
    DistrictCB->lineEdit()->setText(name);
}

bool Form1::filterModelList(QObject* watched, QEvent* event) {
    if (watched == ModelList->viewport()) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            selectionMovedSincePress_ = false;
        }
        return false;
    }
    if (watched != ModelList) return false;
    if (event->type() == QEvent::FocusIn) {
        // Qt makes the first row current, unselected, when the list takes the
        // keyboard focus with no current row: the first Down would then choose
        // the second model. With no current row Down goes to the first.
        static_cast<QObject*>(ModelList)->event(event);
        if (modelListIndex() < 0 && ModelList->currentRow() >= 0) {
            ModelList->selectionModel()->setCurrentIndex(QModelIndex(),
                                                         QItemSelectionModel::NoUpdate);
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
            ModelList->currentRow() < 0) {
            // Space with no current row chooses the first model.
            if (ModelList->count() > 0) ModelList->setCurrentRow(0);
            return true;
        }
        if (key->key() == Qt::Key_End && key->modifiers() == Qt::NoModifier &&
            ModelList->currentRow() < 0) {
            // End with no current row chooses the last model (Qt's own move
            // goes to the first row when there is no current one).
            if (ModelList->count() > 0) ModelList->setCurrentRow(ModelList->count() - 1);
            return true;
        }
    }
    return false;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (filterModelList(watched, event)) return true;
    if (watched == DistrictCB) {
        // Qt takes Enter in the box, or leaving it, while the text names an
        // entry as the choice of that entry. Typed text is no choice here:
        // Enter presses nothing, and the box leaves with its chosen entry,
        // its text back to that entry's name, so that it never names a group
        // other than the one the list and the saves address.
        if (isEnterKey(event)) {
            showChosenGroup();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            const QSignalBlocker blocker(DistrictCB->lineEdit());
            static_cast<QObject*>(DistrictCB)->event(event);
            showChosenGroup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace stervan

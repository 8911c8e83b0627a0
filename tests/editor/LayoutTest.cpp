// The window as it stands after start: its controls, their geometry and
// initial states, the window's own settings, the icon, keys that press nothing.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <limits>

#include "platform/NativePaths.h"

#include "EditorFixture.h"
#include "editor/StervanIcon.h"

namespace stervan::testing {
namespace {

// Holds the started window against one table, kControls, with the name, class, place, caption and
// enabled state of its controls. members() returns the form's widgets in the same order, so both
// are walked with one index, and that order is also the expected focus chain. LayoutTest reads
// widget properties, focus and accessibility data. LayoutPixels grabs the same window once in its
// SetUp() and judges the painted result in device pixels. The icon tests look at the colours of
// the drawn images, the menu icon without any window.
struct ControlCase {
    const char* name;
    const char* className;
    QRect geometry;  // pixels: the twips of the layout divided by 15
    const char* caption;
    bool enabled;
};

// Row i describes the widget at index i of members(), so a control added or moved in one must be
// added or moved in the other. The order is also the tab order.
const ControlCase kControls[] = {
    {"Label1", "QLabel", {10, 14, 111, 17}, "Select a model group:", true},
    {"DistrictCB", "QComboBox", {126, 12, 197, 21}, "", true},
    {"Label2", "QLabel", {10, 40, 83, 17}, "Select a model:", true},
    {"ModelList", "QListWidget", {6, 58, 317, 173}, "", true},
    {"pathTxt", "QLineEdit", {6, 240, 267, 21}, "", true},
    {"BrowseCmd", "QPushButton", {274, 240, 49, 23}, "Browse", false},
    {"SaveCmd", "QPushButton", {90, 272, 49, 21}, "Save", false},
    {"CloseCmd", "QPushButton", {174, 272, 49, 21}, "Close", true},
};

// Tries the widget kinds in turn. A widget of none of them, such as the model list, gives a null
// string, which compares equal to the empty caption in its table row.
QString captionOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    return {};
}

class LayoutTest : public EditorTest {
protected:
    void SetUp() override {
        makeSuite(sampleStore());
        startShown();
    }

    QList<QWidget*> members() const {
        return {form->Label1,  form->DistrictCB, form->Label2,  form->ModelList,
                form->pathTxt, form->BrowseCmd,  form->SaveCmd, form->CloseCmd};
    }
};

TEST_F(LayoutTest, EveryControlHasItsNameKindPlaceCaptionAndState) {
    const QList<QWidget*> controls = members();
    // The loop indexes kControls by the position in members(), so a difference in length must stop
    // the test before it reads past the table.
    ASSERT_EQ(controls.size(), std::size(kControls));
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const ControlCase& expected = kControls[i];
        QWidget* w = controls[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(w->objectName(), QLatin1String(expected.name));
        // className() names the most derived class that has its own Q_OBJECT macro, so a subclass
        // with the macro would not pass for the plain Qt class.
        EXPECT_STREQ(w->metaObject()->className(), expected.className);
        EXPECT_EQ(w->parentWidget(), form.get());
        EXPECT_EQ(w->geometry(), expected.geometry);
        EXPECT_EQ(captionOf(w), QLatin1String(expected.caption));
        EXPECT_EQ(w->isEnabled(), expected.enabled);
        EXPECT_TRUE(w->isVisible());
        // findChild() searches the whole tree below the form, so this also shows that no other
        // widget is found first under the same name.
        EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(expected.name)), w);
    }
}

TEST_F(LayoutTest, WindowIsFixedCentredAndTitledWithoutMinimiseOrMaximise) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Define Stervan"));
    EXPECT_EQ(form->size(), QSize(330, 300));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), QSize(330, 300));
    EXPECT_EQ(form->maximumSize(), QSize(330, 300));

    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    // With this flag Qt takes the title bar hints as they are given instead of adding its
    // defaults, so leaving out minimise and maximise has an effect.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(form->isModal());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center() cuts halves down, so a centred window can be one pixel off. On a screen 801
    // wide, a window of 330 at x 235 has its centre at 399 and the screen at 400.
    EXPECT_LE((form->geometry().center() - screen.center()).manhattanLength(), 1);
}

TEST_F(LayoutTest, ListsStartEmptyUnsortedAndUnselected) {
    QComboBox* combo = form->DistrictCB;
    EXPECT_TRUE(combo->isEditable());
    // Text typed into the editable box is not added to the groups on Enter.
    EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QString());
    // The size hint follows the minimum contents length, so long group names do not widen the box.
    EXPECT_EQ(combo->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);

    QListWidget* list = form->ModelList;
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_TRUE(list->uniformItemSizes());
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(form->modelListIndex(), -1);

    // QLineEdit holds 32767 characters by default and would cut a longer path short.
    EXPECT_EQ(form->pathTxt->maxLength(), std::numeric_limits<int>::max());
    EXPECT_FALSE(form->pathChangedValue());
}

TEST_F(LayoutTest, NoButtonIsDefaultAndNoCaptionHasAnAccessKey) {
    for (QPushButton* b : {form->BrowseCmd, form->SaveCmd, form->CloseCmd}) {
        SCOPED_TRACE(b->objectName().toStdString());
        // An auto-default button in a dialog can be pressed by Enter, so this goes together with
        // the Enter test below.
        EXPECT_FALSE(b->autoDefault());
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->text().contains(u'&'));
    }
    for (QLabel* l : {form->Label1, form->Label2}) EXPECT_FALSE(l->text().contains(u'&'));
}

TEST_F(LayoutTest, LabelCaptionsAreNotCutOff) {
    if constexpr (kNativeStyle == PathStyle::Windows) {
        GTEST_SKIP() << "the offscreen platform under wine measures with a fixed-size stand-in "
                        "font; the end-to-end run under wine shows the real window";
    }
    for (QLabel* l : {form->Label1, form->Label2}) {
        SCOPED_TRACE(l->objectName().toStdString());
        // The floating point metrics do not round, so even a caption a fraction of a pixel too
        // wide is noticed.
        EXPECT_LE(QFontMetricsF(l->font()).horizontalAdvance(l->text()), l->width());
        EXPECT_GE(l->font().pointSizeF(), 6.0);
        // A shrunk caption takes the largest half-point size that fits.
        const qreal platformSize = QApplication::font(l).pointSizeF();
        // A caption shrunk from 9 to 8 pt must be too wide at 8.5 pt, or it was shrunk further
        // than needed. A caption at the platform's size skips this.
        if (l->font().pointSizeF() < platformSize) {
            QFont larger = l->font();
            larger.setPointSizeF(l->font().pointSizeF() + 0.5);
            EXPECT_GT(QFontMetricsF(larger).horizontalAdvance(l->text()), l->width())
                << "shrunk to " << l->font().pointSizeF() << " pt from " << platformSize;
        }
    }
}

TEST_F(LayoutTest, FocusStartsInTheGroupBoxAndTabFollowsTheTableSkippingDisabledButtons) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->DistrictCB);

    // The focus chain holds the controls in the order of the table.
    QList<QWidget*> chain;
    const QList<QWidget*> controls = members();
    // The focus chain is a ring through the form itself, so the walk ends on coming back to it.
    // The chain also holds inner widgets, such as the list's viewport, which the filter below
    // drops.
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) {
        if (controls.contains(w)) chain << w;
    }
    EXPECT_EQ(chain, controls);

    // The Tab key walks it, passing over the labels and the disabled buttons.
    const QList<QWidget*> expected = {form->ModelList, form->pathTxt, form->CloseCmd,
                                      form->DistrictCB};
    // The group box has the focus already, so the first Tab leads to the list, and the last one
    // shows that the focus wraps round from Close.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "after Tab: " << QApplication::focusWidget()->objectName().toStdString();
    }
}

TEST_F(LayoutTest, EnterAndEscPressNothingAnywhere) {
    // A chosen model with an edit, so that Save and Close would show if pressed.
    chooseGroup(0);
    clickModel(1);
    typePath(QStringLiteral("edited"));
    ASSERT_TRUE(form->SaveCmd->isEnabled());
    ASSERT_TRUE(form->BrowseCmd->isEnabled());

    // The casts give the braced list one element type. The form is in it too, so that keys sent
    // straight to the window are covered.
    for (QWidget* w : {static_cast<QWidget*>(form->DistrictCB),
                       static_cast<QWidget*>(form->ModelList), static_cast<QWidget*>(form->pathTxt),
                       static_cast<QWidget*>(form->BrowseCmd), static_cast<QWidget*>(form->SaveCmd),
                       static_cast<QWidget*>(form->CloseCmd), static_cast<QWidget*>(form.get())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(w, key);
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(fake.messages.empty());
    EXPECT_TRUE(fake.dialogRequests.empty());
    EXPECT_TRUE(fake.shells.empty());
    // The edit is still pending: the keys neither saved it nor put the stored path back, and group
    // and model are unchanged.
    EXPECT_EQ(form->pathTxt->text(), QStringLiteral("edited"));
    EXPECT_TRUE(form->pathChangedValue());
    EXPECT_EQ(form->DistrictCB->currentIndex(), 0);
    EXPECT_EQ(form->modelListIndex(), 1);
}

// Assistive technology's view of the window, read through Qt's accessibility
// interfaces as the platform bridge reads them.
TEST_F(LayoutTest, EveryControlHasARoleAndANameForAssistiveTechnology) {
    struct Expected {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    // The combo box and its line edit are separate accessible objects, so the label's text is
    // expected on both. The path box has no label in the window, so its name is text that no
    // control shows.
    const Expected expected[] = {
        {form.get(), QAccessible::Window, "Define Stervan"},
        {form->Label1, QAccessible::StaticText, "Select a model group:"},
        {form->DistrictCB, QAccessible::ComboBox, "Select a model group:"},
        {form->DistrictCB->lineEdit(), QAccessible::EditableText, "Select a model group:"},
        {form->Label2, QAccessible::StaticText, "Select a model:"},
        {form->ModelList, QAccessible::List, "Select a model:"},
        {form->pathTxt, QAccessible::EditableText, "Catalog file path"},
        {form->BrowseCmd, QAccessible::Button, "Browse"},
        {form->SaveCmd, QAccessible::Button, "Save"},
        {form->CloseCmd, QAccessible::Button, "Close"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.widget->objectName().toStdString());
        // Qt keeps the interface in its own cache and owns it, so it is not deleted here.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), e.role);
        EXPECT_EQ(iface->text(QAccessible::Name), QLatin1String(e.name));
    }

    // Each caption is read as the label of the list below it.
    const auto related = [](QWidget* w, QAccessible::Relation relation) {
        QList<QObject*> objects;
        for (const auto& [iface, kind] :
             QAccessible::queryAccessibleInterface(w)->relations(relation)) {
            // relations() has already filtered by the kind asked for, so only the object of each
            // pair is kept.
            objects << iface->object();
        }
        return objects;
    };
    // Labelled, asked of a label, gives the control it describes; Label, asked of the control,
    // gives its label. For the group box both directions are checked.
    EXPECT_EQ(related(form->Label1, QAccessible::Labelled), QList<QObject*>{form->DistrictCB});
    EXPECT_EQ(related(form->Label2, QAccessible::Labelled), QList<QObject*>{form->ModelList});
    EXPECT_EQ(related(form->DistrictCB, QAccessible::Label), QList<QObject*>{form->Label1});
}

TEST_F(LayoutTest, WindowCarriesTheSixteenColourIconInBothSizes) {
    const QList<QSize> sizes = form->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    for (int size : {16, 32}) {
        // This format keeps alpha, so a transparent pixel counts as a colour of its own towards
        // the limit of 16, and the opaque qRgb() values below match only opaque pixels.
        const QImage image = stervanIconImage(size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) colours.insert(image.pixel(x, y));
        }
        EXPECT_LE(colours.size(), 16);
        // White sheet, blue band, yellow spark, grey shadow.
        for (QRgb wanted :
             {qRgb(255, 255, 255), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(128, 128, 128)}) {
            EXPECT_TRUE(colours.contains(wanted)) << std::hex << wanted;
        }
    }
    // A size without a picture of its own, here 24, gives a null image and not a scaled one.
    EXPECT_TRUE(stervanIconImage(24).isNull());
}

// The window as its pixels show it, at whatever scale the run has (the
// build runs these cases at QT_SCALE_FACTOR 1, 1.25 and 1.5): every framed
// control shows its frame line on each of its four sides, and the path box
// and Browse have the window's own background between them.
class LayoutPixels : public LayoutTest {
protected:
    void SetUp() override {
        // The base must run first, since it shows the form that is grabbed next.
        LayoutTest::SetUp();
        image_ = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // grab() paints at the window's device pixel ratio: at 1.5 a form of 330 by 300 gives an
        // image of 495 by 450. The helpers below index those pixels, so they need the factor.
        scale_ = image_.devicePixelRatio();
        // A brightness from 0 to 255, taken from the palette and not from a sampled pixel, which
        // might belong to a control.
        background_ = qGray(form->palette().color(QPalette::Window).rgb());
    }

    // A control's place in the image's pixels, edges rounded.
    QRect deviceRect(const QWidget* w) const {
        const QRectF r(QPointF(w->geometry().topLeft()) * scale_,
                       QSizeF(w->geometry().size()) * scale_);
        // Both edges are rounded, not the width, so controls that share an edge still share it in
        // the image. At 1.25 a left edge of 274 is 342.5 and becomes 343; a right edge of 323 is
        // 403.75, becomes 404, and 403 is the last pixel inside, hence the minus one.
        return QRect(QPoint(qRound(r.left()), qRound(r.top())),
                     QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
    }

    // A frame line: within the outer two screen pixels of a side, a line whose
    // middle part (corners may be rounded) is darker than the window.
    bool hasFrameLine(const QRect& r, Qt::Edge edge) const {
        const bool across = edge == Qt::TopEdge || edge == Qt::BottomEdge;
        // A fifth is left out at each end to stay clear of the corners. For the path box at scale
        // 1, from x 6 to 272 and 267 wide, that is 53 pixels a side, so x runs from 59 to 219.
        const int from = across ? r.left() + r.width() / 5 : r.top() + r.height() / 5;
        const int to = across ? r.right() - r.width() / 5 : r.bottom() - r.height() / 5;
        for (int inset = 0; inset < 2; ++inset) {
            // The count starts anew for each of the two lines, so dark pixels spread over both do
            // not add up to one frame line.
            int dark = 0;
            for (int along = from; along <= to; ++along) {
                QPoint at;
                switch (edge) {
                    case Qt::TopEdge:
                        at = {along, r.top() + inset};
                        break;
                    case Qt::BottomEdge:
                        at = {along, r.bottom() - inset};
                        break;
                    case Qt::LeftEdge:
                        at = {r.left() + inset, along};
                        break;
                    case Qt::RightEdge:
                        at = {r.right() - inset, along};
                        break;
                }
                // The margin of 24 keeps slight shading from counting as a frame: on a background
                // of 240 a pixel must be below 216.
                if (qGray(image_.pixel(at)) < background_ - 24) ++dark;
            }
            // Nine tenths must be dark, in whole numbers to avoid fractions. Of the 161 pixels in
            // the path box example, 145 pass (1450 against 1449) and 144 do not.
            if (dark * 10 >= (to - from + 1) * 9) return true;
        }
        return false;
    }

    QImage image_;
    qreal scale_ = 1;
    int background_ = 0;
};

TEST_F(LayoutPixels, EveryFramedControlShowsItsFourFrameLines) {
    for (QWidget* w : {static_cast<QWidget*>(form->ModelList), static_cast<QWidget*>(form->pathTxt),
                       static_cast<QWidget*>(form->BrowseCmd), static_cast<QWidget*>(form->SaveCmd),
                       static_cast<QWidget*>(form->CloseCmd)}) {
        const QRect r = deviceRect(w);
        // Only the first entry spells out std::pair; it fixes the element type, and the plain
        // braces after it convert to that type.
        for (const auto& [edge, side] : {std::pair{Qt::TopEdge, "top"},
                                         {Qt::LeftEdge, "left"},
                                         {Qt::BottomEdge, "bottom"},
                                         {Qt::RightEdge, "right"}}) {
            EXPECT_TRUE(hasFrameLine(r, edge)) << w->objectName().toStdString() << ": no " << side
                                               << " frame line at scale " << scale_;
        }
    }
}

// Each control stays within a few pixels of its place in the table, with
// every edge on a whole screen pixel (at scale 1 exactly the table's place).
TEST_F(LayoutPixels, EveryEdgeIsAWholeScreenPixelNearItsPlace) {
    const QList<QWidget*> controls = members();
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect placed = controls[i]->geometry();
        const QRect table = kControls[i].geometry;
        SCOPED_TRACE(kControls[i].name);
        // QRect::right() and bottom() name the last pixel inside, so one is added to get the real
        // edge: Browse, at 274 and 49 wide, ends at 323.
        for (const auto& [edge, tableEdge] : {std::pair{placed.left(), table.left()},
                                              {placed.top(), table.top()},
                                              {placed.right() + 1, table.right() + 1},
                                              {placed.bottom() + 1, table.bottom() + 1}}) {
            // Away from scale 1 an edge may have to move to meet a whole screen pixel. At 1.25
            // only multiples of 4 do, so 274 has to go to 272 or 276, which become 340 and 345.
            EXPECT_LE(qAbs(edge - tableEdge), scale_ == 1 ? 0 : 4) << edge << " for " << tableEdge;
            const qreal device = edge * scale_;
            // The tolerance takes up floating point error only; a quarter or half pixel fails.
            EXPECT_LT(qAbs(device - qRound(device)), 1e-6) << edge << " at scale " << scale_;
        }
    }
}

TEST_F(LayoutPixels, ThePathBoxAndBrowseDoNotTouch) {
    const QRect box = deviceRect(form->pathTxt);
    const QRect browse = deviceRect(form->BrowseCmd);
    // In the table the box covers x 6 to 272 and Browse starts at 274, so at scale 1 a single
    // column, 273, lies between them.
    ASSERT_LT(box.right(), browse.left()) << "at scale " << scale_;
    // At mid-height of the box, between its right frame line and Browse's
    // left one, some pixel shows the window's background.
    const int y = box.center().y();
    bool gap = false;
    // The scan begins one pixel inside the box and ends one pixel inside Browse, x 271 to 275 at
    // scale 1. One matching pixel is enough.
    for (int x = box.right() - 1; x <= browse.left() + 1; ++x) {
        gap = gap || qAbs(qGray(image_.pixel(x, y)) - background_) <= 2;
    }
    EXPECT_TRUE(gap) << "at scale " << scale_;
}

// The menu entry's larger sizes are drawn at their size from the vector
// description: finer than 16 colours (edges are smoothed), and not the 32 px
// picture scaled up, which would repeat each of its pixels in a block.
TEST(MenuIcon, EachSizeIsDrawnAtItsOwnResolution) {
    const QImage small = stervanIconImage(32).convertToFormat(QImage::Format_ARGB32);
    for (int size : {48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = stervanMenuIconImage(size).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) colours.insert(image.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 16);
        // scaled() repeats pixels by default and blends them with SmoothTransformation, so both
        // ways of enlarging the small picture are ruled out.
        EXPECT_NE(image, small.scaled(size, size));
        EXPECT_NE(image, small.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // The sheet is white in the middle, the band blue at the top.
        EXPECT_EQ(image.pixel(size / 2, size * 20 / 32), qRgb(255, 255, 255));
        // The points are given on a grid of 32 and follow the size: row 7 becomes 10 at size 48
        // (336 / 32, cut down) and 56 at 256. Multiplying first matters, as 48 / 32 alone would be
        // cut to 1.
        EXPECT_EQ(image.pixel(size / 3, size * 7 / 32), qRgb(0, 0, 160));
    }
}

}  // namespace
}  // namespace stervan::testing

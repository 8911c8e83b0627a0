/*
 * Builds a fixed-size window holding eight stock controls, created as its children in the
 * initialiser list so that Qt deletes them with it. The constructor then sets the window flags,
 * places the controls and centres the window. No signals are connected, so clicks and typing run
 * no program code, and callers drive the controls through the public pointers.
 */
#include "bench/BareWindow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace stervan::bench {

namespace {

// Twips to pixels at 96 dots per inch.
QRect twips(int left, int top, int width, int height) {
    // An inch is 1440 twips, so at 96 dots one pixel is 15 twips: a width of 1665 becomes 111. The
    // division drops any remainder.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

}  // namespace

BareWindow::BareWindow()
    : label1(new QLabel(QStringLiteral("Select a model group:"), this)),
      districtBox(new QComboBox(this)),
      label2(new QLabel(QStringLiteral("Select a model:"), this)),
      modelList(new QListWidget(this)),
      pathBox(new QLineEdit(this)),
      browseButton(new QPushButton(QStringLiteral("Browse"), this)),
      saveButton(new QPushButton(QStringLiteral("Save"), this)),
      closeButton(new QPushButton(QStringLiteral("Close"), this)) {
    setWindowTitle(QStringLiteral("Define Stervan"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(330, 300);
    districtBox->setEditable(true);
    // Lets the list measure one row and reuse its size for the others, which matters with many
    // thousands of names.
    modelList->setUniformItemSizes(true);
    browseButton->setEnabled(false);
    saveButton->setEnabled(false);

    label1->setGeometry(twips(150, 210, 1665, 255));
    districtBox->setGeometry(twips(1890, 180, 2955, 315));
    label2->setGeometry(twips(150, 600, 1245, 255));
    modelList->setGeometry(twips(90, 870, 4755, 2595));
    pathBox->setGeometry(twips(90, 3600, 4005, 315));
    browseButton->setGeometry(twips(4110, 3600, 735, 345));
    saveButton->setGeometry(twips(1350, 4080, 735, 315));
    closeButton->setGeometry(twips(2610, 4080, 735, 315));

    // Without a primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

}  // namespace stervan::bench

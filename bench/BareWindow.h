#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace stervan::bench {

// The floor of the start figures: a plain window with the editor's eight
// controls at the editor's geometry, no store, no handlers.
class BareWindow : public QWidget {
public:
    BareWindow();

    QLabel* label1;
    QComboBox* districtBox;
    QLabel* label2;
    QListWidget* modelList;
    QLineEdit* pathBox;
    QPushButton* browseButton;
    QPushButton* saveButton;
    QPushButton* closeButton;
};

}  // namespace stervan::bench

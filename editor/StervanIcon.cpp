#include "editor/StervanIcon.h"

#include <QPixmap>

namespace {
#include "editor/icon/stervan16.xpm"
#include "editor/icon/stervan32.xpm"
}  // namespace

namespace stervan {

QImage stervanIconImage(int size) {
    switch (size) {
        case 16:
            return QImage(stervan16_xpm);
        case 32:
            return QImage(stervan32_xpm);
        default:
            return QImage();
    }
}

QIcon stervanIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(stervanIconImage(16)));
    icon.addPixmap(QPixmap::fromImage(stervanIconImage(32)));
    return icon;
}

}  // namespace stervan

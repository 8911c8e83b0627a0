/*
 * Supplies one picture in two ways: fixed 16 and 32 pixel images read from compiled-in XPM arrays,
 * which together make the window icon, and a vector drawing painted afresh at the size asked for.
 */
#include "editor/StervanIcon.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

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

QImage stervanMenuIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so they are cleared before anything is blended onto
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picture in a 32 by 32 square, scaled to the size asked for.
    painter.scale(size / 32.0, size / 32.0);
    const QRectF sheet(4, 5, 22, 23);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(128, 128, 128));  // the shadow
    painter.drawRoundedRect(sheet.translated(2, 2), 1.5, 1.5);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(64, 64, 64), 0.8));
    painter.drawRoundedRect(sheet, 1.5, 1.5);
    painter.setPen(QPen(QColor(170, 170, 170), 0.5));  // the grid
    // Rows fall at y 13 to 25 and columns at x 11, 18 and 25; columns start at 10, where the band
    // ends (5.4 + 4.6).
    for (double y = 13; y < sheet.bottom(); y += 3) painter.drawLine(QPointF(5, y), QPointF(25, y));
    for (double x = 11; x < sheet.right(); x += 7) painter.drawLine(QPointF(x, 10), QPointF(x, 27));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 160));  // the blue band
    painter.drawRect(QRectF(4.4, 5.4, 21.2, 4.6));
    // The yellow spark: a four-pointed star at the top right.
    QPolygonF spark;
    const QPointF c(26, 7);
    for (int i = 0; i < 8; ++i) {
        // Even steps are tips, odd ones notches, 45 degrees apart. Y grows downward, hence the
        // minus: step 0 gives the top tip (26, 1.5), step 2 the right one (31.5, 7).
        const double r = i % 2 == 0 ? 5.5 : 1.6;
        const double a = M_PI / 4 * i;
        spark << c + QPointF(r * std::sin(a), -r * std::cos(a));
    }
    painter.setBrush(QColor(255, 221, 0));
    painter.setPen(QPen(QColor(160, 120, 0), 0.5));
    painter.drawPolygon(spark);
    painter.end();
    return image;
}

}  // namespace stervan

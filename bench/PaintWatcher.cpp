/*
 * Counts a widget's paint events through an event filter, and lets a caller pump the event loop
 * until the count moves.
 */
#include "bench/PaintWatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace stervan::bench {

PaintWatcher::PaintWatcher(QWidget* widget, std::function<void()> afterFirstPaint)
    : widget_(widget), afterFirstPaint_(std::move(afterFirstPaint)) {
    widget_->installEventFilter(this);
}

bool PaintWatcher::waitForPaint() {
    // Only paints from here on count, so call this after the change that should cause one.
    const int before = paints_;
    for (int round = 0; round < 100 && paints_ == before; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return paints_ != before;
}

bool PaintWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Paint) {
        // The filter runs before the widget draws, so the function is put off to a later turn of
        // the event loop.
        if (++paints_ == 1 && afterFirstPaint_) {
            // After this paint has been drawn and flushed to the screen.
            QTimer::singleShot(0, this, afterFirstPaint_);
        }
    }
    // The base returns false, so the widget still receives its event.
    return QObject::eventFilter(watched, event);
}

}  // namespace stervan::bench

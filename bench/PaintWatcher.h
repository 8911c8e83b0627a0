#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace stervan::bench {

// Counts the paint events a widget receives, and can run a function once
// after the first of them has been handled (the start figures quit there).
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(QWidget* widget, std::function<void()> afterFirstPaint = {});

    int paints() const { return paints_; }

    // Runs the event loop until `widget` has painted once more, the way it
    // does after a handler returns: posted layouts first, then the paint.
    // Returns false when nothing was painted within a bounded number of
    // rounds.
    bool waitForPaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    std::function<void()> afterFirstPaint_;
    int paints_ = 0;
};

}  // namespace stervan::bench

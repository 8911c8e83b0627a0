#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace stervan::testing {

// Waits, inside the running modal loop, for the modal dialog to appear, then
// hands it to `answer`, which checks it and answers it. A dialog that no
// answer closes must not hang the test: a few seconds after the first dialog
// appeared (or after about ten seconds without one) every modal window still
// open is closed, nested ones included, and the test fails on what it saw.
class ModalAnswer : public QObject {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        poll_.setInterval(10);
        connect(&poll_, &QTimer::timeout, this, &ModalAnswer::poll);
        poll_.start();
        watchdog_.setInterval(100);
        connect(&watchdog_, &QTimer::timeout, this, &ModalAnswer::closeLeftovers);
    }

    bool appeared() const { return appeared_; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            if (++tries_ > 1000) {
                poll_.stop();
                watchdog_.start();
            }
            return;
        }
        poll_.stop();
        appeared_ = true;
        // Armed before the answer, which may itself run a nested modal loop.
        QTimer::singleShot(3000, &watchdog_, qOverload<>(&QTimer::start));
        answer_(modal);
    }

    void closeLeftovers() {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }

    std::function<void(QWidget*)> answer_;
    QTimer poll_;
    QTimer watchdog_;
    int tries_ = 0;
    bool appeared_ = false;
};

}  // namespace stervan::testing

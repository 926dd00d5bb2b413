#pragma once

// Answers a question box of the window from inside a test.

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>

#include <memory>

namespace testsupport {

// What a question box asked, once answered; the watch stops when answered or told to stop.
struct BoxAnswer {
    std::shared_ptr<QString> asked = std::make_shared<QString>();
    std::shared_ptr<bool> stop = std::make_shared<bool>(false);
    bool answered() const { return !asked->isEmpty(); }
    ~BoxAnswer() { *stop = true; }
};

// Clicks the button named button of the question box once it shows, and keeps what it asked.
// It looks again on each turn of the event loop until the box is up or stop is set.
inline void answerBoxWhenShown(const QString& button, std::shared_ptr<QString> asked, std::shared_ptr<bool> stop)
{
    QMetaObject::invokeMethod(
        qApp,
        [=] {
            if (*stop)
                return;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                QPushButton* answer = box && box->isVisible() ? box->findChild<QPushButton*>(button) : nullptr;
                if (answer) {
                    *asked = box->text();
                    *stop = true;
                    answer->click();
                    return;
                }
            }
            answerBoxWhenShown(button, asked, stop);
        },
        Qt::QueuedConnection);
}

inline void answerBoxWhenShown(const QString& button, const BoxAnswer& answer)
{
    answerBoxWhenShown(button, answer.asked, answer.stop);
}

}  // namespace testsupport

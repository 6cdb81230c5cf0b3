// Helpers for driving modal dialogs in Qt tests: the interaction is scheduled before the dialog
// runs and happens once the dialog is the active modal widget.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zorvane::test {

/// Calls `interact` with the next modal widget other than `outer`, polling every 10 ms.
inline void OnNextModal(std::function<void(QWidget*)> interact, QWidget* outer = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, interact = std::move(interact), outer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == outer || !modal->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        interact(modal);
    });
    timer->start();
}

/// Closes the next message box that opens over `outer` and stores its text.
inline void CloseNextMessageBox(QString* text, QWidget* outer) {
    OnNextModal(
        [text](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr) {
                return;
            }
            *text = box->text();
            box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click()
                                                    : box->reject();
        },
        outer);
}

inline QLineEdit* Edit(QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

} // namespace zorvane::test

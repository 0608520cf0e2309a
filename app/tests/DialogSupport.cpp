/*
 * Operates a modal dialog from inside its own event loop: start blocks while the dialog is open,
 * so two local timers deliver the call to act and the timeout.
 */
#include "DialogSupport.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

int driveModal(const std::function<int()>& start, const std::function<void(QWidget*)>& act)
{
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, &act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped first, so that act isn't called again if it runs an event loop itself.
            poll.stop();
            act(modal);
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open";
            dialog->reject();
        }
    });
    poll.start();
    guard.start(10000);
    return start();
}

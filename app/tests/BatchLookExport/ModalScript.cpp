#include "ModalScript.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

int runModalScript(const std::function<void()>& start, std::vector<std::function<void(QWidget*)>> steps)
{
    std::size_t next = 0;
    QPointer<QWidget> answered;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || next >= steps.size())
            return;
        if (answered == modal && modal->isVisible())
            return;
        answered = modal;
        // Run from the event loop, not from this timer: a step that opens a nested dialog would
        // block the timer, which never fires inside its own slot.
        std::function<void(QWidget*)> step = steps[next++];
        QTimer::singleShot(0, modal, [step, modal] { step(modal); });
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open: " << dialog->metaObject()->className();
            dialog->reject();
        }
    });
    poll.start();
    guard.start(10000);
    start();
    return static_cast<int>(next);
}

/*
 * Folds the menu bar through its maximum height, which also serves as the state: 0 means folded. A
 * timer compares the pointer position with the window's top edge, and restore() ends the polling
 * and returns the saved height.
 */
#include "Presentation/MainWindow/MenuBarRevealer.h"

#include <QApplication>
#include <QCursor>
#include <QMenuBar>
#include <QTimer>

namespace DalvQt::MainWindow {

MenuBarRevealer::MenuBarRevealer(QWidget& window, QMenuBar& menuBar, QObject* parent)
    : QObject(parent), mWindow(&window), mMenuBar(&menuBar), mTimer(new QTimer(this)),
      mSavedMaximumHeight(menuBar.maximumHeight())
{
    mMenuBar->setMaximumHeight(0);
    mTimer->setInterval(kPollIntervalMs);
    connect(mTimer, &QTimer::timeout, this, [this] { pollMenuBar(); });
    mTimer->start();
}

void MenuBarRevealer::pollMenuBar()
{
    const bool revealed = mMenuBar->maximumHeight() != 0;
    const int barHeight = revealed ? mMenuBar->height() : mMenuBar->sizeHint().height();
    // While a popup is open the bar keeps its present state, so it does not fold away above its
    // own open menu.
    if (QApplication::activePopupWidget() != nullptr) {
        return;
    }
    const QPoint pointer = QCursor::pos();
    const QRect geometry = mWindow->geometry();
    bool wanted = false;
    if (geometry.contains(pointer)) {
        const int dy = pointer.y() - geometry.top();
        // The limits differ on purpose: a folded bar opens at 0 to 3 pixels below the top, while
        // an open one 24 pixels high stays until the pointer is more than 24 below.
        wanted = revealed ? dy <= barHeight : dy < kRevealDistance;
    }
    if (wanted != revealed) {
        mMenuBar->setMaximumHeight(wanted ? mSavedMaximumHeight : 0);
    }
}

void MenuBarRevealer::restore()
{
    mTimer->stop();
    mMenuBar->setMaximumHeight(mSavedMaximumHeight);
}

} // namespace DalvQt::MainWindow

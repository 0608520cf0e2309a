#pragma once

#include <QObject>

class QMenuBar;
class QTimer;
class QWidget;

namespace DalvQt::MainWindow {

// Folds a full-screen window's menu bar to height 0 and, polling every 100 ms, slides it back
// while the pointer is at the window's top edge (or a menu of it is open).
class MenuBarRevealer : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 100;
    // A folded bar is revealed when the pointer is fewer pixels than this below the window's top.
    static constexpr int kRevealDistance = 4;

    MenuBarRevealer(QWidget& window, QMenuBar& menuBar, QObject* parent);

    void pollMenuBar();
    // Stops polling and gives the bar back the maximum height it had.
    void restore();

private:
    QWidget* mWindow;
    QMenuBar* mMenuBar;
    QTimer* mTimer;
    int mSavedMaximumHeight;
};

} // namespace DalvQt::MainWindow

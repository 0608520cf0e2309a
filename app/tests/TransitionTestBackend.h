#pragma once

#include "Presentation/MainWindow/NativeWindowBackend.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

// A window system whose full-screen transitions the test starts and ends by hand, reported to
// the bridge's handler as the native notices would be. Installed for the life of the object.
class TransitionTestBackend : public DalvQt::MainWindow::NativeWindowBackend {
public:
    TransitionTestBackend();
    ~TransitionTestBackend() override;

    void beginTransition(QWidget& window);
    void endTransition(QWidget& window);
    // A window that the window system keeps out of native full screen whatever Qt's state says.
    void refuseFullScreen(QWidget& window) { mRefused.insert(&window); }

    int animationSwitches() const { return mAnimationSwitches; }

    void disableAnimations(QWidget& window) override;
    bool isNativeFullScreen(QWidget& window) override;
    bool isFullScreenTransitionInFlight(QWidget& window) override;
    bool anyFullScreenTransitionInFlight() override;

private:
    QSet<QWidget*> mInTransition;
    QSet<QWidget*> mRefused;
    int mAnimationSwitches = 0;
};

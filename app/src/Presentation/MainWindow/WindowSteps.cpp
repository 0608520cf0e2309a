#include "Presentation/MainWindow/WindowSteps.h"

#include "Presentation/MainWindow/NativeWindowBridge.h"

#include <QPointer>
#include <QWidget>

namespace DalvQt::MainWindow::WindowSteps {

WindowStateSequencer::Step moveToDisplay(QWidget& window, std::function<QRect()> target)
{
    const QPointer<QWidget> guarded(&window);
    auto place = [guarded, target] {
        if (guarded) {
            guarded->setGeometry(target());
        }
    };
    WindowStateSequencer::Step step;
    step.action = place;
    step.onTick = place;
    step.isDone = [guarded, target] { return guarded.isNull() || target().contains(guarded->geometry().center()); };
    return step;
}

WindowStateSequencer::Step enterFullScreen(QWidget& window)
{
    const QPointer<QWidget> guarded(&window);
    WindowStateSequencer::Step step;
    step.action = [guarded] {
        if (guarded) {
            guarded->showFullScreen();
        }
    };
    step.isDone = [guarded] {
        return guarded.isNull() || (isNativeFullScreen(*guarded) && !isFullScreenTransitionInFlight(*guarded));
    };
    step.timeoutMs = kFullScreenTimeoutMs;
    return step;
}

WindowStateSequencer::Step exitFullScreen(QWidget& window)
{
    const QPointer<QWidget> guarded(&window);
    WindowStateSequencer::Step step;
    step.action = [guarded] {
        if (guarded && (guarded->isFullScreen() || isNativeFullScreen(*guarded))) {
            guarded->showNormal();
        }
    };
    step.isDone = [guarded] {
        return guarded.isNull() || (!isNativeFullScreen(*guarded) && !isFullScreenTransitionInFlight(*guarded));
    };
    step.timeoutMs = kFullScreenTimeoutMs;
    return step;
}

WindowStateSequencer::Step call(std::function<void()> action)
{
    WindowStateSequencer::Step step;
    step.action = std::move(action);
    return step;
}

} // namespace DalvQt::MainWindow::WindowSteps

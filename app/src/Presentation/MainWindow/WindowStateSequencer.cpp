#include "Presentation/MainWindow/WindowStateSequencer.h"

#include "Presentation/MainWindow/NativeWindowBridge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace DalvQt::MainWindow {

WindowStateSequencer* WindowStateSequencer::instance()
{
    static QPointer<WindowStateSequencer> sequencer;
    if (sequencer.isNull()) {
        sequencer = new WindowStateSequencer(QCoreApplication::instance());
    }
    return sequencer.data();
}

WindowStateSequencer::WindowStateSequencer(QObject* parent) : QObject(parent)
{
    mPollTimer.setInterval(kPollIntervalMs);
    connect(&mPollTimer, &QTimer::timeout, this, &WindowStateSequencer::onPollTimeout);
    setFullScreenTransitionChangedHandler([this] {
        QMetaObject::invokeMethod(this, &WindowStateSequencer::evaluateCurrentStep, Qt::QueuedConnection);
    });
}

WindowStateSequencer::~WindowStateSequencer()
{
    setFullScreenTransitionChangedHandler({});
    mPollTimer.stop();
    mQueue.clear();
}

void WindowStateSequencer::enqueue(Job&& job)
{
    mQueue.push_back(std::move(job));
    scheduleProcess();
}

bool WindowStateSequencer::isIdle() const { return !mStepActive && mQueue.empty(); }

void WindowStateSequencer::scheduleProcess()
{
    if (mProcessScheduled) {
        return;
    }
    mProcessScheduled = true;
    QMetaObject::invokeMethod(this, &WindowStateSequencer::process, Qt::QueuedConnection);
}

void WindowStateSequencer::restartStepClock()
{
    mStepClock.start();
    mClockAdvanceMs = 0;
}

qint64 WindowStateSequencer::stepElapsedMs() const { return mStepClock.elapsed() + mClockAdvanceMs; }

WindowStateSequencer::Step& WindowStateSequencer::currentStep() { return mQueue.front().steps[mStepIndex]; }

void WindowStateSequencer::process()
{
    mProcessScheduled = false;
    if (mStepActive) {
        return;
    }
    if (mQueue.empty()) {
        mPollTimer.stop();
        return;
    }
    while (!mQueue.empty()) {
        Job& job = mQueue.front();
        if (mStepIndex < job.steps.size() && (!job.guard || job.guard())) {
            mStepActive = true;
            mStepStarted = false;
            restartStepClock();
            mPollTimer.start();
            evaluateCurrentStep();
            if (mStepActive) {
                return;
            }
            continue;
        }
        mQueue.pop_front();
        mStepIndex = 0;
    }
    mPollTimer.stop();
    emit becameIdle();
}

void WindowStateSequencer::evaluateCurrentStep()
{
    if (!mStepActive) {
        return;
    }
    // The job stays at the front while its step is active; copies guard against an action that
    // enqueues further jobs (the deque may then move its elements).
    const QString jobName = mQueue.front().name;
    if (!mStepStarted) {
        const int timeoutMs = currentStep().timeoutMs;
        if (anyFullScreenTransitionInFlight()) {
            if (stepElapsedMs() <= timeoutMs) {
                return;
            }
            qWarning() << "WindowStateSequencer:" << jobName
                       << "- starting although a full-screen transition never settled.";
        }
        mStepStarted = true;
        restartStepClock();
        const std::function<void()> action = currentStep().action;
        if (action) {
            action();
        }
    }
    const std::function<bool()> isDone = currentStep().isDone;
    const int timeoutMs = currentStep().timeoutMs;
    if (isDone && !isDone()) {
        if (stepElapsedMs() <= timeoutMs) {
            return;
        }
        qWarning() << "WindowStateSequencer:" << jobName << "- step timed out after" << timeoutMs << "ms, moving on.";
    }
    mStepActive = false;
    mStepStarted = false;
    ++mStepIndex;
    scheduleProcess();
}

void WindowStateSequencer::onPollTimeout()
{
    if (mStepActive && mStepStarted) {
        const std::function<void()> onTick = currentStep().onTick;
        if (onTick) {
            onTick();
        }
    }
    evaluateCurrentStep();
}

} // namespace DalvQt::MainWindow

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace DalvQt::MainWindow {

// The process-wide queue of window-state changes that the window system carries out
// asynchronously (entering and leaving full screen, moving to another display). Jobs run one
// after another, step by step, on the GUI thread; a step waits for running full-screen transitions
// to settle before its action and for its completion test afterwards, each at most timeoutMs.
// Nothing ever runs inside enqueue. GUI thread only.
class WindowStateSequencer : public QObject {
    Q_OBJECT
public:
    struct Step {
        std::function<void()> action;  // run once when the step starts; may be empty
        std::function<bool()> isDone;  // empty: done once the action ran
        std::function<void()> onTick;  // every poll while the step waits for isDone
        int timeoutMs = 4000;
    };

    struct Job {
        QString name;                  // for log messages only
        std::function<bool()> guard;   // asked before each step; false drops the rest
        std::vector<Step> steps;
    };

    static constexpr int kPollIntervalMs = 100;

    // Created on first use (and again after it was destroyed) with the application as parent.
    static WindowStateSequencer* instance();

    explicit WindowStateSequencer(QObject* parent = nullptr);
    ~WindowStateSequencer() override;

    void enqueue(Job&& job);
    bool isIdle() const;

    // Tests: moves the current step's clock forward, so that time-outs pass without waiting.
    void advanceStepClockForTesting(qint64 ms) { mClockAdvanceMs += ms; }

signals:
    void becameIdle();

private:
    void process();
    void evaluateCurrentStep();
    void onPollTimeout();
    void scheduleProcess();
    void restartStepClock();
    qint64 stepElapsedMs() const;
    Step& currentStep();

    std::deque<Job> mQueue;
    std::size_t mStepIndex = 0;
    bool mStepStarted = false;
    bool mStepActive = false;
    bool mProcessScheduled = false;
    QTimer mPollTimer;
    QElapsedTimer mStepClock;
    qint64 mClockAdvanceMs = 0;
};

} // namespace DalvQt::MainWindow

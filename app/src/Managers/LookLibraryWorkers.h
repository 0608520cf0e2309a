#pragma once

#include <QObject>

#include <functional>
#include <memory>

// File-bound work of the look library panels (reading a clicked look, looking at the My Looks folder)
// run off the GUI thread on threads of its own, started when needed up to a bound, so that a call held
// by a stalled mount never holds the window nor, while a thread is left, a later piece of work. A piece
// of work returns what to run on the owner's thread once it is done; that is delivered queued, and
// dropped when the workers are gone. The destructor waits a second at most for work in hand: work held
// longer (a stalled mount) is left to end on its own and delivers nothing. A thread the system refuses to
// start is tried again later; the work waits for it. Owner's thread only.
class LookLibraryWorkers : public QObject {
    Q_OBJECT
public:
    // Runs on a worker thread; must not throw. The result (may be empty) runs on the owner's thread.
    using Work = std::function<std::function<void()>()>;

    explicit LookLibraryWorkers(int maxThreads, QObject* parent = nullptr);
    ~LookLibraryWorkers() override;

    void post(Work work);
    // Work posted whose result has not been delivered yet.
    int pending() const { return mPending; }

private:
    struct Shared;
    // Starts a thread for the work queued when none is free and the bound allows; a start the system
    // refuses (out of threads) is tried again later.
    void startOrWake();
    static void run(const std::shared_ptr<Shared>& shared);
    void deliver(const std::function<void()>& done);

    std::shared_ptr<Shared> mShared;
    int mPending = 0;
};

#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

// Qt's global thread pool as a test needs it: as small as on a machine of few cores, or with every
// thread busy. Header only, so that any test program can use it.
namespace GlobalPoolTesting {

// Bounds the global pool to the count of threads while it lives, as on a machine of that many cores.
class Bound {
public:
    explicit Bound(int threads) : mEarlier(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~Bound() { QThreadPool::globalInstance()->setMaxThreadCount(mEarlier); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

private:
    int mEarlier;
};

// Every thread of a global pool bounded to the count busy with a task that waits until the holder goes.
class Held {
public:
    explicit Held(int threads) : mBound(threads), mThreads(threads)
    {
        for (int i = 0; i < threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                mStarted.release();
                mRelease.acquire();
            });
        mHeld = mStarted.tryAcquire(threads, 10000);
    }
    ~Held()
    {
        mRelease.release(mThreads);
        QThreadPool::globalInstance()->waitForDone();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // False when the pool did not start every holding task within ten seconds.
    bool held() const { return mHeld; }

private:
    Bound mBound;
    int mThreads;
    QSemaphore mStarted;
    QSemaphore mRelease;
    bool mHeld = false;
};

// True when a task started on the global pool now has run within the time; one that has not runs later.
inline bool answers(int msecs)
{
    auto ran = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([ran] { ran->release(); });
    return ran->tryAcquire(1, msecs);
}

} // namespace GlobalPoolTesting

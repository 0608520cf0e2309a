#pragma once

#include "DalvLib/ErrorValue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace DalvLib {

// Closable blocking queue without a capacity limit; any number of producers and consumers.
// Once closed, push and pop throw END_OF_LIFE (pop even while elements remain).
template <typename T>
class MessageQueue {
public:
    void push(T element)
    {
        {
            std::lock_guard lock(mMutex);
            if (mClosed) {
                DALV_THROW(END_OF_LIFE, "push: queue closed");
            }
            mElements.push_back(std::move(element));
        }
        mCondition.notify_all();
    }

    T pop()
    {
        std::unique_lock lock(mMutex);
        mCondition.wait(lock, [this] { return mClosed || !mElements.empty(); });
        if (mClosed) {
            DALV_THROW(END_OF_LIFE, "pop: queue closed");
        }
        T element = std::move(mElements.front());
        mElements.pop_front();
        return element;
    }

    // As pop, or empty when nothing came within the wait.
    std::optional<T> popFor(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mMutex);
        if (!mCondition.wait_for(lock, wait, [this] { return mClosed || !mElements.empty(); })) {
            return std::nullopt;
        }
        if (mClosed) {
            DALV_THROW(END_OF_LIFE, "pop: queue closed");
        }
        T element = std::move(mElements.front());
        mElements.pop_front();
        return element;
    }

    // Whether there is a first element and test holds of it; test runs under the queue's mutex and must not
    // block nor touch the queue.
    template <typename Test>
    bool frontIs(Test&& test)
    {
        std::lock_guard lock(mMutex);
        return !mElements.empty() && test(mElements.front());
    }

    // The removed elements are destroyed before this returns, under the queue's mutex.
    void clear()
    {
        std::lock_guard lock(mMutex);
        std::deque<T> removed;
        removed.swap(mElements);
    }

    void close()
    {
        {
            std::lock_guard lock(mMutex);
            mClosed = true;
        }
        mCondition.notify_all();
    }

private:
    std::mutex mMutex;  // guards mElements and mClosed
    std::condition_variable mCondition;
    std::deque<T> mElements;
    bool mClosed = false;
};

} // namespace DalvLib

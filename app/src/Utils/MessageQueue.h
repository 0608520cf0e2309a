#pragma once

#include "Utils/DalvQtErrorValue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Closable blocking queue that keeps the two newest messages; push never blocks.
// Any number of producers and consumers; pop throws END_OF_LIFE once the queue is closed.
template <typename Message>
class MessageQueue {
public:
    void push(Message message)
    {
        {
            std::lock_guard lock(mLock);
            if (mMessages.size() >= kCapacity) {
                mMessages.pop_front();
            }
            mMessages.push_back(std::move(message));
        }
        mAvailable.notify_all();
    }

    Message pop()
    {
        std::unique_lock lock(mLock);
        mAvailable.wait(lock, [this] { return mClosed || !mMessages.empty(); });
        if (mClosed) {
            lock.unlock();
            throw DalvQt::DalvQtErrorValue(
                DalvQt::Result(DalvQt::ErrorCode::END_OF_LIFE, "pop: queue closed", __FILE__, __LINE__, ""));
        }
        Message message = std::move(mMessages.front());
        mMessages.pop_front();
        return message;
    }

    void clear()
    {
        std::lock_guard lock(mLock);
        mMessages.clear();
    }

    void close()
    {
        {
            std::lock_guard lock(mLock);
            mClosed = true;
        }
        mAvailable.notify_all();
    }

private:
    static constexpr std::size_t kCapacity = 2;

    std::mutex mLock; // guards everything below
    std::deque<Message> mMessages;
    std::condition_variable mAvailable;
    bool mClosed = false;
};

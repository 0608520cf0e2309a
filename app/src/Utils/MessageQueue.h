#pragma once

#include "Utils/DalvQtErrorValue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

// Closable blocking queue that keeps the two newest messages; push never blocks.
// Any number of producers and consumers; pop throws END_OF_LIFE once the queue is closed.
template <typename Message>
class MessageQueue {
public:
    // A full queue drops its oldest message first.
    void push(Message message)
    {
        push(std::move(message), [](const Message&, const Message&) { return true; });
    }

    // A full queue drops its oldest message for which sameKind(queued, message) holds, else the oldest,
    // so the newest message of each kind survives a burst of another kind.
    template <typename SameKind>
    void push(Message message, SameKind sameKind)
    {
        {
            std::lock_guard lock(mLock);
            if (mMessages.size() >= kCapacity) {
                const auto same = std::find_if(mMessages.begin(), mMessages.end(),
                                               [&](const Message& queued) { return sameKind(queued, message); });
                mMessages.erase(same != mMessages.end() ? same : mMessages.begin());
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

    bool empty()
    {
        std::lock_guard lock(mLock);
        return mMessages.empty();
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

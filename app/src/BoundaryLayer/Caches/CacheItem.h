#pragma once

#include "BoundaryLayer/Caches/FrameData.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace DalvQt {

// One frame asked for or decoded, shared by the item map, readers and prefetch threads. The mutex guards
// state, data and dropped; the condition is notified when a pending item becomes ready or new again.
struct CacheItem {
    enum State : int { New = 0, Pending = 1, Ready = 2 };

    int state = New;
    std::shared_ptr<FrameData> data; // set with Ready
    // Left the item map while new: a prefetch thread that still holds it does not decode it.
    bool dropped = false;
    std::mutex mutex;
    std::condition_variable changed;
};

} // namespace DalvQt

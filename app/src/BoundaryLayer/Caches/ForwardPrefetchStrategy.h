#pragma once

#include "BoundaryLayer/Caches/IPrefetchStrategy.h"

namespace DalvQt {

// A window that begins five frames behind the current frame and runs forward, continuing at frame 0 after
// the last frame. No current frame (negative) or one at or beyond the frame count plans nothing.
class ForwardPrefetchStrategy : public IPrefetchStrategy {
public:
    std::vector<int> plan(int currentFrame, int frameCount, std::size_t maxFrames) override;
};

} // namespace DalvQt

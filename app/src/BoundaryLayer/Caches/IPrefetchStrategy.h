#pragma once

#include <cstddef>
#include <vector>

namespace DalvQt {

// Decides which frames the frame cache holds around the current frame.
class IPrefetchStrategy {
public:
    virtual ~IPrefetchStrategy() = default;

    // The frames to hold, in decode order, at most maxFrames of them and never more than frameCount.
    virtual std::vector<int> plan(int currentFrame, int frameCount, std::size_t maxFrames) = 0;
};

} // namespace DalvQt

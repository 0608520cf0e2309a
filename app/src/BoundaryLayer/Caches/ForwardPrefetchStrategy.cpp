#include "BoundaryLayer/Caches/ForwardPrefetchStrategy.h"

#include <algorithm>
#include <cstdint>

namespace DalvQt {

namespace {
// The current frame and the five before it.
constexpr int kBehind = 6;
} // namespace

std::vector<int> ForwardPrefetchStrategy::plan(int currentFrame, int frameCount, std::size_t maxFrames)
{
    if (currentFrame >= frameCount || currentFrame < 0)
        return {};
    // 64-bit: start + count reaches up to twice the frame count.
    const std::int64_t n = frameCount;
    std::int64_t start = std::int64_t{currentFrame} - std::min<std::int64_t>(n, kBehind) + 1;
    if (start < 0)
        start += n;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), maxFrames);
    std::vector<int> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t frame = start + static_cast<std::int64_t>(i);
        if (frame >= n)
            frame -= n;
        frames.push_back(static_cast<int>(frame));
    }
    return frames;
}

} // namespace DalvQt

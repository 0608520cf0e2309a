#pragma once

#include <cstdint>
#include <vector>

namespace DalvLib::Sdk {

// Plans the frames a temporal decoder must see before a frame that does not follow the one it
// decoded last, and checks that reads then come in the planned order. Not synchronised: the
// render pipeline guards it with its precharge mutex.
class UlvoRawPrechargeCalculator {
public:
    static constexpr std::uint32_t kForward = 1;
    static constexpr std::uint32_t kBackward = 2;
    static constexpr int kPrechargeFrames = 4;

    // Replaces the plan with the four frames before frame in the play direction, to be read from
    // the last entry to the first. The walk turns at the clip's ends and never leaves
    // 0 .. frameCount - 1: a clip of fewer than two frames, or a frame outside it, gets no plan.
    void planFrames(std::uint64_t frame);

    // Checks a read against the plan (or, with the plan used up, against expected) and advances;
    // UNKNOWN_ERROR "Internal: Invalid precharge push frameNr" / "Internal: Invalid frame push
    // frameNr" out of order. Does nothing while disabled.
    void recordRead(std::uint64_t frame);

    const std::vector<std::uint64_t>& frames() const noexcept { return mFrames; }
    std::int64_t expected() const noexcept { return mExpected; }
    std::uint64_t frameCount() const noexcept { return mFrameCount; }
    std::uint32_t direction() const noexcept { return mDirection; }
    bool enabled() const noexcept { return mEnabled; }

    void setExpected(std::int64_t expected) noexcept { mExpected = expected; }
    void setFrameCount(std::uint64_t frameCount) noexcept { mFrameCount = frameCount; }
    void setDirection(std::uint32_t direction) noexcept { mDirection = direction; }
    void setEnabled(bool enabled) noexcept { mEnabled = enabled; }

private:
    std::vector<std::uint64_t> mFrames;  // consumed from the back
    std::int64_t mExpected = -1;
    std::uint64_t mFrameCount = 0;
    std::uint32_t mDirection = kForward;
    bool mEnabled = false;
};

} // namespace DalvLib::Sdk

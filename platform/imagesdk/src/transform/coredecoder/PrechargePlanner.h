#pragma once

#include <array>
#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// The frames a temporal decoder asks for before a frame that does not follow the one before:
// the same four-frame walk the render pipeline plans (back against the play direction,
// turning at the clip's ends), never outside the clip, and none for clips under two frames.
class PrechargePlanner {
public:
    explicit PrechargePlanner(std::uint64_t frameCount);

    bool enabled() const { return mCount >= 2; }
    // The frame that must be pushed next when `requested` is wanted.
    std::uint64_t nextFor(std::uint64_t requested);
    enum class Push : std::uint8_t { Precharge, Expected, Unplanned };
    // Records a pushed frame: a planned precharge frame, the frame expected next, or another.
    Push record(std::uint64_t frame);

private:
    void plan(std::uint64_t frame);

    std::uint64_t mCount;
    std::array<std::uint64_t, 4> mFrames{};
    std::uint32_t mPlanned = 0; // entries of mFrames still to push, taken from the back
    std::int64_t mExpected = 0;
    std::uint32_t mDirection = 1; // 1 forward, 2 backward
};

} // namespace UlvoImageSdk::Transform::detail

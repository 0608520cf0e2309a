/*
 * Plans which frames to push before a jump and tracks the frame expected next. nextFor() names the
 * next frame without using it up; record() must then be told what was pushed, which advances the
 * plan or drops it.
 */
#include "transform/coredecoder/PrechargePlanner.h"

namespace UlvoImageSdk::Transform::detail {

PrechargePlanner::PrechargePlanner(std::uint64_t frameCount) : mCount(frameCount)
{
    // Frame 0 is expected at the start, so nextFor(0) would not plan it by itself.
    if (enabled()) {
        plan(0);
    }
}

// Stores the walk outwards from f, and it is pushed from the back. Forward to frame 10 stores 9,
// 8, 7, 6 and pushes 6, 7, 8, 9; frame 0 of a long clip pushes 4, 3, 2, 1.
void PrechargePlanner::plan(std::uint64_t f)
{
    const std::uint64_t last = mCount - 1;
    bool backward = f != 0 && (mDirection == 1 || f == last);
    std::uint64_t v = f;
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (v == 0) {
                backward = false;
            } else if (v == last) {
                backward = true;
            }
        }
        v = backward ? v - 1 : v + 1;
        mFrames[i] = v;
    }
    mPlanned = 4;
}

std::uint64_t PrechargePlanner::nextFor(std::uint64_t requested)
{
    if (!enabled()) {
        return requested;
    }
    // Repeating a request keeps the plan, as mExpected already equals it.
    if (static_cast<std::int64_t>(requested) != mExpected) {
        const std::uint64_t last = mCount - 1;
        mDirection = requested == 0                                                  ? 1
                     : requested == last                                             ? 2
                     : static_cast<std::int64_t>(requested) - mExpected < 0 ? 2
                                                                                     : 1;
        mExpected = static_cast<std::int64_t>(requested);
        plan(requested);
    }
    return mPlanned ? mFrames[mPlanned - 1] : requested;
}

PrechargePlanner::Push PrechargePlanner::record(std::uint64_t frame)
{
    if (!enabled()) {
        return Push::Unplanned;
    }
    if (mPlanned && frame == mFrames[mPlanned - 1]) {
        --mPlanned;
        return Push::Precharge;
    }
    // The expected frame counts as Expected only once its precharge is used up.
    const Push kind = !mPlanned && static_cast<std::int64_t>(frame) == mExpected ? Push::Expected : Push::Unplanned;
    mPlanned = 0;
    const std::uint64_t last = mCount - 1;
    if (frame == 0) {
        mDirection = 1;
        mExpected = 1;
    } else if (frame >= last) {
        mDirection = 2;
        mExpected = static_cast<std::int64_t>(last) - 1;
    } else {
        mExpected = static_cast<std::int64_t>(mDirection == 1 ? frame + 1 : frame - 1);
    }
    return kind;
}

} // namespace UlvoImageSdk::Transform::detail

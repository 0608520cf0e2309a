/*
 * Plans which frames to read before a requested one and checks that reads arrive in the planned
 * order. planFrames fills a list that recordRead consumes from its end; once it is empty, reads
 * must follow the expected frame, which moves by one and turns round at the ends of the clip.
 */
#include "DalvLib/Transform/UlvoRawPrechargeCalculator.h"

#include "DalvLib/ErrorValue.h"

namespace DalvLib::Sdk {

void UlvoRawPrechargeCalculator::planFrames(std::uint64_t frame)
{
    mFrames.clear();
    // With fewer than two frames the walk would step outside the clip.
    if (mFrameCount < 2 || frame >= mFrameCount) {
        return;
    }
    const std::uint64_t last = mFrameCount - 1;
    bool forward = !(mDirection == kForward || frame == last);
    if (frame == 0) {
        forward = true;
    }
    std::uint64_t value = frame;
    for (int i = 0; i < kPrechargeFrames; ++i) {
        if (i > 0) {
            // Turns at the clip ends. In a clip of 10, frame 1 in forward direction plans 0, then
            // 1, 2 and onwards; read from the back, they lead up to frame 0 last.
            if (value == 0) {
                forward = true;
            } else if (value == last) {
                forward = false;
            }
        }
        value = forward ? value + 1 : value - 1;
        mFrames.push_back(value);
    }
}

void UlvoRawPrechargeCalculator::recordRead(std::uint64_t frame)
{
    if (!mEnabled) {
        return;
    }
    if (!mFrames.empty()) {
        if (frame != mFrames.back()) {
            DALV_THROW(UNKNOWN_ERROR, "Internal: Invalid precharge push frameNr");
        }
        mFrames.pop_back();
        return;
    }
    // A negative expectation matches no frame, so the read is refused.
    if (mExpected < 0 || frame != static_cast<std::uint64_t>(mExpected)) {
        DALV_THROW(UNKNOWN_ERROR, "Internal: Invalid frame push frameNr");
    }
    const auto signedFrame = static_cast<std::int64_t>(frame);
    if (frame == 0) {
        mDirection = kForward;
        mExpected = 1;
    } else if (frame == mFrameCount - 1) {
        mDirection = kBackward;
        mExpected = signedFrame - 1;
    } else {
        mExpected = mDirection == kForward ? signedFrame + 1 : signedFrame - 1;
    }
}

} // namespace DalvLib::Sdk

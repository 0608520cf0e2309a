/*
 * Hands out the stored frame number on the first call to next and reports the end from then on,
 * with no way to rewind.
 */
#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Transform::detail {

// Yields one frame number.
class SingleReferencedSampleIterator final : public UlvoImageSdk::detail::Object<IReferencedSamplesIterator> {
public:
    explicit SingleReferencedSampleIterator(std::uint64_t frame) : mFrame(frame) {}
    bool next(std::uint64_t& frame) override
    {
        // Past the end, frame keeps the value the caller passed in.
        if (mDone) {
            return false;
        }
        frame = mFrame;
        mDone = true;
        return true;
    }
    bool atEnd() const override { return mDone; }

private:
    std::uint64_t mFrame;
    bool mDone = false;
};

} // namespace UlvoImageSdk::Transform::detail

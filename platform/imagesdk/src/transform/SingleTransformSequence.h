/*
 * Presents one transform and its output metadata through the sequence interface, so code that
 * walks sequences by index can handle a lone transform in the same way.
 */
#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Transform::detail {

// A sequence of exactly one transform and the metadata it produces.
class SingleTransformSequence final : public UlvoImageSdk::detail::Object<ITransformAbstractionSequence> {
public:
    SingleTransformSequence(SharedPtr<ITransformAbstraction> abstraction, SharedPtr<const Metadata::IMetaElement> output)
        : mAbstraction(std::move(abstraction)), mOutput(std::move(output))
    {
    }

    std::uint32_t transformCount() const override { return 1; }
    Result transform(std::uint32_t index, SharedPtr<ITransformAbstraction>& abstraction,
                     SharedPtr<const Metadata::IMetaElement>& output) const override
    {
        // Must agree with transformCount: index 0 passes, while index 1 gives the error and leaves
        // both out-parameters untouched.
        if (index != 0) {
            return Result(ErrorCode::Index, "Transform index is out of bounds.");
        }
        // Copied rather than moved, so the call can be repeated and gives the same two objects.
        abstraction = mAbstraction;
        output = mOutput;
        return Result::success();
    }

private:
    SharedPtr<ITransformAbstraction> mAbstraction;
    SharedPtr<const Metadata::IMetaElement> mOutput;
};

} // namespace UlvoImageSdk::Transform::detail

/*
 * The abstraction that the look factory hands out, carrying the finished LookSetup from which
 * instances are made.
 */
#pragma once

#include "transform/TransformAbstractionBase.h"
#include "transform/look/LookSetup.h"

namespace UlvoImageSdk::Transform::detail {

class LookTransformAbstraction final : public TransformAbstractionBase {
public:
    LookTransformAbstraction(LookSetup setup, SharedPtr<const Metadata::IMetaElement> input,
                             SharedPtr<const Metadata::IMetaElement> parameters,
                             SharedPtr<const Metadata::IMetaElement> output);

protected:
    Result makeInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                        const Types::UUID& outputPlatform, SharedPtr<ITransformInstance>& instance) const override;

private:
    // Taken by value, but copies share one compiled, constant program. A factory that later
    // compiles another look does not alter this one.
    LookSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail

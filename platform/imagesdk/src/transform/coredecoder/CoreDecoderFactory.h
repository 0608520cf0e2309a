#pragma once

#include "transform/coredecoder/CoreDecodeSetup.h"
#include "transform/decoder/DecoderFactoryBase.h"

namespace UlvoImageSdk::Transform::detail {

// Input: an ulvoCorePictureTrackDescriptor. Parameters: ulvoCoreDecoderParameters (crop in
// base image coordinates, proxy mode, overrides). Output: camera log of the base image.
class CoreDecoderFactory final : public DecoderFactoryBase {
public:
    CoreDecoderFactory();

protected:
    Result checkParameterStructure(const Metadata::IMetaElement& parameters) const override;
    std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> buildDescriptor() const override;
    Result judge() const override;
    Result buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const override;
    Result makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                           SharedPtr<ITransformAbstraction>& abstraction) const override;

private:
    mutable CoreDecodeSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail

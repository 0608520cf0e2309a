#pragma once

#include "transform/decoder/DecoderFactoryBase.h"
#include "transform/rawdecoder/RawDecodeSetup.h"

namespace UlvoImageSdk::Transform::detail {

// Input: an ulvoRawPictureTrackDescriptor of an uncompressed coding, packed or after the Vrx
// decoder. Parameters: ulvoRawDecoderParameters, judged against the reflection of the current
// input and parameters. Output: camera log at the decoded or requested size.
class RawDecoderFactory final : public DecoderFactoryBase {
public:
    RawDecoderFactory();

protected:
    Result checkParameterStructure(const Metadata::IMetaElement& parameters) const override;
    std::shared_ptr<Metadata::Reflect::detail::MetaDescriptor> buildDescriptor() const override;
    Result judge() const override;
    Result buildCapabilities(std::vector<SharedPtr<Metadata::IMetaElement>>& capabilities) const override;
    Result makeAbstraction(const SharedPtr<const Metadata::IMetaElement>& capability,
                           SharedPtr<ITransformAbstraction>& abstraction) const override;

private:
    // Set by judge() when ready.
    mutable RawDecodeSetup mSetup;
};

} // namespace UlvoImageSdk::Transform::detail

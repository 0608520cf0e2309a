#pragma once

#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/ImageSdkStatic.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DalvLib::Sdk {

// The transform chain configuration of one clip: which slots the clip gets, its look or a fallback
// look, and the decoder parameters, look and output pixel format the viewer applies. Callers hold
// the configuration lock (lock/unlock, not recursive) around every call except
// decoderParametersFromXml. Failures are ErrorValues.
class ImageSdkConfig {
public:
    ImageSdkConfig();
    ImageSdkConfig(const ImageSdkConfig&) = delete;
    ImageSdkConfig& operator=(const ImageSdkConfig&) = delete;
    ~ImageSdkConfig();

    void lock();
    void unlock();

    // Sets the chain up for a clip: pixel images, raw, UlvoCore or ProRes; then finds its look.
    void configure(const StaticMetadata& metadata);
    void reset();
    // True once configure found a clip look.
    bool isConfigured() const;
    bool isChainComplete() const;

    // Applies decoder parameters to the active decoder; flip and flop left open take the decoder's
    // defaults. A look that no longer fits the new decoder output is adapted or dropped.
    void setDecoderParameters(const DecoderParameters& parameters);
    // Parameters of the active decoder made from its constraints' defaults (not read back).
    std::unique_ptr<DecoderParameters> decoderParameters() const;
    // Text empty when acceptable; fills constraints of the same kind.
    std::string calcDecoderConstraints(const DecoderParameters& parameters, DecoderConstraints& constraints);

    void setLookDescriptor(const LookDescriptor& look);
    std::optional<LookDescriptor> lookDescriptor() const;
    bool hasLookTransform() const;
    void clearLookDescriptor();
    // True when the look transform accepts the look; the chain's slots stay as they were.
    bool validateLookDescriptor(const LookDescriptor& look, LookConstraints& constraints);

    // rgb/float/interleaved and monochrome/float need no output converter.
    void setOutputPixelFormat(const PixelFormatConverterParameters& parameters);
    // The output converter's choices with the chain's own output format appended as the default.
    PixelFormatConverterConstraints outputPixelFormatConstraints();
    void writeOutputMetadata(StaticMetadata& metadata) const;
    // ErrorValue INVALID_STATE "No input metadata set" before configure found a look.
    LookDescriptor clipLookDescriptor() const;

    std::vector<ImageSdkStatic::AbstractionPtr> createSdkAbstracts() const;
    // The picture entering the look (without a look, the output converter) and that transform's place in
    // createSdkAbstracts.
    std::optional<ImageSdkStatic::SlotInput> lookInput() const;
    Result chainState() const;
    void dumpChainState() const;

    // Reads the XML form of decoder parameters, choosing the reader by the root element's tag.
    static std::unique_ptr<DecoderParameters> decoderParametersFromXml(const char* xml, std::size_t size);

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

#pragma once

#include "DalvLib/Result.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <UlvoImageSdk/Transform.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DalvLib::Sdk {

// A slot of the transform chain; the chain runs the occupied slots by increasing id.
enum class TransformId : std::uint32_t {
    VRX = 0,
    UlvoRawDecoder = 1,
    UlvoCoreDecoder = 2,
    ProRes = 3,
    PixelTransformIn = 4,
    LookTransform = 5,
    PixelTransformOut = 6,
};

// The static side of one clip's transform chain: a transform factory per occupied slot, the clip's
// picture description fed into the first one and each factory's output capability walked into the
// next. Processes no frames. Not synchronised: the owner serialises every call. Failures are
// ErrorValues; a walk that fails keeps its error in chainState.
class ImageSdkStatic {
public:
    using FactoryPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformFactory>;
    using AbstractionPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>;

    ImageSdkStatic();
    ImageSdkStatic(const ImageSdkStatic&) = delete;
    ImageSdkStatic& operator=(const ImageSdkStatic&) = delete;
    ~ImageSdkStatic();

    // Slot 3 and ids above 6 have no name: ErrorValue INVALID_VALUE "Invalid transformId <id>".
    static std::string transformName(TransformId id);

    // Releases the factories and the input; the state becomes success.
    void reset();
    // Creates the slot's factory when the slot is empty and then walks when update is set; an
    // occupied slot is left alone.
    void addTransform(TransformId id, bool update);
    // Releases the slot's factory if any, then always walks.
    void removeTransform(TransformId id);
    bool hasTransform(TransformId id) const;
    // Whether the slot's factory reports ready; an empty slot counts as ready.
    bool isFactoryReady(TransformId id) const;

    void setInput(const UlvoRawPictureTrackDescriptor& descriptor);
    void setInput(const UlvoCorePictureTrackDescriptor& descriptor);
    void setInput(const UncompressedPictureTrackDescriptor& descriptor);
    void setInput(const VideoPictureTrackDescriptor& descriptor);

    // Raw parameters only to slot 1, core only to slot 2, a look only to slot 5, pixel parameters
    // to slot 4 or 6; then walks.
    void setParameters(TransformId id, const UlvoRawDecoderParameters& parameters);
    void setParameters(TransformId id, const UlvoCoreDecoderParameters& parameters);
    void setParameters(TransformId id, const LookDescriptor& parameters);
    void setParameters(TransformId id, const PixelFormatConverterParameters& parameters);

    std::optional<UlvoRawDecoderParameters> ulvoRawParameters() const;
    std::optional<UlvoCoreDecoderParameters> ulvoCoreParameters() const;
    std::optional<LookDescriptor> lookParameters() const;
    std::optional<PixelFormatConverterParameters> pixelTransformOutParameters() const;

    UlvoRawDecoderConstraints ulvoRawConstraints() const;
    UlvoCoreDecoderConstraints ulvoCoreConstraints() const;
    LookConstraints lookConstraints() const;
    PixelFormatConverterConstraints pixelTransformOutConstraints() const;

    // Tries parameters on the slot's factory without walking: the text is empty when they are
    // acceptable, else why not; the constraints describe the parameters as tried. The factory keeps
    // its previous parameters afterwards, whatever happens.
    std::string validateParameters(const UlvoRawDecoderParameters& parameters, UlvoRawDecoderConstraints& constraints);
    std::string validateParameters(const UlvoCoreDecoderParameters& parameters,
                                   UlvoCoreDecoderConstraints& constraints);
    std::string validateParameters(const LookDescriptor& parameters, LookConstraints& constraints);
    std::string validateParameters(const PixelFormatConverterParameters& parameters,
                                   PixelFormatConverterConstraints& constraints);

    bool isConfigured() const;
    UncompressedPictureTrackDescriptor outputDescriptor() const;
    UncompressedPictureTrackDescriptor outputCapability(TransformId id) const;
    FactoryPtr lastFactory() const;
    // What a slot's factory takes in and the slot's place among the abstractions createSdkAbstracts makes;
    // nothing when the slot is empty or its input is not an uncompressed picture.
    struct SlotInput {
        std::size_t chainIndex = 0;
        UncompressedPictureTrackDescriptor descriptor;
    };
    std::optional<SlotInput> inputOf(TransformId id) const;
    // One abstraction per occupied slot, in slot order.
    std::vector<AbstractionPtr> createSdkAbstracts() const;
    Result chainState() const;
    // Writes the input, the parameters and the final capability to the log at level info.
    void dumpChainState() const;

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

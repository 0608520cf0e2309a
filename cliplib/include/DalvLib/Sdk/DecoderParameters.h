#pragma once

#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/Sdk/SdkEnums.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Parameters of the two image SDK decoders behind one polymorphic base. Held through owning
// pointers to the base; clone, makeDefault and copy keep the subtype.
namespace DalvLib::Sdk {

// Rectangle of the sampled input area to process.
struct InputCrop {
    std::uint32_t displayWidthOverride = 0;
    std::uint32_t displayHeightOverride = 0;
    std::uint32_t displayXOffsetOverride = 0;
    std::uint32_t displayYOffsetOverride = 0;
};

// Size of the decoded output image.
struct OutputScaling {
    std::uint32_t targetWidth = 0;
    std::uint32_t targetHeight = 0;
};

struct Vqd5SwParams {
    std::uint32_t finetuneRed = 0;
    std::uint32_t finetuneGreen = 0;
    std::uint32_t finetuneBlue = 0;
};

struct Debayer {
    DebayerMode mode = DebayerMode::VQD5SW;
    std::optional<Vqd5SwParams> vqd5SwParams;
};

// One masked sensor pixel.
struct PixelCoordinate {
    std::uint32_t xPos = 0;
    std::uint32_t yPos = 0;
};

struct TextureGen1Override {
    std::optional<NoiseReductionMode> noiseReductionModeOverride;
    std::optional<float> noiseReductionStrengthOverride;
    std::optional<float> sharpnessOverride;
    std::optional<float> detailOverride;
};

class UlvoRawDecoderParameters;
class UlvoCoreDecoderParameters;

class DecoderParameters {
public:
    virtual ~DecoderParameters();

    // A new object of the same subtype with every field copied.
    virtual std::unique_ptr<DecoderParameters> clone() const = 0;
    // A new object of the same subtype with every field at its default.
    virtual std::unique_ptr<DecoderParameters> makeDefault() const = 0;
    // Assigns every field of this object to target, presence flags included. INVALID_ARGUMENT
    // "Wrong subtype for <subtype>::copy" when target is of the other subtype; target is then unchanged.
    virtual void copy(DecoderParameters& target) const = 0;

    // The type test: the object itself when it is of that subtype, else null.
    virtual UlvoRawDecoderParameters* asUlvoRaw();
    virtual const UlvoRawDecoderParameters* asUlvoRaw() const;
    virtual UlvoCoreDecoderParameters* asUlvoCore();
    virtual const UlvoCoreDecoderParameters* asUlvoCore() const;

    std::optional<InputCrop> inputCrop;
    std::optional<OutputScaling> outputScaling;
    std::optional<bool> applyFlip;
    std::optional<bool> applyFlop;
    std::optional<std::uint32_t> colorTemperatureOverride;
    std::optional<float> tintOverride;
    std::optional<std::uint32_t> exposureIndexOverride;
    // The library's own: used for the letterbox, never passed to the SDK.
    std::optional<float> lensSqueezeOverride;
    // The library's own: how the output is fitted to the target aspect; never passed to the SDK.
    std::optional<FitAspectMode> fitAspectMode;

protected:
    DecoderParameters() = default;
    // Copies only through a subtype, so a base is never sliced off one.
    DecoderParameters(const DecoderParameters&) = default;
    DecoderParameters(DecoderParameters&&) = default;
    DecoderParameters& operator=(const DecoderParameters&) = default;
    DecoderParameters& operator=(DecoderParameters&&) = default;
};

class UlvoRawDecoderParameters : public DecoderParameters {
public:
    UlvoRawDecoderParameters() = default;
    UlvoRawDecoderParameters(const UlvoRawDecoderParameters&) = default;
    UlvoRawDecoderParameters(UlvoRawDecoderParameters&&) = default;
    UlvoRawDecoderParameters& operator=(const UlvoRawDecoderParameters&) = default;
    UlvoRawDecoderParameters& operator=(UlvoRawDecoderParameters&&) = default;
    ~UlvoRawDecoderParameters() override;

    std::unique_ptr<DecoderParameters> clone() const override;
    std::unique_ptr<DecoderParameters> makeDefault() const override;
    void copy(DecoderParameters& target) const override;
    UlvoRawDecoderParameters* asUlvoRaw() override;
    const UlvoRawDecoderParameters* asUlvoRaw() const override;

    std::optional<Debayer> debayer;
    std::optional<InputBinning> inputBinning;
    std::optional<std::vector<PixelCoordinate>> userPixelMask;
    std::optional<TextureGen1Override> textureGen1Override;
    std::optional<TransferCurve> transferCurveOverride;
};

class UlvoCoreDecoderParameters : public DecoderParameters {
public:
    UlvoCoreDecoderParameters() = default;
    UlvoCoreDecoderParameters(const UlvoCoreDecoderParameters&) = default;
    UlvoCoreDecoderParameters(UlvoCoreDecoderParameters&&) = default;
    UlvoCoreDecoderParameters& operator=(const UlvoCoreDecoderParameters&) = default;
    UlvoCoreDecoderParameters& operator=(UlvoCoreDecoderParameters&&) = default;
    ~UlvoCoreDecoderParameters() override;

    std::unique_ptr<DecoderParameters> clone() const override;
    std::unique_ptr<DecoderParameters> makeDefault() const override;
    void copy(DecoderParameters& target) const override;
    UlvoCoreDecoderParameters* asUlvoCore() override;
    const UlvoCoreDecoderParameters* asUlvoCore() const override;

    std::optional<UlvoCoreProxyMode> proxyMode;
};

} // namespace DalvLib::Sdk

/*
 * Nests the three constraint kinds into records that mirror the parameter groups; the records only
 * hold limits and have no code that checks a value against them. The two decoder records share a
 * polymorphic base with the limits common to both. Code holding a base pointer reaches the limits
 * of one decoder through the as... queries and duplicates a record through the virtual functions.
 * The look and converter records have no base and are copied as ordinary values. A group wrapped
 * in optional can be absent, which differs from a present group whose bounds are all 0.
 */
#pragma once

#include "DalvLib/PixelFormat.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/Sdk/Reflect/ConstraintKinds.h"
#include "DalvLib/Sdk/SdkEnums.h"

#include <cstdint>
#include <memory>
#include <optional>

// What values each parameter of the decoders, the look transform and the output pixel format
// converter may take, as the image SDK states it. Groups and members carry the names of the
// parameters they describe.
namespace DalvLib::Sdk {

// Sizes are unsigned but offsets are signed, so an offset range can reach below zero. Keep the
// types apart when comparing a value with its bounds.
struct InputCropConstraints {
    NumericConstraint<std::uint32_t> displayWidthOverride;
    NumericConstraint<std::uint32_t> displayHeightOverride;
    NumericConstraint<std::int32_t> displayXOffsetOverride;
    NumericConstraint<std::int32_t> displayYOffsetOverride;
};

struct OutputScalingConstraints {
    NumericConstraint<std::uint32_t> targetWidth;
    NumericConstraint<std::uint32_t> targetHeight;
};

struct Vqd5SwParamsConstraints {
    NumericConstraint<std::uint32_t> finetuneRed;
    NumericConstraint<std::uint32_t> finetuneGreen;
    NumericConstraint<std::uint32_t> finetuneBlue;
};

struct DebayerConstraints {
    // The default is a position in entries, not an enumeration value: with entries {VQD5HW,
    // Proxy4x4}, a defaultIdx of 1 means Proxy4x4, although VQD5HW has the value 1.
    EnumConstraint<DebayerMode> mode;
    // Test for presence before reading: a default-constructed group would have the range 0 to 0
    // for each colour, which reads as "only 0 is allowed" and not as "no such parameters".
    std::optional<Vqd5SwParamsConstraints> vqd5SwParams;
};

struct PixelCoordinateConstraints {
    NumericConstraint<std::uint32_t> xPos;
    NumericConstraint<std::uint32_t> yPos;
};

struct UserPixelMaskConstraints {
    PixelCoordinateConstraints pixelCoordinate;
};

struct TextureGen1OverrideConstraints {
    EnumConstraint<NoiseReductionMode> noiseReductionModeOverride;
    NumericConstraint<float> noiseReductionStrengthOverride;
    NumericConstraint<float> sharpnessOverride;
    NumericConstraint<float> detailOverride;
};

// Declared ahead because the base class returns pointers to both subtypes before either is
// defined.
class UlvoRawDecoderConstraints;
class UlvoCoreDecoderConstraints;

// The same class design as DecoderParameters: held through owning pointers to the base.
class DecoderConstraints {
public:
    // Virtual because records are destroyed through std::unique_ptr to the base; without it,
    // deleting a subtype that way would be undefined behaviour.
    virtual ~DecoderConstraints();

    // Virtual, as a caller with only a base pointer cannot name the type to construct. The
    // returned pointer owns the new record.
    virtual std::unique_ptr<DecoderConstraints> clone() const = 0;
    virtual std::unique_ptr<DecoderConstraints> makeDefault() const = 0;
    // INVALID_ARGUMENT "Wrong subtype for to<subtype>::copy" for the other subtype; target unchanged.
    virtual void copy(DecoderConstraints& target) const = 0;

    // Not pure: each subtype overrides only its own const and non-const pair, so asking for the
    // other subtype runs the base version.
    virtual UlvoRawDecoderConstraints* asUlvoRaw();
    virtual const UlvoRawDecoderConstraints* asUlvoRaw() const;
    virtual UlvoCoreDecoderConstraints* asUlvoCore();
    virtual const UlvoCoreDecoderConstraints* asUlvoCore() const;

    InputCropConstraints inputCrop;
    OutputScalingConstraints outputScaling;
    // For bool the bounds work as a range too: false to true allows both values, false to false
    // allows only false.
    NumericConstraint<bool> applyFlip;
    NumericConstraint<bool> applyFlop;
    NumericConstraint<std::uint32_t> colorTemperatureOverride;
    NumericConstraint<float> tintOverride;
    NumericConstraint<std::uint32_t> exposureIndexOverride;
    NumericConstraint<float> lensSqueezeOverride;
    EnumConstraint<FitAspectMode> fitAspectMode;

protected:
    // Protected so that outside code cannot assign one record to another through base references,
    // which would copy just the common members and leave the subtype's own ones unchanged.
    DecoderConstraints() = default;
    DecoderConstraints(const DecoderConstraints&) = default;
    DecoderConstraints(DecoderConstraints&&) = default;
    DecoderConstraints& operator=(const DecoderConstraints&) = default;
    DecoderConstraints& operator=(DecoderConstraints&&) = default;
};

class UlvoRawDecoderConstraints : public DecoderConstraints {
public:
    // The declared destructor would suppress the implicit moves, and the declared copy constructor
    // the default constructor, so all are restated; without the moves, moving a record would copy
    // its entries vectors.
    UlvoRawDecoderConstraints() = default;
    UlvoRawDecoderConstraints(const UlvoRawDecoderConstraints&) = default;
    UlvoRawDecoderConstraints(UlvoRawDecoderConstraints&&) = default;
    UlvoRawDecoderConstraints& operator=(const UlvoRawDecoderConstraints&) = default;
    UlvoRawDecoderConstraints& operator=(UlvoRawDecoderConstraints&&) = default;
    ~UlvoRawDecoderConstraints() override;

    std::unique_ptr<DecoderConstraints> clone() const override;
    std::unique_ptr<DecoderConstraints> makeDefault() const override;
    void copy(DecoderConstraints& target) const override;
    UlvoRawDecoderConstraints* asUlvoRaw() override;
    const UlvoRawDecoderConstraints* asUlvoRaw() const override;

    DebayerConstraints debayer;
    EnumConstraint<InputBinning> inputBinning;
    UserPixelMaskConstraints userPixelMask;
    std::optional<TextureGen1OverrideConstraints> textureGen1Override;
    EnumConstraint<TransferCurve> transferCurveOverride;
};

class UlvoCoreDecoderConstraints : public DecoderConstraints {
public:
    UlvoCoreDecoderConstraints() = default;
    UlvoCoreDecoderConstraints(const UlvoCoreDecoderConstraints&) = default;
    UlvoCoreDecoderConstraints(UlvoCoreDecoderConstraints&&) = default;
    UlvoCoreDecoderConstraints& operator=(const UlvoCoreDecoderConstraints&) = default;
    UlvoCoreDecoderConstraints& operator=(UlvoCoreDecoderConstraints&&) = default;
    ~UlvoCoreDecoderConstraints() override;

    std::unique_ptr<DecoderConstraints> clone() const override;
    std::unique_ptr<DecoderConstraints> makeDefault() const override;
    void copy(DecoderConstraints& target) const override;
    UlvoCoreDecoderConstraints* asUlvoCore() override;
    const UlvoCoreDecoderConstraints* asUlvoCore() const override;

    EnumConstraint<UlvoCoreProxyMode> proxyMode;
};

// A choice of supported colour spaces.
struct ColorSpaceConstraints {
    EnumConstraint<ColorSpace> colorSpace;
};

struct Lut3dConstraints {
    NumericConstraint<std::uint32_t> meshPoints;
    NumericConstraint<std::uint32_t> scalingFactor;
    // Counted in bytes, whereas Lut3d::data holds 16-bit entries: 1000 entries are 2000 bytes.
    // Multiply the vector's size by two before comparing.
    LengthConstraint data;
    LengthConstraint designKey;
    LengthConstraint designData;
    LengthConstraint lutFileName;
    NumericConstraint<float> lutIntensity;
};

struct DrtLutConstraints {
    Lut3dConstraints lut3d;
    ColorSpaceConstraints targetColorSpace;
};

// These limit the byte length of each array, not the values in it; the three 32-bit floats of
// Cdl::slope come to 12 bytes.
struct SopNodeConstraints {
    LengthConstraint slope;
    LengthConstraint offset;
    LengthConstraint power;
};

struct SatNodeConstraints {
    NumericConstraint<float> saturation;
};

struct CdlConstraints {
    SopNodeConstraints sopNode;
    SatNodeConstraints satNode;
};

struct CustomDrtLutsConstraints {
    DrtLutConstraints sdrLut;
    DrtLutConstraints hdrLut;
};

// A ColorSpaceTransform value holds one of its two alternatives, but here both groups can be
// present at once, as each describes its alternative independently.
struct ColorSpaceTransformConstraints {
    std::optional<CustomDrtLutsConstraints> customDrtLuts;
    std::optional<ColorSpaceConstraints> ulvoColorSpace;
};

// One set of limits per operator kind, not one per operator in a look: two Cdl operators are both
// measured against cdl. Matrix and Lut1d operators have no member here.
struct OperatorListConstraints {
    CdlConstraints cdl;
    Lut3dConstraints lut3d;
    ColorSpaceTransformConstraints colorSpaceTransform;
};

// The look transform's parameters; a plain value.
struct LookConstraints {
    LengthConstraint descriptionLength;
    OperatorListConstraints operatorList;
    ColorSpaceConstraints sourceColorSpace;
    ColorSpaceConstraints targetColorSpace;
};

struct PixelFormatConverterConstraints {
    EnumConstraint<PixelFormat> targetPixelFormat;
};

} // namespace DalvLib::Sdk

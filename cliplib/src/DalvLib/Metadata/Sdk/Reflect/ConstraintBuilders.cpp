/*
 * Builds the constraint structures for the raw decoder, the core decoder, looks and the pixel
 * format converter. Each public builder makes a root cursor from its element tag and the factory's
 * parameter descriptor, then steps down by name and reads limits, choices and defaults into the
 * result. Array items are the exception to pure descriptor lookup: they must first be added to the
 * root's scratch element, because the item's tag selects its descriptor. The root cursor owns that
 * scratch element and must outlive the cursors made from it.
 */
#include "DalvLib/Sdk/Reflect/ConstraintBuilders.h"

#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Metadata/Sdk/Reflect/ConstraintCursor.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/ToString.h"

#include <UlvoImageSdk/Names.h>

#include <cstring>
#include <string_view>

// Each builder walks its transform's parameter reflection from a root cursor over a scratch
// element. A guarded member is read only when its descriptor reports available; a name the
// descriptor does not know at all throws.
namespace DalvLib::Sdk {

namespace {

using UlvoImageSdk::Transform::ITransformFactory;
namespace S = UlvoImageSdk::Metadata::Structural;
namespace DE = UlvoImageSdk::Transform::UlvoDecoder::Elements;
namespace DP = UlvoImageSdk::Transform::UlvoDecoder::Properties;
namespace RE = UlvoImageSdk::Transform::UlvoRawDecoder::Elements;
namespace RP = UlvoImageSdk::Transform::UlvoRawDecoder::Properties;
namespace CE = UlvoImageSdk::Transform::UlvoCoreDecoder::Elements;
namespace CP = UlvoImageSdk::Transform::UlvoCoreDecoder::Properties;
namespace LE = UlvoImageSdk::Look::Elements;
namespace LP = UlvoImageSdk::Look::Properties;
namespace PE = UlvoImageSdk::Transform::PixelFormatConverter::Elements;
namespace PP = UlvoImageSdk::Transform::PixelFormatConverter::Properties;

// Availability is a second question after existence: a cursor can only be made for a name the
// descriptor knows, and this tells whether the member applies.
bool available(const ConstraintCursor& c) { return c.descriptor->isAvailable(); }
bool available(const PropertyCursor& c) { return c.descriptor->isAvailable(); }

// Reads without asking for availability, so callers first check the enclosing element where that
// matters.
template <typename T>
NumericConstraint<T> numeric(const ConstraintCursor& parent, const char* name)
{
    return readNumericConstraint<T>(propertyCursor(parent, name));
}

LengthConstraint length(const ConstraintCursor& parent, const char* name)
{
    return readLengthConstraint(propertyCursor(parent, name));
}

// A guarded numeric property: left at its default when not available.
template <typename T>
void guardedNumeric(const ConstraintCursor& parent, const char* name, NumericConstraint<T>& out)
{
    // The cursor is made before the check, so an unknown name throws even here; only a known but
    // unavailable property leaves out untouched.
    const PropertyCursor property = propertyCursor(parent, name);
    if (available(property))
        out = readNumericConstraint<T>(property);
}

// The counterpart of guardedNumeric for enums; convert turns the choice texts into values of E.
template <typename E, typename Convert>
void guardedChoice(const ConstraintCursor& parent, const char* name, Convert convert, EnumConstraint<E>& out)
{
    const PropertyCursor property = propertyCursor(parent, name);
    if (available(property))
        out = readEnumConstraint<E>(property, convert);
}

// Gives fromString a fixed signature for each enum, so that it can be passed as the converter to
// readEnumConstraint and guardedChoice.
template <typename E>
E lenient(std::string_view text)
{
    return fromString<E>(text);
}

// The products of the three component choices that are supported, primaries outermost, then
// white points, then transfer curves; never with a default.
EnumConstraint<ColorSpace> colorSpaceChoice(const ConstraintCursor& element)
{
    // All three component properties are read without a guard, so an element whose descriptor
    // lacks one of them makes the whole call throw.
    const EnumConstraint<Primaries> primaries =
        readEnumConstraint<Primaries>(propertyCursor(element, S::Properties::colorPrimaries()), lenient<Primaries>);
    const EnumConstraint<TransferCurve> curves = readEnumConstraint<TransferCurve>(
        propertyCursor(element, S::Properties::transferCurve()), lenient<TransferCurve>);
    const EnumConstraint<WhitePoint> whites =
        readEnumConstraint<WhitePoint>(propertyCursor(element, S::Properties::whitePoint()), lenient<WhitePoint>);
    // Only entries is filled. With 2 primaries, 1 white point and 3 curves, up to 6 color spaces
    // come out, the curve changing fastest.
    EnumConstraint<ColorSpace> out;
    for (Primaries p : primaries.entries) {
        for (WhitePoint w : whites.entries) {
            for (TransferCurve t : curves.entries) {
                const ColorSpace space{p, w, t};
                // The three lists are independent, so their product can hold combinations that are
                // not supported as a whole; those are dropped here.
                if (isSupported(space))
                    out.entries.push_back(space);
            }
        }
    }
    return out;
}

// The default is true only when the factory's input has the property with a non-zero value.
NumericConstraint<bool> inputSwitch(const ITransformFactory& factory, const char* name)
{
    // Starts at zero because getProperty leaves it alone when the property is not set or does not
    // convert.
    std::uint8_t value = 0;
    const UlvoImageSdk::Metadata::IMetaElement* input = factory.input();
    // The order matters: the null test protects the dereference, and value is looked at only after
    // a successful read. A stored bool true arrives as 1.
    const bool set = input != nullptr && getProperty(*input, name, std::strlen(name), value) && value != 0;
    // The computed flag goes in first as the default, followed by the two ends of the range.
    return NumericConstraint<bool>{set, false, true};
}

// Fills the part that the raw and core decoders share. Members whose element or property is not
// available keep the defaults they had in c.
void readDecoderCommon(const ITransformFactory& factory, const ConstraintCursor& root, DecoderConstraints& c)
{
    const ConstraintCursor crop = subElementCursor(root, DE::inputCrop());
    // One check covers the four crop properties, which are then read without a guard of their own.
    if (available(crop)) {
        c.inputCrop.displayWidthOverride = numeric<std::uint32_t>(crop, DP::displayWidthOverride());
        c.inputCrop.displayHeightOverride = numeric<std::uint32_t>(crop, DP::displayHeightOverride());
        // The offsets are read as signed numbers, unlike the width and height, so their limits can
        // be negative.
        c.inputCrop.displayXOffsetOverride = numeric<std::int32_t>(crop, DP::displayXOffsetOverride());
        c.inputCrop.displayYOffsetOverride = numeric<std::int32_t>(crop, DP::displayYOffsetOverride());
    }
    const ConstraintCursor scaling = subElementCursor(root, DE::outputScaling());
    if (available(scaling)) {
        c.outputScaling.targetWidth = numeric<std::uint32_t>(scaling, DP::targetWidth());
        c.outputScaling.targetHeight = numeric<std::uint32_t>(scaling, DP::targetHeight());
    }
    guardedNumeric(root, DP::colorTemperatureOverride(), c.colorTemperatureOverride);
    guardedNumeric(root, DP::tintOverride(), c.tintOverride);
    guardedNumeric(root, DP::exposureIndexOverride(), c.exposureIndexOverride);
    // Flip and flop do not come from the descriptor: their defaults follow the properties of the
    // factory's input element.
    c.applyFlip = inputSwitch(factory, S::Properties::flip());
    c.applyFlop = inputSwitch(factory, S::Properties::flop());
}

void readDebayer(const ConstraintCursor& root, DebayerConstraints& out)
{
    const ConstraintCursor debayer = subElementCursor(root, RE::debayer());
    // Leaves out as the caller passed it when debayering is not available for these parameters.
    if (!available(debayer))
        return;
    // Starts from a fresh structure, so that no earlier limits survive in members that are not
    // read below.
    out = DebayerConstraints{};
    out.mode = readEnumConstraint<DebayerMode>(propertyCursor(debayer, RP::debayerMode()), toDebayerMode);
    // Looked up below debayer, not below the root. The fine-tuning block stays unset when its
    // element is not available.
    const ConstraintCursor fine = subElementCursor(debayer, RE::vqd5SwParams());
    if (available(fine)) {
        Vqd5SwParamsConstraints& params = out.vqd5SwParams.emplace();
        params.finetuneRed = numeric<std::uint32_t>(fine, RP::finetuneRed());
        params.finetuneGreen = numeric<std::uint32_t>(fine, RP::finetuneGreen());
        params.finetuneBlue = numeric<std::uint32_t>(fine, RP::finetuneBlue());
    }
}

void readTextureOverride(const ConstraintCursor& root, std::optional<TextureGen1OverrideConstraints>& out)
{
    const ConstraintCursor texture = subElementCursor(root, RE::textureGen1Override());
    // The optional stays empty in this case, which lets the caller tell an unavailable override
    // from one with default limits.
    if (!available(texture))
        return;
    // Creates the structure inside the optional and fills it in place through the reference.
    TextureGen1OverrideConstraints& c = out.emplace();
    c.noiseReductionModeOverride = readEnumConstraint<NoiseReductionMode>(
        propertyCursor(texture, RP::noiseReductionModeOverride()), lenient<NoiseReductionMode>);
    c.noiseReductionStrengthOverride = numeric<float>(texture, RP::noiseReductionStrengthOverride());
    c.sharpnessOverride = numeric<float>(texture, RP::sharpnessOverride());
    c.detailOverride = numeric<float>(texture, RP::detailOverride());
}

// The pixel coordinates are array items: the builder adds one to its scratch element to look at.
void readPixelMask(const RootConstraintCursor& root, PixelCoordinateConstraints& out)
{
    const ConstraintCursor mask = subElementCursor(root, RE::userPixelMask());
    if (!available(mask))
        return;
    out = PixelCoordinateConstraints{};
    // The item is completed on its own and only then appended to the mask in the scratch element.
    UlvoImageSdk::SharedPtr<IMetaElement> item = UlvoImageSdk::Metadata::makeMetaElement(RE::pixelCoordinate());
    if (!item)
        throw UlvoImageSdk::Result(std::string("Cannot make the metadata element '") + RE::pixelCoordinate() + "'.");
    // The explicit std::uint32_t picks the setProperty overload; a bare 0 would be ambiguous.
    setProperty(*item, RP::xPos(), std::strlen(RP::xPos()), std::uint32_t{0});
    setProperty(*item, RP::yPos(), std::strlen(RP::yPos()), std::uint32_t{0});
    // elementAtPath creates the mask element if the scratch element does not have it yet. The
    // append must come before arrayItemCursor, which throws when the item does not exist.
    if (UlvoImageSdk::Result r = elementAtPath(mask.path, *root.element).appendSubElement(item); !r)
        throw r;
    // Index 0 is the item just appended, since the root's scratch element was newly made for this
    // builder.
    out.yPos = numeric<std::uint32_t>(arrayItemCursor(mask, 0), RP::yPos());
    out.xPos = numeric<std::uint32_t>(arrayItemCursor(subElementCursor(root, RE::userPixelMask()), 0), RP::xPos());
}

// A new operator of the tag at the end of the scratch element's operator list, and its item cursor.
ConstraintCursor newOperator(const RootConstraintCursor& root, const char* tag)
{
    // This step only extends the path; the list element itself is made by elementAtPath on the
    // next line, on the first call for a given root.
    const ConstraintCursor list = subElementCursor(root, LE::operatorList());
    IMetaElement& element = elementAtPath(list.path, *root.element);
    if (element.createSubElement(tag) == nullptr)
        throw UlvoImageSdk::Result(std::string("Cannot make the metadata element '") + tag + "'.");
    // The count is taken after the creation, so count minus one is the new operator: with two
    // operators already there, the third gets index 2.
    return arrayItemCursor(list, element.subElementCount() - 1);
}

// Fills the limits of one custom LUT. Most of them are copied from lut3d, the limits already read
// for the LUT operator, so that operator must have been read first.
void readCustomLut(const ConstraintCursor& luts, const char* tag, const Lut3dConstraints& lut3d,
                   DrtLutConstraints& out)
{
    const ConstraintCursor lut = subElementCursor(luts, tag);
    out.targetColorSpace = ColorSpaceConstraints{};
    out.targetColorSpace.colorSpace = colorSpaceChoice(subElementCursor(lut, LE::targetColorSpace()));
    out.lut3d = lut3d;
    // Replaces the copied intensity limits with those that this LUT's own descriptor gives.
    out.lut3d.lutIntensity = numeric<float>(subElementCursor(lut, LE::lut3d()), LP::lutIntensity());
}

} // namespace

UlvoRawDecoderConstraints makeUlvoRawDecoderConstraints(const ITransformFactory& factory)
{
    // Keep this variable alive to the end of the builder: the cursors derived from it hold a plain
    // pointer to its scratch element.
    const RootConstraintCursor root = makeRootCursor(RE::ulvoRawDecoderParameters(), factory.parametersMetaDescriptor());
    UlvoRawDecoderConstraints c;
    readDecoderCommon(factory, root, c);
    readDebayer(root, c.debayer);
    readTextureOverride(root, c.textureGen1Override);
    guardedChoice(root, RP::transferCurveOverride(), lenient<TransferCurve>, c.transferCurveOverride);
    guardedChoice(root, RP::inputBinning(), toInputBinning, c.inputBinning);
    // Takes the root cursor itself, because the helper adds a pixel coordinate to the scratch
    // element.
    readPixelMask(root, c.userPixelMask.pixelCoordinate);
    return c;
}

UlvoCoreDecoderConstraints makeUlvoCoreDecoderConstraints(const ITransformFactory& factory)
{
    const RootConstraintCursor root =
        makeRootCursor(CE::ulvoCoreDecoderParameters(), factory.parametersMetaDescriptor());
    UlvoCoreDecoderConstraints c;
    // Shares the crop, scaling, override and flip handling with the raw decoder; only the proxy
    // mode is read separately.
    readDecoderCommon(factory, root, c);
    guardedChoice(root, CP::proxyMode(), toUlvoCoreProxyMode, c.proxyMode);
    return c;
}

LookConstraints makeLookConstraints(const ITransformFactory& factory)
{
    const RootConstraintCursor root = makeRootCursor(LE::lookDescriptor(), factory.parametersMetaDescriptor());
    LookConstraints c;
    const PropertyCursor description = propertyCursor(root, LP::description());
    // When the description is not available, the length limits keep their defaults.
    if (available(description))
        c.descriptionLength = readLengthConstraint(description);
    c.sourceColorSpace.colorSpace = colorSpaceChoice(subElementCursor(root, LE::sourceColorSpace()));
    c.targetColorSpace.colorSpace = colorSpaceChoice(subElementCursor(root, LE::targetColorSpace()));

    // The operators are appended to one list in the scratch element, so CDL, LUT and color space
    // transform get the indexes 0, 1 and 2.
    const ConstraintCursor cdl = newOperator(root, LE::cdl());
    CdlConstraints& cdlOut = c.operatorList.cdl;
    cdlOut.satNode.saturation = numeric<float>(subElementCursor(cdl, LE::satNode()), LP::cdlSaturation());
    const ConstraintCursor sop = subElementCursor(cdl, LE::sopNode());
    // Slope, offset and power are constrained by their length, not by a numeric range.
    cdlOut.sopNode.slope = length(sop, LP::cdlSlope());
    cdlOut.sopNode.offset = length(sop, LP::cdlOffset());
    cdlOut.sopNode.power = length(sop, LP::cdlPower());

    const ConstraintCursor lut = newOperator(root, LE::lut3d());
    // A reference into the result, because the filled structure serves again as the template for
    // the SDR and HDR LUTs below.
    Lut3dConstraints& lutOut = c.operatorList.lut3d;
    lutOut.data = length(lut, LP::data());
    lutOut.lutIntensity = numeric<float>(lut, LP::lutIntensity());
    lutOut.meshPoints = numeric<std::uint32_t>(lut, LP::meshPoints());
    lutOut.scalingFactor = numeric<std::uint32_t>(lut, LP::scalingFactor());
    lutOut.designKey = length(lut, LP::designKey());
    lutOut.designData = length(lut, LP::designData());
    lutOut.lutFileName = length(lut, LP::lutFileName());

    const ConstraintCursor transform = newOperator(root, LE::colorSpaceTransform());
    ColorSpaceTransformConstraints& transformOut = c.operatorList.colorSpaceTransform;
    const ConstraintCursor camera = subElementCursor(transform, LE::ulvoColorSpace());
    // The optional is created only when the element is available, and emplace() returns the new
    // structure to fill.
    if (available(camera))
        transformOut.ulvoColorSpace.emplace().colorSpace = colorSpaceChoice(camera);
    const ConstraintCursor luts = subElementCursor(transform, LE::customDrtLuts());
    if (available(luts)) {
        CustomDrtLutsConstraints& lutsOut = transformOut.customDrtLuts.emplace();
        // Relies on lutOut being complete, so the LUT operator has to be read before the color
        // space transform.
        readCustomLut(luts, LE::sdrLut3d(), lutOut, lutsOut.sdrLut);
        readCustomLut(luts, LE::hdrLut3d(), lutOut, lutsOut.hdrLut);
    }
    return c;
}

PixelFormatConverterConstraints makePixelFormatConverterConstraints(const ITransformFactory& factory)
{
    const RootConstraintCursor root =
        makeRootCursor(PE::pixelFormatConverterParameters(), factory.parametersMetaDescriptor());
    PixelFormatConverterConstraints c;
    // Read without a guard, so a descriptor without this property throws. The converter names
    // DalvLib::fromString in full instead of going through lenient.
    c.targetPixelFormat = readEnumConstraint<PixelFormat>(propertyCursor(root, PP::targetPixelFormat()),
                                                          [](std::string_view text) { return DalvLib::fromString<PixelFormat>(text); });
    return c;
}

} // namespace DalvLib::Sdk

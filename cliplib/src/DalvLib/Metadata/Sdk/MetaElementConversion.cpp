/*
 * Converts picture track descriptors, frame capture sets and decoder parameters between this
 * library's structs and the SDK's tree of named elements, in both directions. Each toMetaElement
 * overload creates an element under the type's tag and fills it with properties and sub-elements;
 * the matching fromMetaElement specialisation starts from a default struct and looks the same
 * names up again. Descriptors and the two codec decoder parameter sets first go through a shared
 * helper for their base part, then add their own fields. Optional struct members are encoded by
 * absence, so a missing property or sub-element reads back as an unset member. The converters
 * share no mutable state, and the readers find values by name, so their order need not follow the
 * writers'.
 */
#include "DalvLib/Sdk/MetaElementConversion.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/ElementParts.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/ToString.h"

#include <UlvoImageSdk/Names.h>

namespace DalvLib::Sdk {

using namespace ElementParts;
namespace Types = UlvoImageSdk::Types;
namespace SE = UlvoImageSdk::Metadata::Structural::Elements;
namespace SP = UlvoImageSdk::Metadata::Structural::Properties;
namespace LE = UlvoImageSdk::Look::Elements;
namespace DE = UlvoImageSdk::Transform::UlvoDecoder::Elements;
namespace DP = UlvoImageSdk::Transform::UlvoDecoder::Properties;
namespace RE = UlvoImageSdk::Transform::UlvoRawDecoder::Elements;
namespace RP = UlvoImageSdk::Transform::UlvoRawDecoder::Properties;
namespace CE = UlvoImageSdk::Transform::UlvoCoreDecoder::Elements;
namespace CP = UlvoImageSdk::Transform::UlvoCoreDecoder::Properties;
namespace PE = UlvoImageSdk::Transform::PixelFormatConverter::Elements;
namespace PP = UlvoImageSdk::Transform::PixelFormatConverter::Properties;

namespace {

// Names the kind of object being read when readCommon demands the colour space sub-element.
constexpr const char* kDescriptor = "picture track descriptor";

// Tests the optional itself and not the value in it, so a set 0 or false is still written. Only an
// unset member leaves no property behind, which is what optionalInto relies on when reading.
template <typename T>
void putIfSet(Element& element, const char* name, const std::optional<T>& value)
{
    if (value) {
        put(element, name, *value);
    }
}

// Text version of putIfSet. A set but empty string still goes to putText, so it is not treated
// like an unset one.
void putTextIfSet(Element& element, const char* name, const std::optional<std::string>& text)
{
    if (text) {
        putText(element, name, *text);
    }
}

// Geometry rows of the common fields, in their write and read order.
using GeometryField = std::uint32_t PictureTrackDescriptor::*;
// Ties a property name to the struct member that holds its value, so commonElement and readCommon
// work from the same pairs and cannot drift apart.
struct GeometryRow {
    // Held as a function and called at each use, because the SDK hands out its names through
    // functions; this also lets the table be constexpr.
    const char* (*name)() noexcept;
    GeometryField field;
};
// A row added here is both written by commonElement and read by readCommon. Reading goes through
// required, so a new row also becomes a mandatory property of every descriptor. The member must be
// a std::uint32_t of the base descriptor to fit GeometryField.
constexpr GeometryRow kGeometry[] = {
    {SP::storedWidth, &PictureTrackDescriptor::storedWidth},
    {SP::storedHeight, &PictureTrackDescriptor::storedHeight},
    {SP::sampledXOffset, &PictureTrackDescriptor::sampledXOffset},
    {SP::sampledYOffset, &PictureTrackDescriptor::sampledYOffset},
    {SP::sampledWidth, &PictureTrackDescriptor::sampledWidth},
    {SP::sampledHeight, &PictureTrackDescriptor::sampledHeight},
    {SP::displayXOffset, &PictureTrackDescriptor::displayXOffset},
    {SP::displayYOffset, &PictureTrackDescriptor::displayYOffset},
    {SP::displayWidth, &PictureTrackDescriptor::displayWidth},
    {SP::displayHeight, &PictureTrackDescriptor::displayHeight},
    {SP::clipStartFrameNumber, &PictureTrackDescriptor::clipStartFrameNumber},
};

// Builds the part that all four descriptor types share and returns the element for the caller to
// extend. The parameter is the base type, so the fields used here are the base members, even where
// a derived descriptor declares one of the same name.
ElementPtr commonElement(const char* tag, const PictureTrackDescriptor& d)
{
    ElementPtr e = newElement(tag);
    for (const GeometryRow& row : kGeometry) {
        put(*e, row.name(), d.*row.field);
    }
    putText(*e, SP::sensorName(), d.sensorName);
    putText(*e, SP::imageProcessingModel(), d.imageProcessingModel);
    append(*e, colorSpaceElement(SE::colorSpace(), d.colorSpace));
    putIfSet(*e, SP::flip(), d.flip);
    putIfSet(*e, SP::flop(), d.flop);
    putIfSet(*e, SP::exposureIndex(), d.exposureIndex);
    // Empty calibration data is left out instead of being stored as an empty blob. The reader then
    // finds no property and keeps the member as it was, so empty data comes back empty from a
    // fresh descriptor.
    if (!d.unitCalibrationData.empty()) {
        put(*e, SP::unitCalibrationData(), toBlob(d.unitCalibrationData));
    }
    putIfSet(*e, SP::maxSampleValue(), d.maxSampleValue);
    // Written for every descriptor although readCommon treats it as optional, so elements without
    // a ratio can still be read.
    put(*e, Properties::pixelAspectRatio(),
        Types::Rational(d.pixelAspectRatio.numerator, d.pixelAspectRatio.denominator));
    return e;
}

// Fills the base part of d in place. The descriptor readers call it first and then set their own
// fields, some of which come from the same properties.
void readCommon(const Element& e, PictureTrackDescriptor& d)
{
    for (const GeometryRow& row : kGeometry) {
        d.*row.field = required<std::uint32_t>(e, row.name());
    }
    d.sensorName = required<std::string>(e, SP::sensorName());
    d.imageProcessingModel = required<std::string>(e, SP::imageProcessingModel());
    optionalInto(e, SP::flip(), d.flip);
    optionalInto(e, SP::flop(), d.flop);
    optionalInto(e, SP::exposureIndex(), d.exposureIndex);
    Types::Blob calibration;
    // The blob goes into a local first because the member holds plain bytes; the conversion runs
    // only when the property was found, so absence leaves the member untouched.
    if (optional(e, SP::unitCalibrationData(), calibration)) {
        d.unitCalibrationData = fromBlob(calibration);
    }
    // The colour space is a sub-element, not a property, and unlike the texture lookups it is
    // demanded here: there is no null result to handle.
    d.colorSpace = readColorSpace(requireSubElement(e, SE::colorSpace(), kDescriptor));
    optionalInto(e, SP::maxSampleValue(), d.maxSampleValue);
    Types::Rational ratio;
    // Without this property the ratio keeps the descriptor's default value.
    if (optional(e, Properties::pixelAspectRatio(), ratio)) {
        d.pixelAspectRatio = {ratio.numerator, ratio.denominator};
    }
}

ElementPtr textureGen1Element(const TextureGen1& t)
{
    ElementPtr e = newElement(SE::textureGen1());
    put(*e, SP::temporalProcessingApplied(), t.temporalProcessingApplied);
    // Enumerations are stored as text, so the strings from toString must stay readable by
    // fromString in readTextureGen1.
    putText(*e, SP::noiseReductionMode(), toString(t.noiseReductionMode));
    putIfSet(*e, SP::noiseReductionStrength(), t.noiseReductionStrength);
    put(*e, SP::imageSharpness(), t.imageSharpness);
    put(*e, SP::imageDetail(), t.imageDetail);
    return e;
}

TextureGen1 readTextureGen1(const Element& e)
{
    TextureGen1 t;
    t.temporalProcessingApplied = required<bool>(e, SP::temporalProcessingApplied());
    t.noiseReductionMode = fromString<NoiseReductionMode>(required<std::string>(e, SP::noiseReductionMode()));
    // The strength is the one optional value of this texture; the other four are required.
    optionalInto(e, SP::noiseReductionStrength(), t.noiseReductionStrength);
    t.imageSharpness = required<float>(e, SP::imageSharpness());
    t.imageDetail = required<float>(e, SP::imageDetail());
    return t;
}

ElementPtr textureGen2Element(const TextureGen2& t)
{
    ElementPtr e = newElement(SE::textureGen2());
    put(*e, SP::temporalProcessingApplied(), t.temporalProcessingApplied);
    // The texture bytes pass through as one blob and are not interpreted here.
    put(*e, SP::textureData(), toBlob(t.textureData));
    return e;
}

TextureGen2 readTextureGen2(const Element& e)
{
    TextureGen2 t;
    t.temporalProcessingApplied = required<bool>(e, SP::temporalProcessingApplied());
    t.textureData = fromBlob(required<Types::Blob>(e, SP::textureData()));
    return t;
}

// Picks the element by the alternative the variant holds, so exactly one texture sub-element is
// produced for each texture.
ElementPtr textureElement(const Texture& texture)
{
    if (const TextureGen1* gen1 = std::get_if<TextureGen1>(&texture)) {
        return textureGen1Element(*gen1);
    }
    // Whatever is not generation 1 is taken as generation 2. A further alternative in the variant
    // would make std::get throw std::bad_variant_access, so it would need its own branch above.
    return textureGen2Element(std::get<TextureGen2>(texture));
}

// The generation-1 element wins when both are there.
std::optional<Texture> readTexture(const Element& e)
{
    if (const Element* gen1 = findSubElement(e, SE::textureGen1())) {
        return Texture(readTextureGen1(*gen1));
    }
    if (const Element* gen2 = findSubElement(e, SE::textureGen2())) {
        return Texture(readTextureGen2(*gen2));
    }
    // Having neither element is not an error at this level. The caller decides: the raw descriptor
    // refuses it, while the uncompressed one stores the empty optional.
    return std::nullopt;
}

// A list that is set but has no entries is still put, which differs from unitCalibrationData,
// where empty means leave out.
void putBlobListIfSet(Element& e, const char* name, const std::optional<std::vector<Bytes>>& list)
{
    if (list) {
        put(e, name, toBlobArray(*list));
    }
}

void readBlobList(const Element& e, const char* name, std::optional<std::vector<Bytes>>& list)
{
    Types::BlobArray blobs;
    // The list becomes set only when the property is found, so an absent property and an unset
    // list correspond.
    if (optional(e, name, blobs)) {
        list = fromBlobArray(blobs);
    }
}

// Shared by the raw and core readers, hence the fixed property name. Their writers do the matching
// check inline.
void readFilterMap(const Element& e, std::optional<std::vector<std::uint16_t>>& map)
{
    Types::UInt16Array values;
    if (optional(e, SP::tbccForwardFilterMap(), values)) {
        map = fromUInt16Array(values);
    }
}

// The raw and core capture sets are separate types with the same four members, so a template
// serves both and only the tag differs. All four values are plain members here and are always
// written.
template <typename Set>
ElementPtr fixedCaptureSetElement(const char* tag, const Set& s)
{
    ElementPtr e = newElement(tag);
    put(*e, SP::exposureIndex(), s.exposureIndex);
    put(*e, SP::ndFilterIndex(), s.ndFilterIndex);
    put(*e, SP::colorTemperature(), s.colorTemperature);
    put(*e, SP::tint(), s.tint);
    return e;
}

// Set appears only in the return type and cannot be deduced, so callers name it explicitly.
template <typename Set>
Set readFixedCaptureSet(const Element& e)
{
    Set s;
    s.exposureIndex = required<std::uint32_t>(e, SP::exposureIndex());
    // The filter index is requested as a 16-bit value, unlike the 32-bit exposure index and colour
    // temperature; the requested type has to agree with the member and with what the writer put.
    s.ndFilterIndex = required<std::uint16_t>(e, SP::ndFilterIndex());
    s.colorTemperature = required<std::uint32_t>(e, SP::colorTemperature());
    s.tint = required<float>(e, SP::tint());
    return s;
}

// For the uncompressed and video sets, where these three values may be missing. The exposure index
// is mandatory there too, so each caller writes it itself.
template <typename Set>
void putOptionalCaptureValues(Element& e, const Set& s)
{
    putIfSet(e, SP::ndFilterIndex(), s.ndFilterIndex);
    putIfSet(e, SP::colorTemperature(), s.colorTemperature);
    putIfSet(e, SP::tint(), s.tint);
}

template <typename Set>
void readOptionalCaptureValues(const Element& e, Set& s)
{
    optionalInto(e, SP::ndFilterIndex(), s.ndFilterIndex);
    optionalInto(e, SP::colorTemperature(), s.colorTemperature);
    optionalInto(e, SP::tint(), s.tint);
}

// Builds the part common to raw and core decoder parameters, under the tag of the concrete type.
// Its names come from DE and DP for both, so readDecoderCommon can read either without knowing
// which it has.
ElementPtr decoderElement(const char* tag, const DecoderParameters& p)
{
    ElementPtr e = newElement(tag);
    // The crop is all or nothing: if it is set, all four numbers are written, and
    // readDecoderCommon requires all four once it finds the sub-element.
    if (p.inputCrop) {
        ElementPtr crop = newElement(DE::inputCrop());
        put(*crop, DP::displayWidthOverride(), p.inputCrop->displayWidthOverride);
        put(*crop, DP::displayHeightOverride(), p.inputCrop->displayHeightOverride);
        put(*crop, DP::displayXOffsetOverride(), p.inputCrop->displayXOffsetOverride);
        put(*crop, DP::displayYOffsetOverride(), p.inputCrop->displayYOffsetOverride);
        append(*e, std::move(crop));
    }
    if (p.outputScaling) {
        ElementPtr scaling = newElement(DE::outputScaling());
        put(*scaling, DP::targetWidth(), p.outputScaling->targetWidth);
        put(*scaling, DP::targetHeight(), p.outputScaling->targetHeight);
        append(*e, std::move(scaling));
    }
    // Unset and false are different here. An applyFlip of false writes a property holding false,
    // while an unset one writes nothing and reads back as unset.
    putIfSet(*e, DP::applyFlip(), p.applyFlip);
    putIfSet(*e, DP::applyFlop(), p.applyFlop);
    putIfSet(*e, DP::colorTemperatureOverride(), p.colorTemperatureOverride);
    putIfSet(*e, DP::tintOverride(), p.tintOverride);
    putIfSet(*e, DP::exposureIndexOverride(), p.exposureIndexOverride);
    return e;
}

void readDecoderCommon(const Element& e, DecoderParameters& p)
{
    if (const Element* crop = findSubElement(e, DE::inputCrop())) {
        // The values are collected in a local and assigned together, so p.inputCrop is set only
        // after all four have been read.
        InputCrop c;
        c.displayWidthOverride = required<std::uint32_t>(*crop, DP::displayWidthOverride());
        c.displayHeightOverride = required<std::uint32_t>(*crop, DP::displayHeightOverride());
        c.displayXOffsetOverride = required<std::uint32_t>(*crop, DP::displayXOffsetOverride());
        c.displayYOffsetOverride = required<std::uint32_t>(*crop, DP::displayYOffsetOverride());
        p.inputCrop = c;
    }
    if (const Element* scaling = findSubElement(e, DE::outputScaling())) {
        OutputScaling s;
        s.targetWidth = required<std::uint32_t>(*scaling, DP::targetWidth());
        s.targetHeight = required<std::uint32_t>(*scaling, DP::targetHeight());
        p.outputScaling = s;
    }
    optionalInto(e, DP::applyFlip(), p.applyFlip);
    optionalInto(e, DP::applyFlop(), p.applyFlop);
    optionalInto(e, DP::colorTemperatureOverride(), p.colorTemperatureOverride);
    optionalInto(e, DP::tintOverride(), p.tintOverride);
    optionalInto(e, DP::exposureIndexOverride(), p.exposureIndexOverride);
}

ElementPtr debayerElement(const Debayer& debayer)
{
    ElementPtr e = newElement(RE::debayer());
    putText(*e, RP::debayerMode(), toString(debayer.mode));
    // The parameters form a nested element that exists only when they are set. Neither direction
    // ties their presence to the debayer mode, so the pair is carried exactly as given.
    if (debayer.vqd5SwParams) {
        ElementPtr params = newElement(RE::vqd5SwParams());
        put(*params, RP::finetuneRed(), debayer.vqd5SwParams->finetuneRed);
        put(*params, RP::finetuneGreen(), debayer.vqd5SwParams->finetuneGreen);
        put(*params, RP::finetuneBlue(), debayer.vqd5SwParams->finetuneBlue);
        append(*e, std::move(params));
    }
    return e;
}

Debayer readDebayer(const Element& e)
{
    Debayer d;
    d.mode = toDebayerMode(required<std::string>(e, RP::debayerMode()));
    // A missing sub-element leaves the parameters unset, but one that is present must hold all
    // three finetune values.
    if (const Element* params = findSubElement(e, RE::vqd5SwParams())) {
        Vqd5SwParams v;
        v.finetuneRed = required<std::uint32_t>(*params, RP::finetuneRed());
        v.finetuneGreen = required<std::uint32_t>(*params, RP::finetuneGreen());
        v.finetuneBlue = required<std::uint32_t>(*params, RP::finetuneBlue());
        d.vqd5SwParams = v;
    }
    return d;
}

// Every value in the override is optional, so the element may have no properties at all. Its mere
// presence still matters: the raw decoder reader then returns a set override. With only
// sharpnessOverride set, for example, one property is written and the other three members read
// back unset.
ElementPtr textureOverrideElement(const TextureGen1Override& o)
{
    ElementPtr e = newElement(RE::textureGen1Override());
    if (o.noiseReductionModeOverride) {
        putText(*e, RP::noiseReductionModeOverride(), toString(*o.noiseReductionModeOverride));
    }
    putIfSet(*e, RP::noiseReductionStrengthOverride(), o.noiseReductionStrengthOverride);
    putIfSet(*e, RP::sharpnessOverride(), o.sharpnessOverride);
    putIfSet(*e, RP::detailOverride(), o.detailOverride);
    return e;
}

TextureGen1Override readTextureOverride(const Element& e)
{
    TextureGen1Override o;
    // The mode arrives as text and has to be parsed, so it cannot go straight into the member as
    // the values below do.
    std::string mode;
    if (optional(e, RP::noiseReductionModeOverride(), mode)) {
        o.noiseReductionModeOverride = fromString<NoiseReductionMode>(mode);
    }
    optionalInto(e, RP::noiseReductionStrengthOverride(), o.noiseReductionStrengthOverride);
    optionalInto(e, RP::sharpnessOverride(), o.sharpnessOverride);
    optionalInto(e, RP::detailOverride(), o.detailOverride);
    return o;
}

// One pixelCoordinate sub-element per entry, in list order, yPos before xPos.
ElementPtr pixelMaskElement(const std::vector<PixelCoordinate>& mask)
{
    // An empty mask yields an element without children, which readPixelMask turns back into an
    // empty list. That keeps a set but empty mask apart from no mask.
    ElementPtr e = newElement(RE::userPixelMask());
    for (const PixelCoordinate& c : mask) {
        ElementPtr coordinate = newElement(RE::pixelCoordinate());
        put(*coordinate, RP::yPos(), c.yPos);
        put(*coordinate, RP::xPos(), c.xPos);
        append(*e, std::move(coordinate));
    }
    return e;
}

std::vector<PixelCoordinate> readPixelMask(const Element& mask)
{
    std::vector<PixelCoordinate> coordinates;
    // Only sub-elements tagged pixelCoordinate are counted, and the loop asks for them by tag and
    // index, so the entries come back in stored order, duplicates included.
    const std::size_t count = mask.subElementCount(RE::pixelCoordinate());
    coordinates.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Element* coordinate = mask.findSubElement(RE::pixelCoordinate(), i);
        // Count and lookup are separate calls, so a null result is checked before it is used. The
        // index in the message is zero-based: with a count of 3 and nothing found for the second
        // entry, it reports 1.
        if (!coordinate) {
            DALV_THROW(INVALID_FORMAT, "Invalid decoder parameters: '" << mask.tag() << "' has no '"
                                                                       << RE::pixelCoordinate() << "' " << i << ".");
        }
        PixelCoordinate c;
        c.yPos = required<std::uint32_t>(*coordinate, RP::yPos());
        c.xPos = required<std::uint32_t>(*coordinate, RP::xPos());
        coordinates.push_back(c);
    }
    return coordinates;
}

} // namespace

// Picture track descriptors.

MetaElementPtr toMetaElement(const UlvoRawPictureTrackDescriptor& d)
{
    // The descriptor binds to the base reference in commonElement, which writes the shared fields;
    // everything below adds to that same element or replaces a text in it.
    ElementPtr e = commonElement(SE::ulvoRawPictureTrackDescriptor(), d);
    putText(*e, SP::pictureEssenceCoding(), d.pictureEssenceCoding);
    putText(*e, SP::colorFilterArrayLayout(), d.colorFilterArrayLayout);
    putText(*e, SP::colorimetricDataSet(), d.colorimetricDataSet);
    // The descriptor's own text replaces the common one under the same name.
    putText(*e, SP::imageProcessingModel(), d.imageProcessingModel);
    putTextIfSet(*e, SP::bitPackingType(), d.bitPackingType);
    // Appended without a test because a raw descriptor always carries a texture; only the
    // generation varies.
    append(*e, textureElement(d.texture));
    putText(*e, SP::minimumRequiredImageProcessingVersion(), d.minimumRequiredImageProcessingVersion);
    putBlobListIfSet(*e, SP::tbccForwardDataSets(), d.tbccForwardDataSets);
    if (d.tbccForwardFilterMap) {
        put(*e, SP::tbccForwardFilterMap(), toUInt16Array(*d.tbccForwardFilterMap));
    }
    putBlobListIfSet(*e, SP::imageProcessingModelParametersDataArray(), d.imageProcessingModelParametersDataArray);
    return e;
}

// The target type cannot be deduced from an element, so each reader is a full specialisation that
// the caller selects by name, while the writers are ordinary overloads chosen by argument type.
template <>
UlvoRawPictureTrackDescriptor fromMetaElement<UlvoRawPictureTrackDescriptor>(const Element& e)
{
    UlvoRawPictureTrackDescriptor d;
    readCommon(e, d);
    d.pictureEssenceCoding = required<std::string>(e, SP::pictureEssenceCoding());
    d.colorFilterArrayLayout = required<std::string>(e, SP::colorFilterArrayLayout());
    d.colorimetricDataSet = required<std::string>(e, SP::colorimetricDataSet());
    // readCommon has already put this text in the base member. This assignment goes through the
    // derived type, so it reaches the descriptor's own member from the same property.
    d.imageProcessingModel = required<std::string>(e, SP::imageProcessingModel());
    optionalInto(e, SP::bitPackingType(), d.bitPackingType);
    std::optional<Texture> texture = readTexture(e);
    // At least one texture element is mandatory for a raw descriptor, so finding neither
    // generation ends the conversion with INVALID_VALUE.
    if (!texture) {
        DALV_THROW(INVALID_VALUE, "Missing texture data in IMetaElement");
    }
    d.texture = std::move(*texture);
    d.minimumRequiredImageProcessingVersion = required<std::string>(e, SP::minimumRequiredImageProcessingVersion());
    readBlobList(e, SP::tbccForwardDataSets(), d.tbccForwardDataSets);
    readFilterMap(e, d.tbccForwardFilterMap);
    readBlobList(e, SP::imageProcessingModelParametersDataArray(), d.imageProcessingModelParametersDataArray);
    return d;
}

MetaElementPtr toMetaElement(const UlvoCorePictureTrackDescriptor& d)
{
    ElementPtr e = commonElement(SE::ulvoCorePictureTrackDescriptor(), d);
    putText(*e, SP::colorimetricDataSet(), d.colorimetricDataSet);
    // Goes to the same property that commonElement filled, so the descriptor's own text is the one
    // that remains.
    putText(*e, SP::imageProcessingModel(), d.imageProcessingModel);
    putText(*e, SP::minimumRequiredImageProcessingVersion(), d.minimumRequiredImageProcessingVersion);
    putBlobListIfSet(*e, SP::tbccForwardDataSets(), d.tbccForwardDataSets);
    if (d.tbccForwardFilterMap) {
        put(*e, SP::tbccForwardFilterMap(), toUInt16Array(*d.tbccForwardFilterMap));
    }
    // Here the list is a plain member and not an optional one as in the raw descriptor, so it is
    // written even when empty.
    put(*e, SP::imageProcessingModelParametersDataArray(), toBlobArray(d.imageProcessingModelParametersDataArray));
    put(*e, SP::baseImageSampledHeight(), d.baseImageSampledHeight);
    put(*e, SP::baseImageSampledWidth(), d.baseImageSampledWidth);
    put(*e, SP::baseImageSampledXOffset(), d.baseImageSampledXOffset);
    put(*e, SP::baseImageSampledYOffset(), d.baseImageSampledYOffset);
    put(*e, SP::baseImageStoredHeight(), d.baseImageStoredHeight);
    put(*e, SP::baseImageStoredWidth(), d.baseImageStoredWidth);
    // A core descriptor holds a generation 2 texture directly, not the variant, so there is no
    // choice to make.
    append(*e, textureGen2Element(d.textureGen2));
    return e;
}

template <>
UlvoCorePictureTrackDescriptor fromMetaElement<UlvoCorePictureTrackDescriptor>(const Element& e)
{
    UlvoCorePictureTrackDescriptor d;
    readCommon(e, d);
    d.colorimetricDataSet = required<std::string>(e, SP::colorimetricDataSet());
    d.imageProcessingModel = required<std::string>(e, SP::imageProcessingModel());
    d.minimumRequiredImageProcessingVersion = required<std::string>(e, SP::minimumRequiredImageProcessingVersion());
    readBlobList(e, SP::tbccForwardDataSets(), d.tbccForwardDataSets);
    readFilterMap(e, d.tbccForwardFilterMap);
    Types::BlobArray tables;
    // Although the writer always stores this array, its absence is accepted and leaves the default
    // list.
    if (optional(e, SP::imageProcessingModelParametersDataArray(), tables)) {
        d.imageProcessingModelParametersDataArray = fromBlobArray(tables);
    }
    d.baseImageSampledWidth = required<std::uint32_t>(e, SP::baseImageSampledWidth());
    d.baseImageSampledHeight = required<std::uint32_t>(e, SP::baseImageSampledHeight());
    d.baseImageSampledXOffset = required<std::uint32_t>(e, SP::baseImageSampledXOffset());
    d.baseImageSampledYOffset = required<std::uint32_t>(e, SP::baseImageSampledYOffset());
    d.baseImageStoredWidth = required<std::uint32_t>(e, SP::baseImageStoredWidth());
    d.baseImageStoredHeight = required<std::uint32_t>(e, SP::baseImageStoredHeight());
    // Looks for generation 2 only. Without that sub-element the texture stays as
    // default-constructed.
    if (const Element* gen2 = findSubElement(e, SE::textureGen2())) {
        d.textureGen2 = readTextureGen2(*gen2);
    }
    return d;
}

MetaElementPtr toMetaElement(const UncompressedPictureTrackDescriptor& d)
{
    ElementPtr e = commonElement(SE::uncompressedPictureTrackDescriptor(), d);
    // PixelFormat uses ToString and, when reading, the fromString of the outer DalvLib namespace.
    // The explicit qualification there is needed to pass over the functions of the same name that
    // the Sdk enumerations use.
    putText(*e, SP::pixelFormat(), ToString(d.pixelFormat));
    putTextIfSet(*e, SP::videoRenderingVersion(), d.videoRenderingVersion);
    if (d.sourceColorSpace) {
        // Stored under its own tag, so it sits beside the mandatory colour space from
        // commonElement without being mistaken for it.
        append(*e, colorSpaceElement(LE::sourceColorSpace(), *d.sourceColorSpace));
    }
    putTextIfSet(*e, SP::colorimetricDataSet(), d.colorimetricDataSet);
    // commonElement has already written this property. A set value replaces that text, while an
    // unset one leaves the common text in place.
    putTextIfSet(*e, SP::imageProcessingModel(), d.imageProcessingModel);
    if (d.texture) {
        append(*e, textureElement(*d.texture));
    }
    return e;
}

template <>
UncompressedPictureTrackDescriptor fromMetaElement<UncompressedPictureTrackDescriptor>(const Element& e)
{
    UncompressedPictureTrackDescriptor d;
    readCommon(e, d);
    d.pixelFormat = DalvLib::fromString<PixelFormat>(required<std::string>(e, SP::pixelFormat()));
    optionalInto(e, SP::videoRenderingVersion(), d.videoRenderingVersion);
    if (const Element* source = findSubElement(e, LE::sourceColorSpace())) {
        d.sourceColorSpace = readColorSpace(*source);
    }
    optionalInto(e, SP::colorimetricDataSet(), d.colorimetricDataSet);
    optionalInto(e, SP::imageProcessingModel(), d.imageProcessingModel);
    // The texture is optional for this descriptor, so an empty result is stored as it is and
    // nothing is thrown.
    d.texture = readTexture(e);
    return d;
}

MetaElementPtr toMetaElement(const VideoPictureTrackDescriptor& d)
{
    ElementPtr e = commonElement(Elements::videoPictureTrackDescriptor(), d);
    // The codec is the only field a video descriptor adds to the common part. It travels as text,
    // and the reader requires it.
    putText(*e, Properties::videoCodec(), ToString(d.videoCodec));
    return e;
}

template <>
VideoPictureTrackDescriptor fromMetaElement<VideoPictureTrackDescriptor>(const Element& e)
{
    VideoPictureTrackDescriptor d;
    readCommon(e, d);
    d.videoCodec = DalvLib::fromString<Metadata::VideoCodec>(required<std::string>(e, Properties::videoCodec()));
    return d;
}

// Frame capture sets.

MetaElementPtr toMetaElement(const UlvoRawFrameCaptureSet& s)
{
    // The tag is the only difference from the core set; fields and types are fixed by the shared
    // template.
    return fixedCaptureSetElement(SE::ulvoRawFrameCaptureSet(), s);
}

template <>
UlvoRawFrameCaptureSet fromMetaElement<UlvoRawFrameCaptureSet>(const Element& e)
{
    return readFixedCaptureSet<UlvoRawFrameCaptureSet>(e);
}

MetaElementPtr toMetaElement(const UlvoCoreFrameCaptureSet& s)
{
    return fixedCaptureSetElement(SE::ulvoCoreFrameCaptureSet(), s);
}

template <>
UlvoCoreFrameCaptureSet fromMetaElement<UlvoCoreFrameCaptureSet>(const Element& e)
{
    return readFixedCaptureSet<UlvoCoreFrameCaptureSet>(e);
}

MetaElementPtr toMetaElement(const UncompressedFrameCaptureSet& s)
{
    ElementPtr e = newElement(SE::uncompressedFrameCaptureSet());
    put(*e, SP::exposureIndex(), s.exposureIndex);
    // The pitch is mandatory in both directions and belongs to the uncompressed set alone; the
    // video set otherwise has the same layout.
    put(*e, SP::pitch(), s.pitch);
    putOptionalCaptureValues(*e, s);
    return e;
}

template <>
UncompressedFrameCaptureSet fromMetaElement<UncompressedFrameCaptureSet>(const Element& e)
{
    UncompressedFrameCaptureSet s;
    s.exposureIndex = required<std::uint32_t>(e, SP::exposureIndex());
    s.pitch = required<std::uint32_t>(e, SP::pitch());
    readOptionalCaptureValues(e, s);
    return s;
}

MetaElementPtr toMetaElement(const VideoFrameCaptureSet& s)
{
    ElementPtr e = newElement(Elements::videoFrameCaptureSet());
    put(*e, SP::exposureIndex(), s.exposureIndex);
    putOptionalCaptureValues(*e, s);
    return e;
}

template <>
VideoFrameCaptureSet fromMetaElement<VideoFrameCaptureSet>(const Element& e)
{
    VideoFrameCaptureSet s;
    s.exposureIndex = required<std::uint32_t>(e, SP::exposureIndex());
    readOptionalCaptureValues(e, s);
    return s;
}

// Decoder parameters.

MetaElementPtr toMetaElement(const UlvoRawDecoderParameters& p)
{
    // The base part comes first, then each raw-only setting is added if it is set, so default
    // parameters produce only what their set members call for.
    ElementPtr e = decoderElement(RE::ulvoRawDecoderParameters(), p);
    if (p.debayer) {
        append(*e, debayerElement(*p.debayer));
    }
    if (p.textureGen1Override) {
        append(*e, textureOverrideElement(*p.textureGen1Override));
    }
    if (p.userPixelMask) {
        // The test is on the optional and not on the list, so a mask without coordinates still
        // produces its element.
        append(*e, pixelMaskElement(*p.userPixelMask));
    }
    if (p.inputBinning) {
        putText(*e, RP::inputBinning(), toString(*p.inputBinning));
    }
    if (p.transferCurveOverride) {
        putText(*e, RP::transferCurveOverride(), toString(*p.transferCurveOverride));
    }
    return e;
}

template <>
UlvoRawDecoderParameters fromMetaElement<UlvoRawDecoderParameters>(const Element& e)
{
    UlvoRawDecoderParameters p;
    readDecoderCommon(e, p);
    if (const Element* debayer = findSubElement(e, RE::debayer())) {
        p.debayer = readDebayer(*debayer);
    }
    if (const Element* texture = findSubElement(e, RE::textureGen1Override())) {
        p.textureGen1Override = readTextureOverride(*texture);
    }
    // One string serves both lookups below. Each is parsed only when its own lookup has succeeded,
    // so text left from the first cannot be taken for the second.
    std::string text;
    if (optional(e, RP::transferCurveOverride(), text)) {
        p.transferCurveOverride = fromString<TransferCurve>(text);
    }
    if (optional(e, RP::inputBinning(), text)) {
        p.inputBinning = toInputBinning(text);
    }
    // Finding the element is enough to set the mask, even if it holds no coordinates.
    if (const Element* mask = findSubElement(e, RE::userPixelMask())) {
        p.userPixelMask = readPixelMask(*mask);
    }
    return p;
}

MetaElementPtr toMetaElement(const UlvoCoreDecoderParameters& p)
{
    ElementPtr e = decoderElement(CE::ulvoCoreDecoderParameters(), p);
    // The proxy mode is the only setting that core parameters add to the shared decoder part;
    // unset, it leaves no property.
    if (p.proxyMode) {
        putText(*e, CP::proxyMode(), toString(*p.proxyMode));
    }
    return e;
}

template <>
UlvoCoreDecoderParameters fromMetaElement<UlvoCoreDecoderParameters>(const Element& e)
{
    UlvoCoreDecoderParameters p;
    readDecoderCommon(e, p);
    std::string mode;
    if (optional(e, CP::proxyMode(), mode)) {
        p.proxyMode = toUlvoCoreProxyMode(mode);
    }
    return p;
}

MetaElementPtr toMetaElement(const PixelFormatConverterParameters& p)
{
    // Starts from a bare element instead of decoderElement, because the converter has no crop,
    // scaling or override settings. The target format is its single value and is always written.
    ElementPtr e = newElement(PE::pixelFormatConverterParameters());
    putText(*e, PP::targetPixelFormat(), ToString(p.targetPixelFormat));
    return e;
}

template <>
PixelFormatConverterParameters fromMetaElement<PixelFormatConverterParameters>(const Element& e)
{
    // An absent property gives the empty text, which the pixel-format reader refuses.
    std::string text;
    optional(e, PP::targetPixelFormat(), text);
    PixelFormatConverterParameters p;
    p.targetPixelFormat = DalvLib::fromString<PixelFormat>(text);
    return p;
}

} // namespace DalvLib::Sdk

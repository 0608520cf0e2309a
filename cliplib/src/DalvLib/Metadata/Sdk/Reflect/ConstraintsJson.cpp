/*
 * Turns the decoder, look and pixel format constraint records into JSON and compares them through
 * that same JSON. A to_json overload walks its record and passes each leaf constraint to the
 * helper for its shape, together with the JSON node it belongs in. Naming a node through object
 * access creates it, so the nesting follows from the paths. valueOf runs the overload on a new
 * value, which toJson prints and the equality operators compare. No state is kept between calls.
 */
#include "DalvLib/Sdk/JsonForm.h"

#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/ToString.h"

#include <cstdint>
#include <string>

// Each constraint is one of five shapes: unsigned, boolean or float range, length, choice.
// Members are written through object access along their paths; the lens squeeze range and the
// fit aspect choices have no member.
namespace DalvLib::Sdk {

namespace {

// A range of unsigned values; the signed crop offsets are written as their 32-bit unsigned values.
template <typename T>
void unsignedRange(json& j, const NumericConstraint<T>& c)
{
    // An absent default leaves the member out, so a reader can tell "no default" from a default of
    // 0. The bounds are written in either case.
    if (c.defaultValue)
        j["defaultValue"] = static_cast<std::uint32_t>(*c.defaultValue);
    // For a signed T the cast wraps modulo 2^32: a minimum of -8 is written as 4294967288 while a
    // maximum of 8 stays 8. minValue can thus be the larger number in the text, and a reader has
    // to convert both back to signed 32-bit before comparing.
    j["minValue"] = static_cast<std::uint32_t>(c.minValue);
    j["maxValue"] = static_cast<std::uint32_t>(c.maxValue);
}

void booleanRange(json& j, const NumericConstraint<bool>& c)
{
    if (c.defaultValue)
        j["defaultValue"] = *c.defaultValue;
    j["minValue"] = c.minValue;
    j["maxValue"] = c.maxValue;
}

// Widening to double is exact, so the text shows the float's real value: 0.1f is printed as
// 0.10000000149011612, not 0.1.
void floatRange(json& j, const NumericConstraint<float>& c)
{
    if (c.defaultValue)
        j["defaultValue"] = static_cast<double>(*c.defaultValue);
    j["minValue"] = static_cast<double>(c.minValue);
    j["maxValue"] = static_cast<double>(c.maxValue);
}

void length(json& j, const LengthConstraint& c)
{
    j["minBytes"] = c.minBytes;
    j["maxBytes"] = c.maxBytes;
}

// text turns one entry into its string. Whatever it throws passes through and leaves j partly
// written.
template <typename E, typename Text>
void choice(json& j, const EnumConstraint<E>& c, Text text)
{
    // This tests whether an index is present, not its value, so index 0 is written. The number is
    // a position in entries, which is why the entries must keep the record's order.
    if (c.defaultIdx)
        j["defaultIdx"] = *c.defaultIdx;
    json& entries = j["entries"];
    // Assigning an array first makes an empty choice appear as [] instead of null.
    entries = json::array();
    for (const E& entry : c.entries)
        entries.push_back(text(entry));
}

// toString is overloaded, so its bare name cannot be deduced as choice's Text argument; this
// wrapper fixes one overload. The lambdas further down do the same for the other enums.
std::string colorSpaceText(const ColorSpace& c) { return toString(c); }

void colorSpaceChoice(json& j, const ColorSpaceConstraints& c) { choice(j["colorSpace"], c.colorSpace, colorSpaceText); }

// Shared by the look's own LUT operator and by both custom LUTs, so a member added here appears in
// all three places.
void lut3d(json& j, const Lut3dConstraints& c)
{
    unsignedRange(j["meshPoints"], c.meshPoints);
    unsignedRange(j["scalingFactor"], c.scalingFactor);
    length(j["data"], c.data);
    length(j["designKey"], c.designKey);
    length(j["designData"], c.designData);
    length(j["lutFileName"], c.lutFileName);
    floatRange(j["lutIntensity"], c.lutIntensity);
}

void customLut(json& j, const DrtLutConstraints& c)
{
    lut3d(j["lut3d"], c.lut3d);
    colorSpaceChoice(j["targetColorSpace"], c.targetColorSpace);
}

// Has to run before a decoder's own members are written, because it starts by discarding the
// content of j.
void writeCommon(json& j, const DecoderConstraints& c)
{
    // Null drops whatever the caller's value held, including optional members of an earlier
    // record. The next object access turns the null into an object.
    j = nullptr;
    json& crop = j["inputCrop"];
    unsignedRange(crop["displayWidthOverride"], c.inputCrop.displayWidthOverride);
    unsignedRange(crop["displayHeightOverride"], c.inputCrop.displayHeightOverride);
    unsignedRange(crop["displayXOffsetOverride"], c.inputCrop.displayXOffsetOverride);
    unsignedRange(crop["displayYOffsetOverride"], c.inputCrop.displayYOffsetOverride);
    json& scaling = j["outputScaling"];
    unsignedRange(scaling["targetWidth"], c.outputScaling.targetWidth);
    unsignedRange(scaling["targetHeight"], c.outputScaling.targetHeight);
    booleanRange(j["applyFlip"], c.applyFlip);
    booleanRange(j["applyFlop"], c.applyFlop);
    unsignedRange(j["colorTemperatureOverride"], c.colorTemperatureOverride);
    floatRange(j["tintOverride"], c.tintOverride);
    unsignedRange(j["exposureIndexOverride"], c.exposureIndexOverride);
}

template <typename T>
json valueOf(const T& record)
{
    json j;
    to_json(j, record);
    return j;
}

} // namespace

void to_json(json& j, const UlvoRawDecoderConstraints& c)
{
    writeCommon(j, c);
    choice(j["debayer"]["mode"], c.debayer.mode, [](DebayerMode m) { return toString(m); });
    // The member exists only when the record has these parameters; a reader must treat a missing
    // vqd5SwParams as "not offered". textureGen1Override below follows the same rule.
    if (c.debayer.vqd5SwParams) {
        json& fine = j["debayer"]["vqd5SwParams"];
        unsignedRange(fine["finetuneRed"], c.debayer.vqd5SwParams->finetuneRed);
        unsignedRange(fine["finetuneGreen"], c.debayer.vqd5SwParams->finetuneGreen);
        unsignedRange(fine["finetuneBlue"], c.debayer.vqd5SwParams->finetuneBlue);
    }
    if (c.textureGen1Override) {
        json& texture = j["textureGen1Override"];
        choice(texture["noiseReductionModeOverride"], c.textureGen1Override->noiseReductionModeOverride,
               [](NoiseReductionMode m) { return toString(m); });
        floatRange(texture["noiseReductionStrengthOverride"], c.textureGen1Override->noiseReductionStrengthOverride);
        floatRange(texture["sharpnessOverride"], c.textureGen1Override->sharpnessOverride);
        floatRange(texture["detailOverride"], c.textureGen1Override->detailOverride);
    }
    choice(j["transferCurveOverride"], c.transferCurveOverride, [](TransferCurve t) { return toString(t); });
    choice(j["inputBinning"], c.inputBinning, [](InputBinning b) { return toString(b); });
    json& coordinate = j["userPixelMask"]["pixelCoordinate"];
    unsignedRange(coordinate["xPos"], c.userPixelMask.pixelCoordinate.xPos);
    unsignedRange(coordinate["yPos"], c.userPixelMask.pixelCoordinate.yPos);
}

void to_json(json& j, const UlvoCoreDecoderConstraints& c)
{
    writeCommon(j, c);
    choice(j["proxyMode"], c.proxyMode, [](UlvoCoreProxyMode m) { return toString(m); });
}

// Nothing resets j here, unlike in the decoder overloads: it must arrive null or as an object, and
// optional members already in it would stay. valueOf passes a new value.
void to_json(json& j, const LookConstraints& c)
{
    length(j["descriptionLength"], c.descriptionLength);
    json& operators = j["operatorList"];
    json& cdl = operators["cdl"];
    length(cdl["sopNode"]["slope"], c.operatorList.cdl.sopNode.slope);
    length(cdl["sopNode"]["offset"], c.operatorList.cdl.sopNode.offset);
    length(cdl["sopNode"]["power"], c.operatorList.cdl.sopNode.power);
    floatRange(cdl["satNode"]["saturation"], c.operatorList.cdl.satNode.saturation);
    lut3d(operators["lut3d"], c.operatorList.lut3d);
    const ColorSpaceTransformConstraints& transform = c.operatorList.colorSpaceTransform;
    // The path is named only inside the two conditions. With neither part present,
    // colorSpaceTransform is not created at all, rather than left as null.
    if (transform.ulvoColorSpace)
        colorSpaceChoice(operators["colorSpaceTransform"]["ulvoColorSpace"], *transform.ulvoColorSpace);
    if (transform.customDrtLuts) {
        json& luts = operators["colorSpaceTransform"]["customDrtLuts"];
        customLut(luts["sdrLut"], transform.customDrtLuts->sdrLut);
        customLut(luts["hdrLut"], transform.customDrtLuts->hdrLut);
    }
    colorSpaceChoice(j["sourceColorSpace"], c.sourceColorSpace);
}

void to_json(json& j, const PixelFormatConverterConstraints& c)
{
    // The choice is written straight into j with no member name around it, so the whole document
    // is just entries and, if present, defaultIdx. The texts come from the library's ToString, not
    // from the SDK text tables.
    choice(j, c.targetPixelFormat, [](PixelFormat f) { return ToString(f); });
}

// dump() without arguments gives compact text on a single line. The other three specialisations
// work the same way.
template <>
std::string toJson<UlvoRawDecoderConstraints>(const UlvoRawDecoderConstraints& record)
{
    return valueOf(record).dump();
}

template <>
std::string toJson<UlvoCoreDecoderConstraints>(const UlvoCoreDecoderConstraints& record)
{
    return valueOf(record).dump();
}

template <>
std::string toJson<LookConstraints>(const LookConstraints& record)
{
    return valueOf(record).dump();
}

template <>
std::string toJson<PixelFormatConverterConstraints>(const PixelFormatConverterConstraints& record)
{
    return valueOf(record).dump();
}

// Equality is that of the JSON trees, so a field counts only if to_json writes it; a new field
// must be added there to take part. Both trees are built for each comparison, and an enum value
// missing from a strict text table makes the comparison throw.
bool operator==(const UlvoRawDecoderConstraints& a, const UlvoRawDecoderConstraints& b) { return valueOf(a) == valueOf(b); }
bool operator!=(const UlvoRawDecoderConstraints& a, const UlvoRawDecoderConstraints& b) { return !(a == b); }
bool operator==(const UlvoCoreDecoderConstraints& a, const UlvoCoreDecoderConstraints& b) { return valueOf(a) == valueOf(b); }
bool operator!=(const UlvoCoreDecoderConstraints& a, const UlvoCoreDecoderConstraints& b) { return !(a == b); }
bool operator==(const LookConstraints& a, const LookConstraints& b) { return valueOf(a) == valueOf(b); }
bool operator!=(const LookConstraints& a, const LookConstraints& b) { return !(a == b); }
bool operator==(const PixelFormatConverterConstraints& a, const PixelFormatConverterConstraints& b)
{
    return valueOf(a) == valueOf(b);
}
bool operator!=(const PixelFormatConverterConstraints& a, const PixelFormatConverterConstraints& b) { return !(a == b); }

} // namespace DalvLib::Sdk

/*
 * Converts decoder parameters to and from JSON text and defines their equality through that form.
 * serialise and parse wrap the to_json and from_json overloads of the two record types, which
 * handle the shared base members through writeCommon and readCommon and nested records through
 * their own overloads. Each reader fills a local record and assigns it only at the end, so an
 * exception leaves the caller's object as it was. Each writer first resets its target to null, and
 * the first key written turns it into an object.
 */
#include "DalvLib/Sdk/JsonForm.h"

#include "DalvLib/Metadata/JsonRead.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "Json/JsonParse.h"

#include <string>
#include <utility>

// Every member has a fixed key and JSON type. Members not set are absent, except the three
// texture floats, which are written as null; a record with nothing set is the value null.
namespace DalvLib::Sdk {

using Metadata::getOptional;
using Metadata::readRequired;

namespace {

// A float widened exactly: 1.1f is written 1.100000023841858.
json number(float value) { return json(static_cast<double>(value)); }

// Keeps the key in the output with null when there is no value, where the other optional members
// drop the key.
json optionalNumber(const std::optional<float>& value) { return value ? number(*value) : json(nullptr); }

// A member read whenever it is there; it must be a string (null is a type error).
template <typename Convert>
void readPresentText(const json& j, const char* key, Convert convert)
{
    // A record with nothing set is written as null, so a value that is not an object has to count
    // as having no member.
    if (!j.is_object())
        return;
    const auto it = j.find(key);
    if (it != j.end())
        convert(it->get<std::string>());
}

// The "userPixelMask" object around the list of masked pixels.
struct PixelMaskMember {
    // Exists only for reading: it lets getOptional treat the wrapping object as one optional
    // value. The writer builds the same nesting directly.
    std::vector<PixelCoordinate> pixelCoordinate;
};

void from_json(const json& j, PixelMaskMember& mask) { readRequired(j, "pixelCoordinate", mask.pixelCoordinate); }

void writeCommon(json& j, const DecoderParameters& p)
{
    // Expects j to be null on entry and leaves it null if no member is set, which is how an empty
    // record stays null.
    if (p.applyFlip)
        j["applyFlip"] = *p.applyFlip;
    if (p.applyFlop)
        j["applyFlop"] = *p.applyFlop;
    if (p.colorTemperatureOverride)
        j["colorTemperatureOverride"] = *p.colorTemperatureOverride;
    if (p.exposureIndexOverride)
        j["exposureIndexOverride"] = *p.exposureIndexOverride;
    if (p.fitAspectMode)
        j["fitAspectMode"] = toString(*p.fitAspectMode);
    // Indexing creates the key, and the nested writer then fills the new value in place.
    if (p.inputCrop)
        to_json(j["inputCrop"], *p.inputCrop);
    if (p.lensSqueezeOverride)
        j["lensSqueezeOverride"] = number(*p.lensSqueezeOverride);
    if (p.outputScaling)
        to_json(j["outputScaling"], *p.outputScaling);
    if (p.tintOverride)
        j["tintOverride"] = number(*p.tintOverride);
}

void readCommon(const json& j, DecoderParameters& p)
{
    // The order of reading differs from that of writing. It has no effect on a valid record and
    // only decides which of several bad members fails first.
    getOptional(j, "inputCrop", p.inputCrop);
    getOptional(j, "outputScaling", p.outputScaling);
    getOptional(j, "applyFlip", p.applyFlip);
    getOptional(j, "applyFlop", p.applyFlop);
    getOptional(j, "colorTemperatureOverride", p.colorTemperatureOverride);
    getOptional(j, "tintOverride", p.tintOverride);
    getOptional(j, "exposureIndexOverride", p.exposureIndexOverride);
    getOptional(j, "lensSqueezeOverride", p.lensSqueezeOverride);
    readPresentText(j, "fitAspectMode", [&](const std::string& text) { p.fitAspectMode = toFitAspectMode(text); });
}

template <typename T>
std::string serialise(const T& record)
{
    // A default json is null, and dump() without arguments gives compact text on one line.
    json j;
    to_json(j, record);
    return j.dump();
}

template <typename T>
T parse(std::string_view text)
{
    // T has to be default-constructible; the text is parsed completely before any member is read.
    const json j = parseJson(text);
    T record;
    from_json(j, record);
    return record;
}

template <typename T>
bool sameJson(const T& a, const T& b)
{
    // Only what the writers emit is compared. Key order in the text plays no part, but array order
    // does, so the same masked pixels in another order make two records differ.
    json ja;
    json jb;
    to_json(ja, a);
    to_json(jb, b);
    return ja == jb;
}

} // namespace

void to_json(json& j, const InputCrop& c)
{
    // Discards whatever j held, so no key from an earlier value can survive.
    j = nullptr;
    j["displayWidthOverride"] = c.displayWidthOverride;
    j["displayHeightOverride"] = c.displayHeightOverride;
    j["displayXOffsetOverride"] = c.displayXOffsetOverride;
    j["displayYOffsetOverride"] = c.displayYOffsetOverride;
}

void from_json(const json& j, InputCrop& c)
{
    // All four keys are read as required; a crop with only some of them is not accepted.
    InputCrop read;
    readRequired(j, "displayWidthOverride", read.displayWidthOverride);
    readRequired(j, "displayHeightOverride", read.displayHeightOverride);
    readRequired(j, "displayXOffsetOverride", read.displayXOffsetOverride);
    readRequired(j, "displayYOffsetOverride", read.displayYOffsetOverride);
    c = read;
}

void to_json(json& j, const OutputScaling& s)
{
    j = nullptr;
    j["targetWidth"] = s.targetWidth;
    j["targetHeight"] = s.targetHeight;
}

void from_json(const json& j, OutputScaling& s)
{
    OutputScaling read;
    readRequired(j, "targetWidth", read.targetWidth);
    readRequired(j, "targetHeight", read.targetHeight);
    s = read;
}

void to_json(json& j, const Vqd5SwParams& v)
{
    j = nullptr;
    j["finetuneRed"] = v.finetuneRed;
    j["finetuneGreen"] = v.finetuneGreen;
    j["finetuneBlue"] = v.finetuneBlue;
}

void from_json(const json& j, Vqd5SwParams& v)
{
    Vqd5SwParams read;
    readRequired(j, "finetuneBlue", read.finetuneBlue);
    readRequired(j, "finetuneGreen", read.finetuneGreen);
    readRequired(j, "finetuneRed", read.finetuneRed);
    v = read;
}

void to_json(json& j, const Debayer& d)
{
    j = nullptr;
    // mode is written unconditionally, so a Debayer is never null in JSON.
    j["mode"] = toString(d.mode);
    if (d.vqd5SwParams)
        to_json(j["vqd5SwParams"], *d.vqd5SwParams);
}

void from_json(const json& j, Debayer& d)
{
    Debayer read;
    getOptional(j, "vqd5SwParams", read.vqd5SwParams);
    // at() throws when "mode" is missing, which makes it the one mandatory member here.
    read.mode = toDebayerMode(j.at("mode").get<std::string>());
    d = std::move(read);
}

void to_json(json& j, const PixelCoordinate& c)
{
    j = nullptr;
    j["xPos"] = c.xPos;
    j["yPos"] = c.yPos;
}

void from_json(const json& j, PixelCoordinate& c)
{
    PixelCoordinate read;
    readRequired(j, "xPos", read.xPos);
    readRequired(j, "yPos", read.yPos);
    c = read;
}

void to_json(json& j, const TextureGen1Override& t)
{
    j = nullptr;
    // Because these three keys are always written, an override with nothing set becomes an object
    // with three nulls and not null itself.
    j["detailOverride"] = optionalNumber(t.detailOverride);
    j["noiseReductionStrengthOverride"] = optionalNumber(t.noiseReductionStrengthOverride);
    j["sharpnessOverride"] = optionalNumber(t.sharpnessOverride);
    if (t.noiseReductionModeOverride)
        j["noiseReductionModeOverride"] = toString(*t.noiseReductionModeOverride);
}

void from_json(const json& j, TextureGen1Override& t)
{
    TextureGen1Override read;
    // The mode must be a string when present, matching the writer, which omits it when unset. The
    // three floats go through getOptional instead, as the writer may give them as null.
    readPresentText(j, "noiseReductionModeOverride",
                    [&](const std::string& text) { read.noiseReductionModeOverride = fromString<NoiseReductionMode>(text); });
    getOptional(j, "noiseReductionStrengthOverride", read.noiseReductionStrengthOverride);
    getOptional(j, "sharpnessOverride", read.sharpnessOverride);
    getOptional(j, "detailOverride", read.detailOverride);
    t = read;
}

void to_json(json& j, const UlvoRawDecoderParameters& p)
{
    j = nullptr;
    writeCommon(j, p);
    if (p.debayer)
        to_json(j["debayer"], *p.debayer);
    if (p.inputBinning)
        j["inputBinning"] = toString(*p.inputBinning);
    if (p.userPixelMask) {
        // The two index steps create the inner object and its list. Pixels (1,2) and (3,4) give
        // {"pixelCoordinate":[{"xPos":1,"yPos":2},{"xPos":3,"yPos":4}]}.
        json& list = j["userPixelMask"]["pixelCoordinate"];
        // Needed for an empty mask: without it the list would stay null, while now a mask that is
        // set but empty is written as [].
        list = json::array();
        for (const PixelCoordinate& c : *p.userPixelMask) {
            // Adds a placeholder and converts the pixel into it; back() is taken after the push,
            // so it refers to the new element.
            list.push_back(nullptr);
            to_json(list.back(), c);
        }
    }
    if (p.textureGen1Override)
        to_json(j["textureGen1Override"], *p.textureGen1Override);
    if (p.transferCurveOverride)
        j["transferCurveOverride"] = toString(*p.transferCurveOverride);
}

void from_json(const json& j, UlvoRawDecoderParameters& p)
{
    // Starts from a default record, so settings that p held before are replaced as a whole and not
    // merged with the JSON.
    UlvoRawDecoderParameters read;
    readCommon(j, read);
    getOptional(j, "debayer", read.debayer);
    std::optional<PixelMaskMember> mask;
    getOptional(j, "userPixelMask", mask);
    // Unwraps the helper: a mask object with an empty list gives an empty vector, and no mask
    // object leaves userPixelMask unset.
    if (mask)
        read.userPixelMask = std::move(mask->pixelCoordinate);
    getOptional(j, "textureGen1Override", read.textureGen1Override);
    readPresentText(j, "inputBinning", [&](const std::string& text) { read.inputBinning = toInputBinning(text); });
    readPresentText(j, "transferCurveOverride",
                    [&](const std::string& text) { read.transferCurveOverride = fromString<TransferCurve>(text); });
    p = std::move(read);
}

void to_json(json& j, const UlvoCoreDecoderParameters& p)
{
    j = nullptr;
    writeCommon(j, p);
    if (p.proxyMode)
        j["proxyMode"] = toString(*p.proxyMode);
}

void from_json(const json& j, UlvoCoreDecoderParameters& p)
{
    // Uses the same local-then-move scheme as the raw reader, with proxyMode as the only member of
    // its own.
    UlvoCoreDecoderParameters read;
    readCommon(j, read);
    readPresentText(j, "proxyMode", [&](const std::string& text) { read.proxyMode = toUlvoCoreProxyMode(text); });
    p = std::move(read);
}

// toJson and fromJson are explicit specialisations for the two record types, so another type needs
// its own pair here.
template <>
std::string toJson<UlvoRawDecoderParameters>(const UlvoRawDecoderParameters& record)
{
    return serialise(record);
}

template <>
std::string toJson<UlvoCoreDecoderParameters>(const UlvoCoreDecoderParameters& record)
{
    return serialise(record);
}

template <>
UlvoRawDecoderParameters fromJson<UlvoRawDecoderParameters>(std::string_view text)
{
    return parse<UlvoRawDecoderParameters>(text);
}

template <>
UlvoCoreDecoderParameters fromJson<UlvoCoreDecoderParameters>(std::string_view text)
{
    return parse<UlvoCoreDecoderParameters>(text);
}

// Equality follows the JSON form, so an unset userPixelMask differs from one set to an empty list.
bool operator==(const UlvoRawDecoderParameters& a, const UlvoRawDecoderParameters& b) { return sameJson(a, b); }
bool operator!=(const UlvoRawDecoderParameters& a, const UlvoRawDecoderParameters& b) { return !(a == b); }
bool operator==(const UlvoCoreDecoderParameters& a, const UlvoCoreDecoderParameters& b) { return sameJson(a, b); }
bool operator!=(const UlvoCoreDecoderParameters& a, const UlvoCoreDecoderParameters& b) { return !(a == b); }

} // namespace DalvLib::Sdk

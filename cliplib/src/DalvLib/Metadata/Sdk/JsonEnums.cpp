/*
 * Maps the SDK enums to their texts and back, for JSON and for plain strings. Each enum has one
 * constexpr table; its to_json and from_json pass that table to the shared enum helpers, and
 * ToString and fromString go through the JSON string helpers. A new enumerator therefore needs a
 * row in its table and a larger array size, while the functions stay as they are. The JSON
 * functions live in DalvLib::Sdk with the enums, and the string functions in DalvLib.
 */
#include "DalvLib/Sdk/JsonEnums.h"

#include "Metadata/EnumTable.h"
#include "Metadata/JsonText.h"

namespace DalvLib::Sdk {

namespace {

using Metadata::EnumText;
using Metadata::readEnumOrThrow;
using Metadata::writeEnum;

// The size has to match the number of rows. Too small a size does not compile, but too large a one
// does, and fills the rest with value-initialised rows that would map the enumerator with value 0
// to no text.
constexpr std::array<EnumText<UlvorawPictureEssenceCoding>, 7> kCodings = {{
    {UlvorawPictureEssenceCoding::Uncompressed, "ULVORAW uncompressed"},
    {UlvorawPictureEssenceCoding::PictureCoding12bit, "ULVORAW Picture Coding 12bit"},
    {UlvorawPictureEssenceCoding::PictureCoding12bitReverse, "ULVORAW Picture Coding 12bit reverse"},
    {UlvorawPictureEssenceCoding::PictureCoding13bit, "ULVORAW Picture Coding 13bit"},
    {UlvorawPictureEssenceCoding::PictureCoding12bitVrx, "ULVORAW Picture Coding 12bit VRX"},
    {UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx, "ULVORAW Picture Coding 12bit reverse VRX"},
    {UlvorawPictureEssenceCoding::PictureCoding13bitVrx, "ULVORAW Picture Coding 13bit VRX"},
}};

// The texts are not the enumerator names and cannot be derived from them: Rec2020 is written
// "Rec.2020" with a full stop, while P3 stays as it is.
constexpr std::array<EnumText<Primaries>, 7> kPrimaries = {{
    {Primaries::None, ""},
    {Primaries::AP0, "AP0"},
    {Primaries::Gamvo3, "Gamvo3"},
    {Primaries::Gamvo4, "Gamvo4"},
    {Primaries::P3, "P3"},
    {Primaries::Rec2020, "Rec.2020"},
    {Primaries::Rec709, "Rec.709"},
}};

// "DCI" is also a text in kTransferCurves. A text alone does not tell which enum it belongs to, so
// the caller of fromString has to name the type.
constexpr std::array<EnumText<WhitePoint>, 4> kWhitePoints = {{
    {WhitePoint::None, ""},
    {WhitePoint::D60, "D60"},
    {WhitePoint::D65, "D65"},
    {WhitePoint::DCI, "DCI"},
}};

// Case differs between rows: Linear is written in lower case as "linear", HLG and PQ in capitals.
constexpr std::array<EnumText<TransferCurve>, 8> kTransferCurves = {{
    {TransferCurve::None, ""},
    {TransferCurve::BT1886, "BT.1886"},
    {TransferCurve::DCI, "DCI"},
    {TransferCurve::HLG, "HLG"},
    {TransferCurve::Linear, "linear"},
    {TransferCurve::Tonra3, "Tonra3"},
    {TransferCurve::Tonra4, "Tonra4"},
    {TransferCurve::PQ, "PQ"},
}};

// The underscore of an enumerator becomes a hyphen in the text, so K3RevB_QVND is "K3RevB-QVND".
// CameraSpecific starts with a small letter.
constexpr std::array<EnumText<ColorimetricDataSetIdentifier>, 10> kColorimetric = {{
    {ColorimetricDataSetIdentifier::K2X, "K2X"},
    {ColorimetricDataSetIdentifier::K2X_QVND, "K2X-QVND"},
    {ColorimetricDataSetIdentifier::K3RevB, "K3RevB"},
    {ColorimetricDataSetIdentifier::K3RevB_QVND, "K3RevB-QVND"},
    {ColorimetricDataSetIdentifier::K3RevC, "K3RevC"},
    {ColorimetricDataSetIdentifier::K3RevC_QVND, "K3RevC-QVND"},
    {ColorimetricDataSetIdentifier::K3X, "K3X"},
    {ColorimetricDataSetIdentifier::K4RevA, "K4RevA"},
    {ColorimetricDataSetIdentifier::K4RevA_QVND, "K4RevA-QVND"},
    {ColorimetricDataSetIdentifier::CameraSpecific, "cameraSpecific"},
}};

constexpr std::array<EnumText<NoiseReductionMode>, 2> kNoiseReduction = {{
    {NoiseReductionMode::Off, "off"},
    {NoiseReductionMode::UVNR1, "UVNR-1"},
}};

// None has a text of its own here, "none", in lower case like the four layouts.
constexpr std::array<EnumText<ColorFilterArrayLayout>, 5> kCfaLayouts = {{
    {ColorFilterArrayLayout::None, "none"},
    {ColorFilterArrayLayout::GRBG, "grbg"},
    {ColorFilterArrayLayout::GBRG, "gbrg"},
    {ColorFilterArrayLayout::BGGR, "bggr"},
    {ColorFilterArrayLayout::RGGB, "rggb"},
}};

} // namespace

// The JSON library finds to_json and from_json by argument-dependent lookup, so these overloads
// have to stay in the namespace of the enums. The message names the enum for a value without a
// row.
void to_json(json& j, UlvorawPictureEssenceCoding value)
{
    writeEnum(j, value, kCodings, "Unknown UlvorawPictureEssenceCoding value: ");
}

void from_json(const json& j, UlvorawPictureEssenceCoding& value)
{
    // Unlike the other enums, this one uses the readEnum that reports failure as a bool, so that
    // the exception can carry its own wording with the offending JSON in it. The first dump
    // argument, -1, keeps that JSON on one line.
    if (!Metadata::readEnum(j, value, kCodings))
        // Invalid UTF-8 in the value is shown replaced rather than failing the message itself.
        throw std::runtime_error("Unknown UlvorawPictureEssenceCoding JSON value: " +
                                 j.dump(-1, ' ', false, json::error_handler_t::replace));
}

void to_json(json& j, Primaries value)
{
    writeEnum(j, value, kPrimaries, "Unknown Primaries value: ");
}

// From here on, readEnumOrThrow takes over both the lookup and the error, so the wording of a
// failure is the helper's and not set per enum.
void from_json(const json& j, Primaries& value)
{
    readEnumOrThrow(j, value, kPrimaries);
}

void to_json(json& j, WhitePoint value)
{
    writeEnum(j, value, kWhitePoints, "Unknown WhitePoint value: ");
}

void from_json(const json& j, WhitePoint& value)
{
    readEnumOrThrow(j, value, kWhitePoints);
}

void to_json(json& j, TransferCurve value)
{
    writeEnum(j, value, kTransferCurves, "Unknown TransferCurve value: ");
}

void from_json(const json& j, TransferCurve& value)
{
    readEnumOrThrow(j, value, kTransferCurves);
}

// The prefix ends in a colon and a space because it is completed with the value that has no row.
void to_json(json& j, ColorimetricDataSetIdentifier value)
{
    writeEnum(j, value, kColorimetric, "Unknown ColorimetricDataSetIdentifier value: ");
}

void from_json(const json& j, ColorimetricDataSetIdentifier& value)
{
    readEnumOrThrow(j, value, kColorimetric);
}

void to_json(json& j, NoiseReductionMode value)
{
    writeEnum(j, value, kNoiseReduction, "Unknown NoiseReductionMode value: ");
}

void from_json(const json& j, NoiseReductionMode& value)
{
    readEnumOrThrow(j, value, kNoiseReduction);
}

void to_json(json& j, ColorFilterArrayLayout value)
{
    writeEnum(j, value, kCfaLayouts, "Unknown ColorFilterArrayLayout value: ");
}

// The table passed here must be the one that to_json uses, or written values would not read back.
void from_json(const json& j, ColorFilterArrayLayout& value)
{
    readEnumOrThrow(j, value, kCfaLayouts);
}

} // namespace DalvLib::Sdk

namespace DalvLib {

using Metadata::jsonFromString;
using Metadata::jsonToString;

// These overloads share one route, so a text changed in a table changes in JSON and in ToString
// together.
std::string ToString(Sdk::UlvorawPictureEssenceCoding value) { return jsonToString(value); }
std::string ToString(Sdk::Primaries value) { return jsonToString(value); }
std::string ToString(Sdk::WhitePoint value) { return jsonToString(value); }
std::string ToString(Sdk::TransferCurve value) { return jsonToString(value); }
std::string ToString(Sdk::ColorimetricDataSetIdentifier value) { return jsonToString(value); }
std::string ToString(Sdk::NoiseReductionMode value) { return jsonToString(value); }
std::string ToString(Sdk::ColorFilterArrayLayout value) { return jsonToString(value); }

// Explicit specialisations of the fromString template, which is why they stand in DalvLib, while
// the enums they return are in Sdk.
template <> Sdk::UlvorawPictureEssenceCoding fromString<Sdk::UlvorawPictureEssenceCoding>(std::string_view text)
{
    return jsonFromString<Sdk::UlvorawPictureEssenceCoding>(text);
}
template <> Sdk::Primaries fromString<Sdk::Primaries>(std::string_view text)
{
    return jsonFromString<Sdk::Primaries>(text);
}
template <> Sdk::WhitePoint fromString<Sdk::WhitePoint>(std::string_view text)
{
    return jsonFromString<Sdk::WhitePoint>(text);
}
template <> Sdk::TransferCurve fromString<Sdk::TransferCurve>(std::string_view text)
{
    return jsonFromString<Sdk::TransferCurve>(text);
}
template <> Sdk::ColorimetricDataSetIdentifier fromString<Sdk::ColorimetricDataSetIdentifier>(std::string_view text)
{
    return jsonFromString<Sdk::ColorimetricDataSetIdentifier>(text);
}
template <> Sdk::NoiseReductionMode fromString<Sdk::NoiseReductionMode>(std::string_view text)
{
    return jsonFromString<Sdk::NoiseReductionMode>(text);
}
// An enum without a specialisation like these would fall to the primary template, so a new enum
// needs one here as well.
template <> Sdk::ColorFilterArrayLayout fromString<Sdk::ColorFilterArrayLayout>(std::string_view text)
{
    return jsonFromString<Sdk::ColorFilterArrayLayout>(text);
}

} // namespace DalvLib

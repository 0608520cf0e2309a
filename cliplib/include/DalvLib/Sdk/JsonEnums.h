#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/ToString.h"

#include <cstdint>

// Enumerations of the clip metadata sets that also cross the image SDK boundary, with their JSON texts.
// Writers throw std::runtime_error for a value outside the table, readers for a text outside it;
// a failed call leaves its target unchanged.
namespace DalvLib::Sdk {

enum class UlvorawPictureEssenceCoding : std::uint8_t {
    Uncompressed = 0,
    PictureCoding12bit = 1,
    PictureCoding12bitReverse = 2,
    PictureCoding13bit = 3,
    PictureCoding12bitVrx = 4,
    PictureCoding12bitReverseVrx = 5,
    PictureCoding13bitVrx = 6,
};

enum class Primaries : std::uint8_t { None = 0, AP0 = 1, Gamvo3 = 2, Gamvo4 = 3, P3 = 4, Rec2020 = 5, Rec709 = 6 };

enum class WhitePoint : std::uint8_t { None = 0, D60 = 1, D65 = 2, DCI = 3 };

enum class TransferCurve : std::uint8_t {
    None = 0,
    BT1886 = 1,
    DCI = 2,
    HLG = 3,
    Linear = 4,
    Tonra3 = 5,
    Tonra4 = 6,
    PQ = 7,
};

enum class ColorimetricDataSetIdentifier : std::uint8_t {
    K2X = 0,
    K2X_QVND = 1,
    K3RevB = 2,
    K3RevB_QVND = 3,
    K3RevC = 4,
    K3RevC_QVND = 5,
    K3X = 6,
    K4RevA = 7,
    K4RevA_QVND = 8,
    CameraSpecific = 9,
};

// Value 2 is the SDK's second noise reduction; it has no JSON text.
enum class NoiseReductionMode : std::uint8_t { Off = 0, UVNR1 = 1, UVNR2 = 2 };

enum class ColorFilterArrayLayout : std::uint8_t { None = 0, GRBG = 1, GBRG = 2, BGGR = 3, RGGB = 4 };

void to_json(json& j, UlvorawPictureEssenceCoding value);
void from_json(const json& j, UlvorawPictureEssenceCoding& value);
void to_json(json& j, Primaries value);
void from_json(const json& j, Primaries& value);
void to_json(json& j, WhitePoint value);
void from_json(const json& j, WhitePoint& value);
void to_json(json& j, TransferCurve value);
void from_json(const json& j, TransferCurve& value);
void to_json(json& j, ColorimetricDataSetIdentifier value);
void from_json(const json& j, ColorimetricDataSetIdentifier& value);
void to_json(json& j, NoiseReductionMode value);
void from_json(const json& j, NoiseReductionMode& value);
void to_json(json& j, ColorFilterArrayLayout value);
void from_json(const json& j, ColorFilterArrayLayout& value);

} // namespace DalvLib::Sdk

namespace DalvLib {

// JSON display texts of the seven enumerations; INVALID_VALUE "ToString() fails for invalid value: <reason>".
std::string ToString(Sdk::UlvorawPictureEssenceCoding value);
std::string ToString(Sdk::Primaries value);
std::string ToString(Sdk::WhitePoint value);
std::string ToString(Sdk::TransferCurve value);
std::string ToString(Sdk::ColorimetricDataSetIdentifier value);
std::string ToString(Sdk::NoiseReductionMode value);
std::string ToString(Sdk::ColorFilterArrayLayout value);

template <> Sdk::UlvorawPictureEssenceCoding fromString<Sdk::UlvorawPictureEssenceCoding>(std::string_view text);
template <> Sdk::Primaries fromString<Sdk::Primaries>(std::string_view text);
template <> Sdk::WhitePoint fromString<Sdk::WhitePoint>(std::string_view text);
template <> Sdk::TransferCurve fromString<Sdk::TransferCurve>(std::string_view text);
template <> Sdk::ColorimetricDataSetIdentifier fromString<Sdk::ColorimetricDataSetIdentifier>(std::string_view text);
template <> Sdk::NoiseReductionMode fromString<Sdk::NoiseReductionMode>(std::string_view text);
template <> Sdk::ColorFilterArrayLayout fromString<Sdk::ColorFilterArrayLayout>(std::string_view text);

} // namespace DalvLib

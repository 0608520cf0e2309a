#pragma once

#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/Sdk/SdkEnums.h"

#include <string>
#include <string_view>

// Image SDK texts of the enumerations that cross the SDK boundary. Any thread; each table is built
// once, on first use, from the SDK's name functions.
namespace DalvLib::Sdk {

// Lenient family: a value or text without an SDK text logs a warning and is converted as its JSON
// text instead; INVALID_VALUE "ToString() fails for invalid value: <reason>" when that fails too.
std::string toString(UlvorawPictureEssenceCoding value);
std::string toString(Primaries value);
std::string toString(TransferCurve value);
std::string toString(WhitePoint value);
std::string toString(ColorimetricDataSetIdentifier value);
std::string toString(NoiseReductionMode value);
std::string toString(ColorFilterArrayLayout value);

template <typename T>
T fromString(std::string_view text);

template <> UlvorawPictureEssenceCoding fromString<UlvorawPictureEssenceCoding>(std::string_view text);
template <> Primaries fromString<Primaries>(std::string_view text);
template <> TransferCurve fromString<TransferCurve>(std::string_view text);
template <> WhitePoint fromString<WhitePoint>(std::string_view text);
template <> ColorimetricDataSetIdentifier fromString<ColorimetricDataSetIdentifier>(std::string_view text);
template <> NoiseReductionMode fromString<NoiseReductionMode>(std::string_view text);
template <> ColorFilterArrayLayout fromString<ColorFilterArrayLayout>(std::string_view text);

// Strict family: a miss is INVALID_VALUE at once, nothing logged.
DebayerMode toDebayerMode(std::string_view text);
InputBinning toInputBinning(std::string_view text);
BitPackingType toBitPackingType(std::string_view text);
FitAspectMode toFitAspectMode(std::string_view text);
UlvoCoreProxyMode toUlvoCoreProxyMode(std::string_view text);

std::string toString(DebayerMode value);
std::string toString(InputBinning value);
std::string toString(BitPackingType value);
std::string toString(FitAspectMode value);
std::string toString(UlvoCoreProxyMode value);

// "primaries/whitePoint/transferCurve" with the lenient texts of the three fields, converted in that
// order. fromString: INVALID_VALUE for a text without two slashes or with nothing after the second;
// everything after the second slash is the transfer curve's text.
std::string toString(ColorSpace colorSpace);
template <> ColorSpace fromString<ColorSpace>(std::string_view text);

} // namespace DalvLib::Sdk

#pragma once

#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

// The label tables behind the named lookups, in table order (the first equal entry wins). Each is built
// on first use and read-only afterwards.
namespace DalvLib::MxfConverterUtils {

UlEnumTable<Sdk::Primaries> colorPrimariesTable();
UlEnumTable<Sdk::WhitePoint> whitePointTable();
UlEnumTable<Sdk::TransferCurve> transferCurveTable();
UlEnumTable<Mxf::CodingEquations> codingEquationsTable();
UlEnumTable<Sdk::ColorimetricDataSetIdentifier> colorimetricDataSetTable();
UlEnumTable<Sdk::ColorFilterArrayLayout> colorFilterArrayLayoutTable();
UlEnumTable<Metadata::VideoCodec> videoCodecTable();
UlEnumTable<Sdk::UlvorawPictureEssenceCoding> ulvorawPictureEssenceCodingTable();

} // namespace DalvLib::MxfConverterUtils

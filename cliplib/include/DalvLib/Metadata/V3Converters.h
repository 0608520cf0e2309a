#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Metadata/UlvoFileHeaderV3.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <span>
#include <string>

namespace DalvLib {

// Static metadata of a raw frame-file clip from its first frame's header and its look LUT block.
namespace StaticV3Converter {

// Replaces metadata. INVALID_FORMAT / INVALID_VALUE for a header it rejects; a bad look LUT block is
// logged as a warning and leaves the look out. vrxDecodedDataType is 0 for frames that are not Vrx-coded.
void convert(const UlvoFileHeaderV3& header, std::uint8_t vrxDecodedDataType, std::span<const std::uint8_t> lookLutData,
             std::uint64_t clipDuration, StaticMetadata& metadata);

} // namespace StaticV3Converter

// Dynamic metadata of one frame from its header; checks nothing.
namespace DynamicV3Converter {

void convert(std::uint64_t frameNumber, const UlvoFileHeaderV3& header, DynamicMetadata& metadata);

} // namespace DynamicV3Converter

namespace MetadataConverterUtils {

// Two lower-case hex digits per byte, "." before every byte whose index is a positive multiple of 4.
std::string bytesToHexString(const std::uint8_t* bytes, std::size_t count);
// INVALID_VALUE unless count is 32.
std::string umidToString(const std::uint8_t* bytes, std::size_t count);

} // namespace MetadataConverterUtils

} // namespace DalvLib

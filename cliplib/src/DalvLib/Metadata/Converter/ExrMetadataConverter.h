#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/StaticMetadata.h"

#include <OpenEXR/ImfHeader.h>

#include <cstdint>

// Clip and frame metadata as OpenEXR header attributes: standard names where OpenEXR has one, the
// maker's values under "com.ulvo.", ASC CDL values under "com.theasc.cdl.". An attribute already in the
// header under the same name is replaced. Failures throw ErrorValue (INVALID_VALUE for a clip that is
// not scene-linear or has primaries other than AP0, Gamvo3 and Gamvo4; the rational routines' errors
// for malformed rate and exposure texts) and leave the attributes added so far. Any thread.
namespace DalvLib::ExrMetadataConverter {

// Static attributes, then dynamic ones, then time code, rate, screen window, line order and make.
void toExrHeader(Imf::Header& header, const StaticMetadata& sm, const DynamicMetadata& dm, std::uint64_t frameNumber);
void staticToExrHeader(Imf::Header& header, const StaticMetadata& sm);
void dynamicToExrHeader(Imf::Header& header, const DynamicMetadata& dm, std::uint64_t frameNumber);

} // namespace DalvLib::ExrMetadataConverter

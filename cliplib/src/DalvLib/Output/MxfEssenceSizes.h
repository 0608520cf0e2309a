// The sizes the MXF clip writer plans with: the picture rate it gives the MXF library for codecs whose
// frames vary in size, and the length of each content package it lays out.
#pragma once

#include "DalvLib/Metadata/VideoCodec.h"
#include "ulvomxf/types.h"

#include <cstdint>

namespace DalvLib::Output::MxfEssenceSizes {

// The codec's largest picture bytes per second of frames times the whole frames per second of the
// edit rate; 0 for a zero denominator and for codecs whose frames have one size.
std::uint64_t variableSizeRate(Metadata::VideoCodec codec, std::uint32_t rateNumerator, std::uint32_t rateDenominator);

// The library's fixed content-package size, or for frames that vary in size the system item, the
// picture key and length and the picture, padded to a multiple of 4096 that leaves room for a fill
// item (20 bytes), then the sound items and the data item.
std::uint64_t contentPackageLength(const ulvomxf_cp_sizes_t& sizes, std::uint64_t pictureLength);

} // namespace DalvLib::Output::MxfEssenceSizes

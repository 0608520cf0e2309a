// Packed raw frames of the synthetic scene in the three raw codings, and the records that describe them.
#pragma once

#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/StaticMetadata.h"

#include <UlvoImageSdk/Metadata.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib::Sdk::VrxTest {

// The scene's RGGB mosaic at 12 bits, packed as codec image type 0, 1 or 2.
std::vector<std::uint8_t> packedMosaic(std::uint32_t imageType, std::uint32_t width, std::uint32_t height,
                                       std::uint64_t frame = 0);

// A clip of the given coding and stored size with an RGGB sensor.
StaticMetadata rawClip(UlvorawPictureEssenceCoding coding, std::int64_t width, std::int64_t height);

// A picture track descriptor of a coding text and a stored size.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> descriptor(const std::string& coding, std::uint32_t width,
                                                                         std::uint32_t height);

// The codec's own decode of a Vrx frame into an image type, on one slice.
std::vector<std::uint8_t> codecDecode(const std::vector<std::uint8_t>& frame, std::uint32_t imageType);

} // namespace DalvLib::Sdk::VrxTest

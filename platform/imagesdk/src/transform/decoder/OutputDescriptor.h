#pragma once

#include "UlvoImageSdk/Metadata.h"
#include "colour/ColourSpace.h"

#include <cstdint>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// What a decoder makes of its input descriptor.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool mono = false;
    Colour::ColourSpace space{};
    std::uint32_t exposureIndex = 800;
    bool flip = false; // still to be applied after the decoder
    bool flop = false;
    // Pixel aspect ratio change: (crop width / output width) / (crop height / output height).
    std::uint64_t parNumerator = 1;
    std::uint64_t parDenominator = 1;
};

// The output capability: the input cloned as an uncompressedPictureTrackDescriptor with the
// decoded geometry, pixel format, colour space and values; the properties named in drop are
// removed. Empty when out of memory.
SharedPtr<Metadata::IMetaElement> makeDecodedDescriptor(const Metadata::IMetaElement& input,
                                                        const DecodedPicture& picture,
                                                        const std::vector<const char*>& drop);

} // namespace UlvoImageSdk::Transform::detail

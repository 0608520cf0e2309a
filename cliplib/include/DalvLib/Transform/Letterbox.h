#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace DalvLib {
struct StaticMetadata;
}

namespace DalvLib::Sdk {

class DecoderParameters;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// first: the canvas (the target size); second: the fitted image, never larger than the canvas.
using BoxResult = std::pair<Size, Size>;

// A source rectangle in the order of InputCrop.
struct CropRect {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// Fit-aspect arithmetic. The source aspect is multiplied by the pixel aspect ratio; aspects closer
// than 1e-6 are equal; sizes are truncated toward zero. A zero size or a ratio not above 0 throws
// INVALID_VALUE "calcBox: No zero values allowed" (calcCrop: "calcCrop: ...").
BoxResult calcBox(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                  std::uint32_t targetHeight, double pixelAspectRatio);
// The centred source rectangle with the target's aspect, offset by (xOffset, yOffset); absent when
// the source already has that aspect.
std::optional<CropRect> calcCrop(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                                 std::uint32_t targetHeight, std::int32_t xOffset, std::int32_t yOffset,
                                 double pixelAspectRatio);

// The same with source size, target size, offsets and squeeze taken from the parameters where they
// set them, else from the clip. INVALID_VALUE when the clip's display rectangle is negative or does
// not fit 32 bits; a lens squeeze text that does not parse fails as rationalFromString does.
BoxResult boxFromParameters(const StaticMetadata& metadata, const DecoderParameters& parameters);
std::optional<CropRect> cropFromParameters(const StaticMetadata& metadata, const DecoderParameters& parameters);

} // namespace DalvLib::Sdk

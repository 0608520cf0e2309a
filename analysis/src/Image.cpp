/*
 * Describes the memory of a picture and turns a requested area into one that can be read. A
 * picture goes through checkImage before its rows are touched; clampArea then cuts the request to
 * the picture. The sixteen-bit table is built once and shared by later callers.
 */
#include "DalvAnalysis/Image.h"

#include "PixelRows.h"

#include <algorithm>

namespace DalvAnalysis {

std::uint32_t bytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::RgbaU16:
        return 8;
    case PixelLayout::RgbF32:
        return 12;
    case PixelLayout::MonoF32:
        return 4;
    }
    return 0;
}

std::string checkImage(const ImageView& image)
{
    if (!image.data)
        return "no pixels";
    if (image.width == 0 || image.height == 0)
        return "the picture has no pixels";
    const std::uint32_t bpp = bytesPerPixel(image.layout);
    if (bpp == 0)
        return "unknown pixel layout";
    // Both factors are below 2^32, so the product fits 64 bits.
    const std::uint64_t rowBytes = std::uint64_t(image.width) * bpp;
    // Wider pitches are fine: the bytes between rowBytes and pitch are padding.
    if (image.pitch < rowBytes)
        return "row pitch " + std::to_string(image.pitch) + " is below the row's " + std::to_string(rowBytes) + " bytes";
    const std::uint64_t sample = image.layout == PixelLayout::RgbaU16 ? 2 : 4;
    if (image.pitch % sample != 0 || reinterpret_cast<std::uintptr_t>(image.data) % sample != 0)
        return "the rows are not aligned to their " + std::to_string(sample) + "-byte samples";
    const std::uint64_t rows = image.height - 1;
    // This division comes first so that the sum in the next check cannot wrap around. The last row
    // needs its pixels alone, not a whole pitch.
    if (rows > 0 && image.pitch > (UINT64_MAX - rowBytes) / rows)
        return "the picture's size does not fit 64 bits";
    if (rows * image.pitch + rowBytes > image.byteSize)
        return "the block of " + std::to_string(image.byteSize) + " bytes does not hold " +
               std::to_string(image.height) + " rows at pitch " + std::to_string(image.pitch);
    return {};
}

Area clampArea(const ImageView& image, const std::optional<Area>& area)
{
    if (!area)
        return Area{0, 0, image.width, image.height};
    if (area->x >= image.width || area->y >= image.height)
        return Area{};
    // Taking the smaller value avoids x + width, which could overflow for a huge request.
    const std::uint32_t width = std::min<std::uint64_t>(area->width, image.width - area->x);
    const std::uint32_t height = std::min<std::uint64_t>(area->height, image.height - area->y);
    return Area{area->x, area->y, width, height};
}

const std::array<std::uint16_t, 65536>& sixteenBitCodes()
{
    static const std::array<std::uint16_t, 65536> codes = [] {
        std::array<std::uint16_t, 65536> t{};
        // Rounds to the nearest of 0..1023: 32 gives 65503 / 65535 = 0, 33 gives 66526 / 65535 =
        // 1. The largest sum, 67075072, fits 32 bits.
        for (std::uint32_t v = 0; v < 65536; ++v)
            t[v] = static_cast<std::uint16_t>((v * 1023u + 32767u) / 65535u);
        return t;
    }();
    return codes;
}

} // namespace DalvAnalysis

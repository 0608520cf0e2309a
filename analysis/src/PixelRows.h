#pragma once

#include "DalvAnalysis/Image.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace DalvAnalysis {

// Rows of a view that passed checkImage. Pitches of RgbaU16 views are even and of float views a multiple of 4,
// but the block itself may be unaligned, so rows are read through these only where the block is aligned.
inline const std::uint16_t* u16Row(const ImageView& image, std::uint32_t row)
{
    return reinterpret_cast<const std::uint16_t*>(image.data + std::uint64_t(row) * image.pitch);
}

inline const float* f32Row(const ImageView& image, std::uint32_t row)
{
    return reinterpret_cast<const float*>(image.data + std::uint64_t(row) * image.pitch);
}

// Where a float view's samples lie in its rows: floats a pixel (step) and green's and blue's offsets in a pixel
// (packed RGB, or one grey float read as all three).
struct FloatSamples {
    std::uint32_t step, gOff, bOff;
};
inline FloatSamples floatSamplesOf(const ImageView& image)
{
    return image.layout == PixelLayout::RgbF32 ? FloatSamples{3, 1, 2} : FloatSamples{1, 0, 0};
}

// The 10-bit code of every 16-bit sample: round(v * 1023 / 65535).
const std::array<std::uint16_t, 65536>& sixteenBitCodes();

} // namespace DalvAnalysis

namespace DalvAnalysis {

// Calls f(column index within the area, r, g, b) for every step-th pixel of every step-th row of the area,
// with the signal values (1.0 the top code). The view passed checkImage; the area is inside it.
template <typename F>
void visitSampled(const ImageView& image, const Area& area, std::uint32_t columnStep, std::uint32_t rowStep, F&& f)
{
    columnStep = columnStep == 0 ? 1 : columnStep;
    rowStep = rowStep == 0 ? 1 : rowStep;
    if (image.layout == PixelLayout::RgbaU16) {
        constexpr float scale = 1.0f / 65535.0f;
        for (std::uint32_t row = area.y; row < area.y + area.height; row += rowStep) {
            const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
            for (std::uint32_t i = 0; i < area.width; i += columnStep) {
                const std::uint16_t* q = p + std::size_t(i) * 4;
                f(i, q[0] * scale, q[1] * scale, q[2] * scale);
            }
        }
        return;
    }
    const auto [step, gOff, bOff] = floatSamplesOf(image);
    for (std::uint32_t row = area.y; row < area.y + area.height; row += rowStep) {
        const float* p = f32Row(image, row) + std::size_t(area.x) * step;
        for (std::uint32_t i = 0; i < area.width; i += columnStep) {
            const float* q = p + std::size_t(i) * step;
            f(i, q[0], q[gOff], q[bOff]);
        }
    }
}

} // namespace DalvAnalysis

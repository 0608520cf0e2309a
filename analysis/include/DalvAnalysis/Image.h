#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace DalvAnalysis {

// How the pixels of a picture are laid out. RgbaU16: interleaved unsigned 16-bit R, G, B, A (65535 the top
// code, alpha ignored). RgbF32 and MonoF32: interleaved 32-bit floats, 1.0 the top code.
enum class PixelLayout : std::uint8_t { RgbaU16, RgbF32, MonoF32 };

// A picture in memory the caller owns, read only while a call runs. pitch is the distance in bytes from one row
// to the next; byteSize the bytes readable from data.
struct ImageView {
    const std::uint8_t* data = nullptr;
    std::uint64_t byteSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pitch = 0;
    PixelLayout layout = PixelLayout::RgbaU16;
};

// A rectangle of pixels; x, y its top-left corner.
struct Area {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    bool operator==(const Area&) const = default;
};

std::uint32_t bytesPerPixel(PixelLayout layout);

// Empty when the view can be read: data present, every row's pixels within byteSize; else why not.
std::string checkImage(const ImageView& image);

// The part of the area inside the picture; the whole picture without an area. Empty when they do not meet.
Area clampArea(const ImageView& image, const std::optional<Area>& area);

} // namespace DalvAnalysis

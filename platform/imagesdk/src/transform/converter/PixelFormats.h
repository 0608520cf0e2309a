#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace UlvoImageSdk::Transform::detail {

// Pixel formats by their numbers (the clip library's numbering) and their texts.
enum class PixelFormat : std::uint8_t {
    MonoUShort = 1,
    MonoFloat = 2,
    BayerGrbg = 3,
    BayerGbrg = 4,
    BayerBggr = 5,
    BayerRggb = 6,
    RgbaUShort = 7,
    RgbaFloat = 8,
    RgbUShort = 9,
    RgbFloat = 10,
    AycbcrUShort = 11,
};

struct PixelFormatInfo {
    PixelFormat format;
    const char* (*text)() noexcept; // the name function
    std::uint8_t bytesPerPixel;
    bool bayer;
    bool mono;
};

// Every format, in number order.
const PixelFormatInfo* pixelFormats(std::size_t& count);
const PixelFormatInfo* pixelFormatInfo(PixelFormat format);
std::optional<PixelFormat> pixelFormatFromText(std::string_view text);

} // namespace UlvoImageSdk::Transform::detail

/*
 * Holds one constant table of the pixel formats and answers lookups in it by format or by text.
 * Both lookups scan the table and compare fields, so neither depends on the order of the entries.
 */
#include "transform/converter/PixelFormats.h"

#include "UlvoImageSdk/Names.h"

#include <iterator>

namespace UlvoImageSdk::Transform::detail {

namespace {

namespace F = Metadata::Structural::PixelFormat;

// The second column holds functions, not strings, so a name is fetched by calling info.text().
constexpr PixelFormatInfo kFormats[] = {
    {PixelFormat::MonoUShort, &F::monochrome_ushort, 2, false, true},
    {PixelFormat::MonoFloat, &F::monochrome_float, 4, false, true},
    {PixelFormat::BayerGrbg, &F::bayer_grbg_ushort, 8, true, false},
    {PixelFormat::BayerGbrg, &F::bayer_gbrg_ushort, 8, true, false},
    {PixelFormat::BayerBggr, &F::bayer_bggr_ushort, 8, true, false},
    {PixelFormat::BayerRggb, &F::bayer_rggb_ushort, 8, true, false},
    {PixelFormat::RgbaUShort, &F::rgba_ushort_interleaved, 8, false, false},
    {PixelFormat::RgbaFloat, &F::rgba_float_interleaved, 16, false, false},
    {PixelFormat::RgbUShort, &F::rgb_ushort_interleaved, 6, false, false},
    {PixelFormat::RgbFloat, &F::rgb_float_interleaved, 12, false, false},
    {PixelFormat::AycbcrUShort, &F::aycbcr_ushort_interleaved, 8, false, false},
};

} // namespace

const PixelFormatInfo* pixelFormats(std::size_t& count)
{
    count = std::size(kFormats);
    return kFormats;
}

const PixelFormatInfo* pixelFormatInfo(PixelFormat format)
{
    for (const auto& info : kFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    // Reached only for a value outside the table; callers that dereference the result at once rely
    // on a listed format.
    return nullptr;
}

std::optional<PixelFormat> pixelFormatFromText(std::string_view text)
{
    for (const auto& info : kFormats) {
        if (text == info.text()) {
            return info.format;
        }
    }
    // The whole text must match exactly, including case.
    return std::nullopt;
}

} // namespace UlvoImageSdk::Transform::detail

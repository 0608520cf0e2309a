/*
 * Turns linear scene light into a finished core frame in two steps. corePicture converts to 12-bit
 * log codes in a camera gamut; encodeCoreFrame packs the codes, deflates them if asked and puts a
 * header in front. Both calls must get the same curve, because encodeCoreFrame only records it in
 * the header and does not convert the codes.
 */
#include "CoreFrameEncoder.h"

#include "colour/Gamut.h"
#include "colour/TransferCurve.h"
#include "transform/coredecoder/CoreCoding.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace SdkKit {

namespace C = UlvoImageSdk::Colour;
namespace T = UlvoImageSdk::Transform::detail;

std::vector<std::uint16_t> corePicture(const Image& scene, std::uint8_t curve)
{
    // Any value other than kCoreCurveTonra3 takes the Tonra4 path; no curve is rejected here.
    const bool tonra3 = curve == T::kCoreCurveTonra3;
    const C::Matrix3 m = C::rgbToRgb(C::Primaries::Rec709, C::WhitePoint::D65,
                                     tonra3 ? C::Primaries::Gamvo3 : C::Primaries::Gamvo4, C::WhitePoint::D65);
    const C::LogCurve log = tonra3 ? C::kTonra3 : C::kTonra4;
    std::vector<std::uint16_t> codes(scene.rgb.size());
    for (std::size_t i = 0; i < scene.rgb.size(); i += 3) {
        const C::Vec3 v = m * C::Vec3{scene.rgb[i], scene.rgb[i + 1], scene.rgb[i + 2]};
        for (int c = 0; c < 3; ++c) {
            // The clamp keeps out-of-range light within the 12 bits that encodeCoreFrame accepts.
            // A log value of 0.5 gives 2047.5 and rounds to code 2048.
            codes[i + c] = static_cast<std::uint16_t>(std::clamp(std::round(C::logEncode(log, v[c]) * 4095.0), 0.0, 4095.0));
        }
    }
    return codes;
}

std::uint64_t coreFrameBytesBound(std::uint32_t width, std::uint32_t height, bool deflate)
{
    const std::uint64_t image = T::coreImageBytes(width, height);
    if (!deflate) {
        return T::kCoreHeaderBytes + image;
    }
    // Uses the same level 6 as encodeCoreFrame, since libdeflate's bound is tied to the compressor
    // passed in.
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(6),
                                                                                      libdeflate_free_compressor);
    if (!compressor) {
        throw std::runtime_error("libdeflate_alloc_compressor failed");
    }
    return T::kCoreHeaderBytes + libdeflate_deflate_compress_bound(compressor.get(), image);
}

std::vector<std::uint8_t> encodeCoreFrame(const std::vector<std::uint16_t>& codes, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t curve, bool deflate)
{
    const std::uint64_t imageBytes = T::coreImageBytes(width, height);
    // The packing loop reads codes in pairs, so the even width that makes their count even has to
    // be established first.
    if (imageBytes == 0 || codes.size() != std::size_t(width) * height * 3) {
        throw std::invalid_argument("core frames need an even width and width x height x 3 codes");
    }
    std::vector<std::uint8_t> image(imageBytes);
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        if (codes[i] > 4095 || codes[i + 1] > 4095) {
            throw std::invalid_argument("core codes are 12 bits");
        }
        // Two codes share three bytes, low bits first: 0xABC and 0x123 become BC 3A 12, the middle
        // byte holding the first code's top nibble below the second's bottom nibble.
        std::uint8_t* p = image.data() + i / 2 * 3;
        p[0] = static_cast<std::uint8_t>(codes[i]);
        p[1] = static_cast<std::uint8_t>((codes[i] >> 8) | (codes[i + 1] & 0x0F) << 4);
        p[2] = static_cast<std::uint8_t>(codes[i + 1] >> 4);
    }
    std::vector<std::uint8_t> frame;
    T::CoreHeader header;
    header.width = width;
    header.height = height;
    header.curve = curve;
    if (deflate) {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(6), libdeflate_free_compressor);
        if (!compressor) {
            throw std::runtime_error("libdeflate_alloc_compressor failed");
        }
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), image.size());
        frame.resize(T::kCoreHeaderBytes + bound);
        const std::size_t n = libdeflate_deflate_compress(compressor.get(), image.data(), image.size(),
                                                          frame.data() + T::kCoreHeaderBytes, bound);
        // libdeflate returns 0 when the output does not fit.
        if (n == 0) {
            throw std::runtime_error("libdeflate_deflate_compress failed");
        }
        frame.resize(T::kCoreHeaderBytes + n);
        header.flags = T::kCoreDeflated;
    } else {
        frame.resize(T::kCoreHeaderBytes + image.size());
        std::copy(image.begin(), image.end(), frame.begin() + T::kCoreHeaderBytes);
    }
    // The header comes last because its size and CRC describe the payload as stored, after any
    // deflating. The CRC does not cover the header itself.
    header.payloadBytes = static_cast<std::uint32_t>(frame.size() - T::kCoreHeaderBytes);
    header.crc = T::coreCrc32(frame.data() + T::kCoreHeaderBytes, header.payloadBytes);
    T::writeCoreHeader(header, frame.data());
    return frame;
}

} // namespace SdkKit

/*
 * Simulates a camera's raw output from a linear Rec.709 scene. cameraImage turns the scene into
 * linear sensor RGB for a given illuminant and exposure index, mosaic keeps one channel per pixel
 * and quantises it, and packMosaic lays the samples out as the bytes of a raw coding. The steps
 * are meant to run in that order, as each takes the previous result. Unknown names and sizes that
 * do not fit are reported as std::invalid_argument.
 */
#include "CameraKit.h"

#include "colour/CameraModel.h"
#include "colour/Planckian.h"
#include "transform/rawdecoder/Demosaic.h"
#include "transform/rawdecoder/RawPacking.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SdkKit {

namespace C = UlvoImageSdk::Colour;
namespace T = UlvoImageSdk::Transform::detail;

// Neither clamps nor rounds: values below 0 or above 1 stay in the image, and mosaic limits them
// later.
Image cameraImage(const Image& scene, const std::string& set, double kelvin, double tint, double exposureIndex)
{
    const std::optional<C::SensorGeneration> generation = C::sensorGenerationOf(set);
    if (!generation) {
        throw std::invalid_argument("unknown colorimetric data set " + set);
    }
    const C::Vec3 camWhite = C::illuminantCameraRgb(*generation, kelvin, tint);
    const C::Chromaticity illuminant = C::chromaticityOf(C::illuminantUv(kelvin, tint));
    // Dividing by the green response to the illuminant keeps the green level of a white
    // independent of kelvin and tint. Twice the exposure index gives half the scale, so the same
    // scene lands lower in the sensor range.
    const double scale = C::kReferenceExposureIndex / (exposureIndex * C::kRawSceneScale * camWhite[1]);
    // Read from right to left: Rec.709 to XYZ, adaptation from D65 to the illuminant, then XYZ to
    // camera RGB. Scene white thus reaches the sensor as the colour of the illuminant, without
    // white balance.
    const C::Matrix3 m = C::cameraToXyz(*generation).inverse() *
                         C::bradford(C::chromaticity(C::WhitePoint::D65), illuminant) *
                         C::rgbToXyz(C::Primaries::Rec709, C::WhitePoint::D65);
    Image out;
    out.width = scene.width;
    out.height = scene.height;
    out.rgb.resize(scene.rgb.size());
    for (std::size_t i = 0; i < scene.rgb.size(); i += 3) {
        const C::Vec3 cam = m * C::Vec3{scene.rgb[i], scene.rgb[i + 1], scene.rgb[i + 2]};
        for (int c = 0; c < 3; ++c) {
            out.rgb[i + c] = static_cast<float>(cam[c] * scale);
        }
    }
    return out;
}

std::vector<std::uint16_t> mosaic(const Image& camera, const std::string& cfa, std::uint32_t white,
                                  std::uint64_t ditherSeed)
{
    const std::optional<T::CfaPhase> phase = T::cfaPhaseOf(cfa);
    if (!phase && cfa != "none") {
        throw std::invalid_argument("unknown CFA layout " + cfa);
    }
    // xorshift64: cheap and the same on every platform.
    std::uint64_t state = ditherSeed * 0x9E3779B97F4A7C15ull + 1;
    // Steps the generator and returns its top 24 bits divided by 2^24, a number from 0 up to but
    // not including 1. The state is captured by reference, so the noise at a pixel depends on the
    // calls made before it.
    const auto unit = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 40) * (1.0 / 16777216.0);
    };
    std::vector<std::uint16_t> out(std::size_t(camera.width) * camera.height);
    for (std::uint32_t y = 0; y < camera.height; ++y) {
        for (std::uint32_t x = 0; x < camera.width; ++x) {
            // The lowest bits of y and x pick the colour from the repeating 2 x 2 pattern. With
            // the layout "none" there is no phase and green is taken throughout.
            const unsigned c = phase ? phase->colour[y & 1][x & 1] : 1;
            double v = camera.at(x, y)[c] * white;
            // Seed 0 switches dithering off and leaves plain rounding. Otherwise the difference of
            // two uniform numbers adds triangular noise between -1 and 1 code with a mean of zero.
            if (ditherSeed != 0) {
                v += unit() - unit();
            }
            // Clamping follows the noise, which could push a sample below 0 or above white. white
            // itself has to fit into 16 bits.
            v = std::clamp(std::round(v), 0.0, double(white));
            out[std::size_t(y) * camera.width + x] = static_cast<std::uint16_t>(v);
        }
    }
    return out;
}

namespace {

// Packs groups of 8 samples into 12 bytes. The width has to be a multiple of 8, or the last group
// would read past the row.
void putMsb12(const std::uint16_t* s, std::uint32_t width, std::uint8_t* row)
{
    for (std::uint32_t x = 0; x < width; x += 8) {
        // Sequence b0 a0 b1 a1 ...: column j ^ 1 in field j, fields most significant bit first.
        unsigned __int128 bits = 0;
        for (unsigned j = 0; j < 8; ++j) {
            // Field 0 takes s[x + 1] and is shifted by 84 bits; field 7 takes s[x + 6] and is not
            // shifted.
            bits |= static_cast<unsigned __int128>(s[x + (j ^ 1u)] & 0xFFF) << (96 - 12 * (j + 1));
        }
        std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        for (unsigned w = 0; w < 3; ++w) {
            // Cuts the 96 bits into three 32-bit words, highest first, and stores each with its
            // low byte first. Byte 0 of a group therefore holds the top 8 bits of s[x + 3], not
            // the start of s[x + 1].
            const auto word = static_cast<std::uint32_t>(bits >> (64 - 32 * w));
            for (unsigned k = 0; k < 4; ++k) {
                p[4 * w + k] = static_cast<std::uint8_t>(word >> (8 * k));
            }
        }
    }
}

// Appends samples from the lowest bit up and writes a byte whenever 8 bits are ready. The 12-bit
// samples 0xABC and 0x123 become BC 3A 12.
void putLsb(const std::uint16_t* s, std::uint32_t width, unsigned bits, std::uint8_t* row)
{
    std::uint64_t acc = 0;
    unsigned held = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
        acc |= std::uint64_t(s[x] & ((1u << bits) - 1)) << held;
        for (held += bits; held >= 8; held -= 8) {
            *row++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
        }
    }
    // Writes the bits left at the end of a row, with zeros above them, so the next row starts on a
    // fresh byte.
    if (held) {
        *row = static_cast<std::uint8_t>(acc);
    }
}

} // namespace

// With words16 set, coding is ignored and not checked either.
std::vector<std::uint8_t> packMosaic(const std::vector<std::uint16_t>& m, std::uint32_t width, std::uint32_t height,
                                     const std::string& coding, bool words16)
{
    T::RawPacking packing = T::RawPacking::Words16;
    if (!words16) {
        if (coding == "ulvoraw_uncompressed_12bit") {
            packing = T::RawPacking::Msb12;
        } else if (coding == "ulvoraw_uncompressed_12bit_reverse") {
            packing = T::RawPacking::Lsb12;
        } else if (coding == "ulvoraw_uncompressed_13bit") {
            packing = T::RawPacking::Lsb13;
        } else {
            throw std::invalid_argument("unknown coding " + coding);
        }
    }
    const std::optional<std::uint64_t> rowBytes = T::packedRowBytes(packing, width);
    // The size check keeps the row pointers below inside m.
    if (!rowBytes || m.size() != std::size_t(width) * height) {
        throw std::invalid_argument("the mosaic does not fit the layout");
    }
    std::vector<std::uint8_t> out(*rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint16_t* s = m.data() + std::size_t(y) * width;
        std::uint8_t* row = out.data() + *rowBytes * y;
        switch (packing) {
        case T::RawPacking::Msb12:
            putMsb12(s, width, row);
            break;
        case T::RawPacking::Lsb12:
            putLsb(s, width, 12, row);
            break;
        case T::RawPacking::Lsb13:
            putLsb(s, width, 13, row);
            break;
        case T::RawPacking::Words16:
            for (std::uint32_t x = 0; x < width; ++x) {
                // Splitting by shifts puts the low byte first whatever the byte order of the host
                // is.
                row[2 * x] = static_cast<std::uint8_t>(s[x]);
                row[2 * x + 1] = static_cast<std::uint8_t>(s[x] >> 8);
            }
            break;
        }
    }
    return out;
}

} // namespace SdkKit

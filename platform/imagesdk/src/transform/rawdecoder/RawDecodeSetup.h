#pragma once

#include "colour/CameraModel.h"
#include "colour/TransferCurve.h"
#include "transform/decoder/DecoderSettings.h"
#include "transform/rawdecoder/Demosaic.h"
#include "transform/rawdecoder/RawPacking.h"
#include "transform/rawdecoder/TextureFilter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

enum class DemosaicMethod : std::uint8_t { Bilinear, Mhc, Proxy4x4 };

// Everything a raw decoder instance needs, fixed by the factory when it is ready.
struct RawDecodeSetup {
    std::string coding;
    RawPacking packing = RawPacking::Msb12;
    std::uint32_t storedWidth = 0;
    std::uint32_t storedHeight = 0;
    std::uint64_t frameBytes = 0; // packed layouts; Words16 rows follow the sample's pitch
    float white = 4095.0f;
    bool mono = false;
    CfaPhase phase{};             // of the crop (and so of the binned mosaic)
    CropRect crop;
    std::uint32_t binning = 1;    // 1, 2 or 4
    DemosaicMethod method = DemosaicMethod::Mhc;
    MhcGains gains;
    std::uint32_t decodedWidth = 0;
    std::uint32_t decodedHeight = 0;
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    bool flip = false; // applied by the decoder
    bool flop = false;
    TextureSettings texture; // inactive: the picture is left as decoded
    Colour::SensorGeneration generation = Colour::SensorGeneration::K4;
    Colour::Primaries gamut = Colour::Primaries::Gamvo4;
    Colour::Curve curve = Colour::Curve::Tonra4;
    // Overrides of the per-frame values; the fallbacks when neither frame nor clip has one.
    std::optional<double> kelvin;
    std::optional<double> tint;
    std::optional<double> exposureIndex;
    double defaultKelvin = 5600.0;
    // Stored coordinates of pixels replaced by their same-colour neighbours, sorted by row.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> maskedPixels;
};

// Row or column r of a mosaic of `rows`, mirrored into it with its colour kept.
inline std::uint32_t mirroredRow(std::int64_t r, std::uint32_t rows)
{
    if (r < 0) {
        r = -r;
    }
    if (r >= rows) {
        r = 2 * (std::int64_t(rows) - 1) - r;
    }
    return static_cast<std::uint32_t>(r);
}

} // namespace UlvoImageSdk::Transform::detail

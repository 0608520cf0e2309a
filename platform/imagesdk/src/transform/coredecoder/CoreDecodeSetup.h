#pragma once

#include "colour/TransferCurve.h"
#include "colour/Gamut.h"
#include "transform/decoder/DecoderSettings.h"
#include "transform/coredecoder/CoreCoding.h"

#include <cstdint>
#include <optional>

namespace UlvoImageSdk::Transform::detail {

// Everything a core decoder instance needs, fixed by the factory when it is ready.
struct CoreDecodeSetup {
    CoreExpectation frame;       // base stored size and curve
    CropRect crop;               // in base stored coordinates
    std::uint32_t proxy = 1;     // 1, 2 or 4
    std::uint32_t decodedWidth = 0;
    std::uint32_t decodedHeight = 0;
    std::uint32_t outputWidth = 0;
    std::uint32_t outputHeight = 0;
    bool flip = false;
    bool flop = false;
    bool temporal = false;       // blends the four frames pushed before
    Colour::Primaries gamut = Colour::Primaries::Gamvo4;
    Colour::Curve curve = Colour::Curve::Tonra4;
    std::optional<double> kelvin;
    std::optional<double> tint;
    std::optional<double> exposureIndex;
};

// Codes of the four earlier frames that differ from the current one by less than this (of
// 4095) are averaged with it; larger differences are motion or edges and keep the current.
constexpr std::int32_t kTemporalThreshold = 32;
constexpr std::uint32_t kTemporalFrames = 4;

} // namespace UlvoImageSdk::Transform::detail

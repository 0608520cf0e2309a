#pragma once

#include "DalvAnalysis/Image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace DalvAnalysis {

// 16-bit samples of a shown picture as the viewer reads them back: channels 4 (R, G, B, A) or 1, rows packed.
struct U16Pixels {
    const std::uint16_t* data = nullptr;
    std::uint64_t samples = 0; // readable from data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;
};

// Lowest, mean and highest signal value (1.0 the top code) of R, G and B over an area; a single-channel picture
// has its value in all three. pixels 0 for an empty area or samples too few for the picture.
struct ProbeStatistics {
    std::array<double, 3> min{};
    std::array<double, 3> mean{};
    std::array<double, 3> max{};
    std::uint64_t pixels = 0;
};

// The area is clamped to the picture.
ProbeStatistics probeStatistics(const U16Pixels& pixels, const Area& area);

// A signal value (1.0 the top code) as an 8-bit code, rounded and clamped to 0..255; not-a-number gives 0.
int eightBitCode(double value);

} // namespace DalvAnalysis

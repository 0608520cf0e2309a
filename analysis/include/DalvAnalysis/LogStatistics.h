#pragma once

#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LogCurve.h"
#include "DalvAnalysis/LumaWeights.h"

#include <array>
#include <cstdint>

namespace DalvAnalysis {

// Lowest, mean and highest value of a figure over an area.
struct Spread {
    double min = 0;
    double mean = 0;
    double max = 0;
};

// The camera log signal over an area: per channel (R, G, B) the log code (1.0 the top code) and its scene-linear
// value (0.18 middle grey), each averaged as it is; and the exposure in stops of the scene-linear luma from middle
// grey: min and max of the darkest and brightest pixel, mean of the area's mean luma (what a spot meter reads).
// Stops are -infinity for a luma at or below black. pixels 0 for an empty area or an image that fails checkImage.
struct LogStatistics {
    std::array<Spread, 3> code{};
    std::array<Spread, 3> linear{};
    Spread stops;
    std::uint64_t clippedPixels = 0; // a channel at the top code
    std::uint64_t crushedPixels = 0; // luma at or below black
    std::uint64_t pixels = 0;
};

// RgbF32 or MonoF32 log signal (a single channel stands for all three); the area is clamped to the picture.
LogStatistics logStatistics(const ImageView& image, const Area& area, const LogCurve& curve, const LumaWeights& weights);

} // namespace DalvAnalysis

#pragma once

#include <cstdint>

#include "Scene.h"

// An exposure chart: grey patches from kChartLowStop to kChartHighStop whole stops around 0.18 scene-linear, side
// by side in equal columns over the whole height, and a last column above the log curve's top code (clipped).
namespace DalvTools {

constexpr int kChartLowStop = -6;
constexpr int kChartHighStop = 6;
constexpr uint32_t kChartPatches = kChartHighStop - kChartLowStop + 2;

// The patch that column x of a picture width wide lies in: 0 .. kChartPatches - 1, the last the clipped one.
uint32_t chartPatchAt(uint32_t x, uint32_t width);

// Scene-linear grey of a patch (far above any curve's top code for the clipped one).
float chartLinear(uint32_t patch);

// The chart as a scene-linear Rec.709 picture.
SdkKit::Image exposureChart(uint32_t width, uint32_t height);

}  // namespace DalvTools

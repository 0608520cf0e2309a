/*
 * Fills a grey picture column by column: position picks a patch, and the patch picks a linear
 * level.
 */
#include "ExposureChart.h"

#include <cmath>

namespace DalvTools {

uint32_t chartPatchAt(uint32_t x, uint32_t width) {
  if (width == 0) return 0;
  // The product is taken in 64 bits so it cannot wrap. At width 256, x = 18 gives 252 / 256 = 0
  // and x = 19 gives 266 / 256 = 1.
  const uint64_t patch = uint64_t{x} * kChartPatches / width;
  return patch < kChartPatches ? static_cast<uint32_t>(patch) : kChartPatches - 1;
}

float chartLinear(uint32_t patch) {
  if (patch + 1 >= kChartPatches) return 1.0e6f;
  return static_cast<float>(0.18 * std::exp2(kChartLowStop + static_cast<int>(patch)));
}

SdkKit::Image exposureChart(uint32_t width, uint32_t height) {
  SdkKit::Image chart;
  chart.width = width;
  chart.height = height;
  chart.rgb.resize(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const float v = chartLinear(chartPatchAt(x, width));
      float* p = chart.at(x, y);
      p[0] = p[1] = p[2] = v;
    }
  return chart;
}

}  // namespace DalvTools

/*
 * Computes the colour of one pixel from its position and the frame number alone, unless a flash
 * period is set; that process-wide value overrides the picture for every caller.
 */
#include "SyntheticScene.h"

namespace DalvTools {

namespace {

// 75% bars: white, yellow, cyan, green, magenta, red, blue.
constexpr SceneColour kBars[7] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0.0f}, {0.0f, 0.75f, 0.75f},
                                  {0.0f, 0.75f, 0.0f},   {0.75f, 0.0f, 0.75f}, {0.75f, 0.0f, 0.0f},
                                  {0.0f, 0.0f, 0.75f}};

uint32_t g_flashPeriod = 0;

}  // namespace

void setFlashPeriod(uint32_t frames) { g_flashPeriod = frames; }

uint32_t flashPeriod() { return g_flashPeriod; }

SceneColour sceneColour(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint64_t frame) {
  if (g_flashPeriod != 0) {
    const float v = frame % g_flashPeriod == 0 ? 1.0f : 0.0f;
    return {v, v, v};
  }
  if (width == 0 || height == 0) return {0, 0, 0};
  const uint64_t step = width / 64 + 1;
  const uint64_t w = width;
  if (uint64_t{y} * 3 < uint64_t{height} * 2) {
    // Adding w before subtracting keeps the unsigned value from wrapping. At width 256 the step is
    // 5, so in frame 1 column 0 reads position 251, bar 6 (blue).
    const uint64_t shifted = (x + w - (frame * step) % w) % w;
    return kBars[shifted * 7 / w];
  }
  const uint64_t shifted = (x + frame * step) % w;
  const float v = w > 1 ? static_cast<float>(shifted) / static_cast<float>(w - 1) : 0.0f;
  return {v, v, v};
}

}  // namespace DalvTools

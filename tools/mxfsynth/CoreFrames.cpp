/*
 * Turns the moving scene, or the exposure chart when that option is set, into log codes and then
 * into coded frames. The code table constant has to be the same in both steps, so both take it
 * from one place.
 */
#include "CoreFrames.h"

#include "CoreFrameEncoder.h"
#include "ExposureChart.h"
#include "SyntheticScene.h"

namespace DalvTools {

namespace {

constexpr uint8_t kTonra4 = 4;

}  // namespace

std::vector<uint16_t> coreCodes(uint32_t width, uint32_t height, uint64_t frame) {
  SdkKit::Image scene;
  scene.width = width;
  scene.height = height;
  scene.rgb.resize(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const SceneColour c = sceneColour(x, y, width, height, frame);
      float* p = scene.at(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return SdkKit::corePicture(scene, kTonra4);
}

// The chart branch ignores the frame number, so every chart frame carries the same codes; deflate
// affects only the coding step.
std::vector<uint8_t> coreFrame(const SynthOptions& options, uint64_t frame, bool deflate) {
  const std::vector<uint16_t> codes = options.chart
                                          ? SdkKit::corePicture(exposureChart(options.width, options.height), kTonra4)
                                          : coreCodes(options.width, options.height, frame);
  return SdkKit::encodeCoreFrame(codes, options.width, options.height, kTonra4, deflate);
}

}  // namespace DalvTools

/*
 * Makes 12-bit sensor samples, one per uint16_t, from either the moving scene or the grey chart,
 * then packs them and compresses the packed bytes with the tarsel_vrx library. Each stage takes
 * the whole buffer of the one before, and encodeVrx must get the byte layout pack12Reverse writes,
 * with the mosaic's own width and height. Nothing is kept between calls here, but makeMosaic12
 * follows the process-wide flash period through sceneColour.
 */
#include "RawMosaic.h"

#include "ExposureChart.h"
#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tarsel_vrx.h"

namespace DalvTools {

namespace {

uint16_t linear12(float v) {
  const float clamped = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint16_t>(std::lround(64.0f + 4031.0f * std::pow(clamped, 2.2f)));
}

}  // namespace

std::vector<uint16_t> makeMosaic12(uint32_t width, uint32_t height, uint64_t frame) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const SceneColour c = sceneColour(x, y, width, height, frame);
      const bool evenRow = y % 2 == 0, evenColumn = x % 2 == 0;
      const float v = evenRow ? (evenColumn ? c.r : c.g) : (evenColumn ? c.g : c.b);
      out[static_cast<size_t>(y) * width + x] = linear12(v);
    }
  return out;
}

std::vector<uint16_t> makeChartMosaic12(uint32_t width, uint32_t height, uint64_t roll) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  for (uint32_t x = 0; x < width; ++x) {
    // roll is reduced before the addition, so a huge frame number cannot overflow the sum. With 14
    // patches, patch 12 rolled by 3 becomes patch 1.
    const uint32_t patch = static_cast<uint32_t>((chartPatchAt(x, width) + roll % kChartPatches) % kChartPatches);
    const double code = std::round(double{kRawWhite} * chartLinear(patch) / kRawSceneLinearAtWhite);
    // Capping the grey patches at 4094 leaves 4095 to the last patch alone: a linear value of
    // 11.52 rounds to 4095 and is lowered by one.
    const uint16_t v = patch + 1 == kChartPatches ? kRawWhite
                                                  : static_cast<uint16_t>(std::min<double>(code, kRawWhite - 1));
    for (uint32_t y = 0; y < height; ++y) out[static_cast<size_t>(y) * width + x] = v;
  }
  return out;
}

std::vector<uint8_t> pack12Reverse(const std::vector<uint16_t>& samples) {
  if (samples.size() % 2) throw std::invalid_argument("12-bit packing needs an even sample count");
  std::vector<uint8_t> out(samples.size() / 2 * 3);
  for (size_t i = 0, o = 0; i < samples.size(); i += 2, o += 3) {
    // The pair 0xABC, 0x123 becomes the bytes BC 3A 12; the middle byte holds the top of a below
    // the bottom of b.
    const uint32_t a = samples[i] & 0xFFFu, b = samples[i + 1] & 0xFFFu;
    out[o] = static_cast<uint8_t>(a);
    out[o + 1] = static_cast<uint8_t>(a >> 8 | (b & 0xFu) << 4);
    out[o + 2] = static_cast<uint8_t>(b >> 4);
  }
  return out;
}

std::vector<uint8_t> encodeVrx(const std::vector<uint8_t>& packed, uint32_t width, uint32_t height) {
  constexpr uint32_t kRggb = 4;
  tarsel_vrx_encode_ctx* ctx = nullptr;
  tarsel_vrx_status st = tarsel_vrx_encode_ctx_new(&ctx, TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, kRggb, packed.data(),
                                                  packed.size(), width, height, 1, 0);
  if (st != TARSEL_VRX_SUCCESS)
    throw std::runtime_error(std::string("Vrx encoder: ") + tarsel_vrx_strerror(st));
  std::vector<uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, width, height));
  uint64_t size = 0;
  // An empty buffer skips the encoder and takes the common error path. The context is destroyed
  // before the status is tested, so that throw does not leak it.
  st = out.empty() ? TARSEL_VRX_ERROR_INVALID_ARGUMENTS : tarsel_vrx_encode_do(ctx, out.data(), out.size(), &size, 0);
  tarsel_vrx_encode_destroy(ctx);
  if (st != TARSEL_VRX_SUCCESS || size == 0 || size > out.size())
    throw std::runtime_error(std::string("Vrx encoder: ") + tarsel_vrx_strerror(st));
  out.resize(size);
  return out;
}

}  // namespace DalvTools

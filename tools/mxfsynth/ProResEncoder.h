#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// ProRes 422 frames of the synthetic scene through libavcodec's prores_ks encoder (single-threaded,
// so the same frame gives the same bytes).
namespace DalvTools {

class ProResEncoder {
 public:
  // profile 0..3: Proxy, LT, 422, HQ. Throws std::runtime_error when the encoder cannot be opened.
  ProResEncoder(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator, int profile);
  ~ProResEncoder();
  ProResEncoder(const ProResEncoder&) = delete;
  ProResEncoder& operator=(const ProResEncoder&) = delete;

  std::vector<uint8_t> encode(uint64_t frame);

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
  uint32_t width_, height_;
};

}  // namespace DalvTools

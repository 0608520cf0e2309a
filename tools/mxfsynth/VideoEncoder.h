#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Frames of the synthetic scene through a libavcodec encoder, single-threaded so the same frame gives
// the same bytes: ProRes 422 (prores_ks, 10-bit 4:2:2) or MPEG-2 4:2:2 (mpeg2video, 8-bit, I and P
// pictures only, so stored order is display order).
namespace DalvTools {

struct VideoEncoderSettings {
  const char* codec = "prores_ks";
  bool tenBit = true;
  int profile = 2;      // prores_ks: 0..3 Proxy, LT, 422, HQ; mpeg2video: 0 = 4:2:2
  int level = -99;      // mpeg2video: 2 = high
  int gopSize = 0;      // mpeg2video: distance of I pictures
  int64_t bitRate = 0;  // mpeg2video: peak bits per second
};

class VideoEncoder {
 public:
  // Throws std::runtime_error when the encoder cannot be opened.
  VideoEncoder(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator,
               const VideoEncoderSettings& settings);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Frames must be encoded in order 0, 1, 2, ... (the encoder keeps the reference pictures).
  std::vector<uint8_t> encode(uint64_t frame);

 private:
  struct Codec;
  void send(uint64_t index);
  std::unique_ptr<Codec> codec_;
  uint32_t width_, height_;
  bool tenBit_;
  uint64_t sent_ = 0, received_ = 0;
};

}  // namespace DalvTools

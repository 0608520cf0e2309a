/*
 * Draws scene frames as 10-bit 4:2:2 pictures and compresses them through libavcodec's prores_ks
 * encoder. The constructor opens the encoder and allocates one picture buffer, which each encode
 * call refills, sends and exchanges for one packet. Since that buffer and the codec context are
 * shared between calls, one object must not encode from two threads at once. Library failures
 * surface as std::runtime_error with the library's own message where it gives a status.
 */
#include "ProResEncoder.h"

#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace DalvTools {

// Owns the libavcodec objects. The free functions accept null pointers, so a constructor that
// throws halfway still releases whatever it had allocated.
struct ProResEncoder::Codec {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Codec() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// BT.709 Y'CbCr, 10-bit video range.
void toYCbCr(const SceneColour& c, uint16_t* y, uint16_t* cb, uint16_t* cr) {
  // White (1, 1, 1) gives Y = 1 and zero colour differences, hence codes 940, 512, 512. Pure blue
  // gives Cb = 0.9278 / 1.8556 = 0.5, hence code 960.
  const float Y = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  const float Cb = (c.b - Y) / 1.8556f;
  const float Cr = (c.r - Y) / 1.5748f;
  *y = static_cast<uint16_t>(std::lround(64.0f + 876.0f * Y));
  *cb = static_cast<uint16_t>(std::lround(512.0f + 896.0f * Cb));
  *cr = static_cast<uint16_t>(std::lround(512.0f + 896.0f * Cr));
}

}  // namespace

ProResEncoder::ProResEncoder(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                             int profile)
    : codec_(std::make_unique<Codec>()), width_(width), height_(height) {
  // The width must be even because encode takes pixels in pairs that share one chroma sample.
  if (width == 0 || height == 0 || width > 8192 || height > 8192 || width % 2)
    throw std::runtime_error("ProRes frame size " + std::to_string(width) + "x" + std::to_string(height) +
                             " is not supported (even width, at most 8192x8192)");
  const AVCodec* encoder = avcodec_find_encoder_by_name("prores_ks");
  if (!encoder) throw std::runtime_error("libavcodec has no prores_ks encoder");
  Codec& c = *codec_;
  c.context = avcodec_alloc_context3(encoder);
  c.frame = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (!c.context || !c.frame || !c.packet) throw std::runtime_error("cannot allocate the ProRes encoder");
  c.context->width = static_cast<int>(width);
  c.context->height = static_cast<int>(height);
  c.context->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  // The time base is the inverse of the frame rate, 1/25 for 25 fps, so a frame's index serves
  // directly as its pts.
  c.context->time_base = AVRational{static_cast<int>(rateDenominator), static_cast<int>(rateNumerator)};
  c.context->profile = profile;
  // prores_ks takes its profile from its own option; left at "auto" it picks HQ.
  int st = av_opt_set_int(c.context->priv_data, "profile", profile, 0);
  if (st < 0) throw std::runtime_error("cannot set the ProRes profile: " + avError(st));
  // Frame threading would delay packets, while encode expects one straight after each frame.
  c.context->thread_count = 1;
  st = avcodec_open2(c.context, encoder, nullptr);
  if (st < 0) throw std::runtime_error("cannot open the ProRes encoder: " + avError(st));
  // Format and size must be set before av_frame_get_buffer, which derives the plane sizes from
  // them.
  c.frame->format = c.context->pix_fmt;
  c.frame->width = c.context->width;
  c.frame->height = c.context->height;
  st = av_frame_get_buffer(c.frame, 0);
  if (st < 0) throw std::runtime_error("cannot allocate a ProRes frame: " + avError(st));
}

// Defined here, where Codec is a complete type that unique_ptr can delete.
ProResEncoder::~ProResEncoder() = default;

std::vector<uint8_t> ProResEncoder::encode(uint64_t index) {
  Codec& c = *codec_;
  // The encoder may still hold a reference to the buffer from the previous call; this gives the
  // frame its own copy in that case.
  int st = av_frame_make_writable(c.frame);
  if (st < 0) throw std::runtime_error("ProRes frame not writable: " + avError(st));
  for (uint32_t y = 0; y < height_; ++y) {
    // Rows are found through linesize, a byte stride that may include padding, so the offset is
    // added before the cast to 16-bit samples.
    auto* luma = reinterpret_cast<uint16_t*>(c.frame->data[0] + static_cast<ptrdiff_t>(y) * c.frame->linesize[0]);
    auto* cb = reinterpret_cast<uint16_t*>(c.frame->data[1] + static_cast<ptrdiff_t>(y) * c.frame->linesize[1]);
    auto* cr = reinterpret_cast<uint16_t*>(c.frame->data[2] + static_cast<ptrdiff_t>(y) * c.frame->linesize[2]);
    for (uint32_t x = 0; x < width_; x += 2) {
      uint16_t y0, y1, b0, b1, r0, r1;
      toYCbCr(sceneColour(x, y, width_, height_, index), &y0, &b0, &r0);
      toYCbCr(sceneColour(x + 1, y, width_, height_, index), &y1, &b1, &r1);
      luma[x] = y0;
      luma[x + 1] = y1;
      // Averages the pair's chroma with halves rounded up: 500 and 501 give 1002 / 2 = 501.
      cb[x / 2] = static_cast<uint16_t>((b0 + b1 + 1) / 2);
      cr[x / 2] = static_cast<uint16_t>((r0 + r1 + 1) / 2);
    }
  }
  c.frame->pts = static_cast<int64_t>(index);
  st = avcodec_send_frame(c.context, c.frame);
  if (st < 0) throw std::runtime_error("ProRes encoding failed: " + avError(st));
  st = avcodec_receive_packet(c.context, c.packet);
  if (st < 0) throw std::runtime_error("ProRes encoder gave no packet: " + avError(st));
  // The bytes are copied out first, because unref releases the packet's data.
  std::vector<uint8_t> out(c.packet->data, c.packet->data + c.packet->size);
  av_packet_unref(c.packet);
  return out;
}

}  // namespace DalvTools

/*
 * Draws scene frames into one reused planar 4:2:2 AVFrame and returns each as a compressed
 * libavcodec packet. The constructor configures and opens the encoder; encode() then asks for the
 * next packet and, while the encoder wants input, has send() convert and submit another frame.
 * sent_ and received_ count the two ends separately, so frames submitted ahead during one call
 * give their packets to later calls.
 */
#include "VideoEncoder.h"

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

// Owns the libavcodec objects. The free functions accept null, and codec_ is already built when
// the VideoEncoder constructor body runs, so a throw at any point there still releases what was
// allocated.
struct VideoEncoder::Codec {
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

// BT.709 Y'CbCr, video range at 10 bits (8 bits: the same levels divided by 4).
void toYCbCr(const SceneColour& c, uint16_t* y, uint16_t* cb, uint16_t* cr) {
  // The divisors are 2 x (1 - 0.0722) and 2 x (1 - 0.2126), which bring Cb and Cr into -0.5..0.5.
  // The 75% red bar gives Y 204, Cb 435, Cr 848 after scaling.
  const float Y = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  const float Cb = (c.b - Y) / 1.8556f;
  const float Cr = (c.r - Y) / 1.5748f;
  *y = static_cast<uint16_t>(std::lround(64.0f + 876.0f * Y));
  *cb = static_cast<uint16_t>(std::lround(512.0f + 896.0f * Cb));
  *cr = static_cast<uint16_t>(std::lround(512.0f + 896.0f * Cr));
}

// linesize is a stride in bytes and may include padding, so the row offset is added to the byte
// pointer before the cast to T.
template <typename T>
T* row(AVFrame* f, int plane, uint32_t y) {
  return reinterpret_cast<T*>(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane]);
}

}  // namespace

VideoEncoder::VideoEncoder(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                           const VideoEncoderSettings& settings)
    : codec_(std::make_unique<Codec>()), width_(width), height_(height), tenBit_(settings.tenBit) {
  // The width must be even because each chroma sample covers two pixels and send() writes columns
  // x and x + 1 together.
  if (width == 0 || height == 0 || width > 8192 || height > 8192 || width % 2)
    throw std::runtime_error(std::string(settings.codec) + ": frame size " + std::to_string(width) + "x" +
                             std::to_string(height) + " is not supported (even width, at most 8192x8192)");
  const AVCodec* encoder = avcodec_find_encoder_by_name(settings.codec);
  if (!encoder) throw std::runtime_error(std::string("libavcodec has no ") + settings.codec + " encoder");
  Codec& c = *codec_;
  c.context = avcodec_alloc_context3(encoder);
  c.frame = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (!c.context || !c.frame || !c.packet) throw std::runtime_error("cannot allocate the video encoder");
  c.context->width = static_cast<int>(width);
  c.context->height = static_cast<int>(height);
  c.context->pix_fmt = settings.tenBit ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
  // One time base tick is one frame, which lets send() use the frame index as the pts.
  c.context->time_base = AVRational{static_cast<int>(rateDenominator), static_cast<int>(rateNumerator)};
  c.context->framerate = AVRational{static_cast<int>(rateNumerator), static_cast<int>(rateDenominator)};
  c.context->profile = settings.profile;
  c.context->thread_count = 1;
  // -99 is the settings' default and leaves the level libavcodec chose.
  if (settings.level != -99) c.context->level = settings.level;
  if (settings.gopSize > 0) {
    c.context->gop_size = settings.gopSize;
    // Without B pictures, packets leave in the order the frames went in, which the pts check in
    // encode() depends on.
    c.context->max_b_frames = 0;
  }
  if (settings.bitRate > 0) {
    // Average at 40% of the peak, buffer for 0.7 s of the peak.
    c.context->rc_max_rate = settings.bitRate;
    // A peak of 50,000,000 gives an average of 20,000,000 and a buffer of 35,000,000 bits; the cap
    // at 1 << 30 keeps the buffer size within int.
    c.context->bit_rate = settings.bitRate * 2 / 5;
    c.context->rc_buffer_size = static_cast<int>(std::min<int64_t>(settings.bitRate * 7 / 10, 1 << 30));
  }
  int st = 0;
  // prores_ks takes its profile from its own option; left at "auto" it picks HQ.
  if (std::string(settings.codec) == "prores_ks" &&
      (st = av_opt_set_int(c.context->priv_data, "profile", settings.profile, 0)) < 0)
    throw std::runtime_error("cannot set the ProRes profile: " + avError(st));
  st = avcodec_open2(c.context, encoder, nullptr);
  if (st < 0) throw std::runtime_error(std::string("cannot open the ") + settings.codec + " encoder: " + avError(st));
  // av_frame_get_buffer works out the plane sizes from these three fields, so they must be set
  // before it is called.
  c.frame->format = c.context->pix_fmt;
  c.frame->width = c.context->width;
  c.frame->height = c.context->height;
  st = av_frame_get_buffer(c.frame, 0);
  if (st < 0) throw std::runtime_error("cannot allocate a video frame: " + avError(st));
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::send(uint64_t index) {
  Codec& c = *codec_;
  // The encoder may still hold a reference to the previous frame's pixels. This call moves the
  // frame to a fresh buffer in that case, so drawing does not alter a picture still in use.
  int st = av_frame_make_writable(c.frame);
  if (st < 0) throw std::runtime_error("video frame not writable: " + avError(st));
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; x += 2) {
      uint16_t y0, y1, b0, b1, r0, r1;
      toYCbCr(sceneColour(x, y, width_, height_, index), &y0, &b0, &r0);
      toYCbCr(sceneColour(x + 1, y, width_, height_, index), &y1, &b1, &r1);
      // Each pixel pair shares the mean of its chroma, halves rounded up: 435 and 512 give 474.
      const uint16_t cb = static_cast<uint16_t>((b0 + b1 + 1) / 2), cr = static_cast<uint16_t>((r0 + r1 + 1) / 2);
      if (tenBit_) {
        row<uint16_t>(c.frame, 0, y)[x] = y0;
        row<uint16_t>(c.frame, 0, y)[x + 1] = y1;
        row<uint16_t>(c.frame, 1, y)[x / 2] = cb;
        row<uint16_t>(c.frame, 2, y)[x / 2] = cr;
      } else {
        // Adding 2 rounds to the nearest 8-bit level: 204 becomes 51 and 940 becomes 235.
        row<uint8_t>(c.frame, 0, y)[x] = static_cast<uint8_t>((y0 + 2) / 4);
        row<uint8_t>(c.frame, 0, y)[x + 1] = static_cast<uint8_t>((y1 + 2) / 4);
        row<uint8_t>(c.frame, 1, y)[x / 2] = static_cast<uint8_t>((cb + 2) / 4);
        row<uint8_t>(c.frame, 2, y)[x / 2] = static_cast<uint8_t>((cr + 2) / 4);
      }
    }
  }
  c.frame->pts = static_cast<int64_t>(index);
  st = avcodec_send_frame(c.context, c.frame);
  if (st < 0) throw std::runtime_error("video encoding failed at frame " + std::to_string(index) + ": " + avError(st));
}

std::vector<uint8_t> VideoEncoder::encode(uint64_t index) {
  Codec& c = *codec_;
  // received_ is the number of the next packet due, so repeating or skipping a frame is refused
  // before the encoder is touched.
  if (index != received_) throw std::logic_error("video frames must be encoded in order");
  // An encoder may hold frames back: later scene frames are sent until this frame's packet comes out.
  for (;;) {
    const int st = avcodec_receive_packet(c.context, c.packet);
    if (st == 0) break;
    // EAGAIN means the encoder needs more input; other errors end the call. The limit stops an
    // encoder that never answers: for frame 0 it throws once 17 frames have gone in without a
    // packet.
    if (st != AVERROR(EAGAIN) || sent_ > received_ + 16)
      throw std::runtime_error("video encoder gave no packet for frame " + std::to_string(index) + ": " + avError(st));
    send(sent_++);
  }
  if (c.packet->pts != static_cast<int64_t>(index)) throw std::runtime_error("video encoder reordered its frames");
  ++received_;
  std::vector<uint8_t> out(c.packet->data, c.packet->data + c.packet->size);
  // The bytes are copied out first, because unref releases the packet's data; the packet object
  // itself is used again for the next frame.
  av_packet_unref(c.packet);
  return out;
}

}  // namespace DalvTools

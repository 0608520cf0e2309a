/*
 * Writes a complete synthetic MXF clip, with drawn pictures, generated sound and optional camera
 * metadata, through the MXF library into a caller's sink. writeSyntheticClip() checks the options,
 * configures a builder from the chosen picture source, turns it into a file and then assembles and
 * writes one content package per frame. The library's own writes and the frame packages both pass
 * through writeCallback(), which records the end of the data and the first failure's text in a
 * shared context. Identifiers come from a seeded per-thread generator, so the seed must be set
 * before the library asks for the first one.
 */
#include "ClipSynth.h"

#include "CameraMetadata.h"
#include "DalvCrc32c/Crc32c.h"
#include "CoreFrameEncoder.h"
#include "CoreFrames.h"
#include "VideoEncoder.h"
#include "RawMosaic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "tarsel_vrx.h"
#include "ulvomxf/ulvomxf.h"

namespace DalvTools {

namespace {

// One table serves both directions, pictureFromName() and pictureName(), so a new kind needs a row
// here as well as a case in makePictureSource().
constexpr struct {
  SynthPicture picture;
  const char* name;
} kPictureNames[] = {{SynthPicture::ProRes, "prores"},
                     {SynthPicture::UlvoRaw, "ulvoraw"},
                     {SynthPicture::Vrx, "vrx"},
                     {SynthPicture::UlvoCore, "ulvocore"},
                     {SynthPicture::Mpeg, "mpeg"},
                     {SynthPicture::UlvoCoreVbe, "ulvocore-vbe"}};

// Identifiers from a seeded generator: the library's uuid callback has no user pointer.
thread_local uint64_t g_uuidState = 0;

// The splitmix64 generator: the state advances by a fixed odd step and the result is a mixed copy
// of it. The same seed gives the same identifiers in the same order, and the per-thread state
// keeps clips written on different threads from disturbing each other.
uint64_t nextRandom() {
  uint64_t z = (g_uuidState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Takes two 64-bit draws, low byte first, then forces the version 4 and variant bits: a byte 6 of
// 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF. Each call therefore advances the state by
// two steps.
void generateUuid(uint8_t uuid[16]) {
  for (int half = 0; half < 2; ++half) {
    const uint64_t r = nextRandom();
    for (int i = 0; i < 8; ++i) uuid[half * 8 + i] = static_cast<uint8_t>(r >> (8 * i));
  }
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
}

// The all-ones default stands for "no frame", which leaves frame 0 free to be named in the
// message.
std::runtime_error libraryError(const char* call, ulvomxf_status_t status, uint64_t frame = ~uint64_t{0}) {
  std::string text = std::string(call) + " failed: " + ulvomxf_strerror(status) + " (" + std::to_string(status) + ")";
  if (frame != ~uint64_t{0}) text += " at frame " + std::to_string(frame);
  return std::runtime_error(text);
}

// For calls where the library's status says enough. Where a sink write may be the cause, the
// writer looks at the context's error text as well.
void check(const char* call, ulvomxf_status_t status) {
  if (status != ULVOMXF_OK) throw libraryError(call, status);
}

// Pictures of one kind: the descriptor the builder is given and each frame's picture value.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The descriptor may point into the source afterwards, as RawPictures lends its processing
  // record, so the source must outlive the use of the descriptor.
  virtual void describe(ulvomxf_picture_essence_descriptor& d) const = 0;
  virtual std::vector<uint8_t> draw(uint64_t frame) = 0;
  // Upper bound of one picture for variable-size kinds (the writer's space estimate), 0 for constant size.
  virtual uint64_t maxPictureBytes() const = 0;
  // Picture bytes the builder is told for constant-size coded kinds (ULVOCORE CBE), else 0.
  virtual uint64_t constantPictureBytes() const { return 0; }
  // Index values of the picture drawn as number `slot` (temporal and key-frame offsets, flags).
  virtual void indexValues(uint64_t /*slot*/, ulvomxf_cp_structures_t& /*cp*/) const {}
};

void describeCommon(const SynthOptions& o, ulvomxf_picture_essence_descriptor& d) {
  d.sample_rate = {static_cast<int32_t>(o.rateNumerator), static_cast<int32_t>(o.rateDenominator)};
  d.frame_layout = 0;
  d.stored_width = d.sampled_width = d.display_width = o.width;
  d.stored_height = d.sampled_height = d.display_height = o.height;
  // Reduces the frame size to its smallest ratio: 1920x1080 has the common divisor 120 and gives
  // 16:9. checkOptions() has ruled out zero sizes, so g is at least 1.
  const uint32_t g = std::gcd(o.width, o.height);
  d.aspect_ratio = {static_cast<int32_t>(o.width / g), static_cast<int32_t>(o.height / g)};
}

// Picture codings by ProRes profile number (Proxy, LT, 422, HQ, 4444, 4444 XQ).
const ulvomxf_key_t* const kProResCodings[] = {
    &ulvomxf_key_prores_picture_coding_422_proxy, &ulvomxf_key_prores_picture_coding_422_lt,
    &ulvomxf_key_prores_picture_coding_422,       &ulvomxf_key_prores_picture_coding_422_hq,
    &ulvomxf_key_prores_picture_coding_4444,      &ulvomxf_key_prores_picture_coding_4444_xq};

class ProResPictures : public PictureSource {
 public:
  explicit ProResPictures(const SynthOptions& o)
      : options_(o), encoder_(o.width, o.height, o.rateNumerator, o.rateDenominator, VideoEncoderSettings{}) {}
  void describe(ulvomxf_picture_essence_descriptor& d) const override {
    describeCommon(options_, d);
    memcpy(d.descriptor_ul, ulvomxf_key_cdci_descriptor.ul, 16);
    memcpy(d.essence_container, ulvomxf_key_picture_essence_container_prores.ul, 16);
    // The profile indexes a table of six entries; checkOptions() keeps it within 0 to 5.
    memcpy(d.picture_essence_coding, kProResCodings[options_.proResProfile]->ul, 16);
    memcpy(d.transfer_characteristic, ulvomxf_key_itu_r_bt_709_transfer_characteristic.ul, 16);
    memcpy(d.color_primaries, ulvomxf_key_itu_r_bt_709_color_primaries.ul, 16);
    d.coding_equations.present = 1;
    memcpy(d.coding_equations.value, ulvomxf_key_itu_r_bt_709_coding_equations.ul, 16);
    d.component_depth = 10;
    d.horizontal_subsampling = fourFourFour() ? 1 : 2;
    d.vertical_subsampling = 1;
    d.descriptor_type = ULVOMXF_DESCRIPTOR_CODED;
  }
  std::vector<uint8_t> draw(uint64_t frame) override { return encoder_.encode(frame); }
  // Below 10-bit samples stored whole: 2.5 bytes a pixel for 4:2:2, 5 for 4:4:4:4.
  uint64_t maxPictureBytes() const override {
    // Multiplying before halving keeps the 2.5 bytes a pixel exact: 1920x1080 in 4:2:2 gives
    // 2073600 * 5 / 2 = 5184000 bytes.
    return uint64_t{options_.width} * options_.height * (fourFourFour() ? 10 : 5) / 2;
  }

 private:
  bool fourFourFour() const { return options_.proResProfile >= 4; }
  SynthOptions options_;
  VideoEncoder encoder_;
};

// MPEG-2 4:2:2 long GOP of I and P pictures (no reordering: temporal offsets are 0).
class MpegPictures : public PictureSource {
 public:
  // Shared by the encoder settings, the descriptor's max_gop and the index values. The three must
  // agree, or the index would point at pictures that are not key frames.
  static constexpr int kGop = 12;
  static constexpr int64_t kBitRate = 50000000;
  explicit MpegPictures(const SynthOptions& o) : options_(o), encoder_(o.width, o.height, o.rateNumerator, o.rateDenominator, settings()) {}
  // Static because it is called while the members are still being initialised; it must not depend
  // on the object's state.
  static VideoEncoderSettings settings() {
    VideoEncoderSettings s;
    s.codec = "mpeg2video";
    s.tenBit = false;
    s.profile = 0;  // 4:2:2
    s.level = 2;    // high
    s.gopSize = kGop;
    s.bitRate = kBitRate;
    return s;
  }
  void describe(ulvomxf_picture_essence_descriptor& d) const override {
    describeCommon(options_, d);
    memcpy(d.descriptor_ul, ulvomxf_key_mpeg_video_descriptor.ul, 16);
    memcpy(d.picture_essence_coding, ulvomxf_key_mpeg_2_422p_hl_long_gop.ul, 16);
    memcpy(d.transfer_characteristic, ulvomxf_key_itu_r_bt_709_transfer_characteristic.ul, 16);
    memcpy(d.color_primaries, ulvomxf_key_itu_r_bt_709_color_primaries.ul, 16);
    d.coding_equations.present = 1;
    memcpy(d.coding_equations.value, ulvomxf_key_itu_r_bt_709_coding_equations.ul, 16);
    d.component_depth = 8;
    d.horizontal_subsampling = 2;
    d.vertical_subsampling = 1;
    d.single_mpeg_sequence = {1, 1};
    d.constant_b_frames = {1, 1};
    d.coded_content_type = {1, 1};  // progressive
    d.low_delay = {1, 1};
    d.closed_gop = {1, 1};
    d.identical_gop = {1, 1};
    d.max_gop = {1, kGop};
    d.b_picture_count = {1, 0};
    d.bit_rate = {1, static_cast<uint32_t>(kBitRate)};
    d.profile_and_level = {1, 0x82};  // 4:2:2 profile, high level
    d.descriptor_type = ULVOMXF_DESCRIPTOR_CODED;
  }
  std::vector<uint8_t> draw(uint64_t frame) override { return encoder_.encode(frame); }
  uint64_t maxPictureBytes() const override {
    // Two bytes a pixel plus one second's worth of the bit rate: 1920x1080 gives 4147200 + 6250000
    // = 10397200 bytes.
    return uint64_t{options_.width} * options_.height * 2 + static_cast<uint64_t>(kBitRate) / 8;
  }
  // The key frame is found by stepping back within the group: slot 12 is a key picture with offset
  // 0, slot 14 has offset -2. The lowest value, -11, fits the signed byte. The slot counts drawn
  // pictures, not clip frames, so repeated pictures get the values they were coded with.
  void indexValues(uint64_t slot, ulvomxf_cp_structures_t& cp) const override {
    const auto inGop = static_cast<int>(slot % kGop);
    cp.temporal_offset = 0;
    cp.key_frame_offset = static_cast<int8_t>(-inGop);
    cp.flags = inGop == 0 ? 0xC0 : 0x22;  // I with sequence header and random access; P predicted forward
  }

 private:
  SynthOptions options_;
  VideoEncoder encoder_;
};

// RGGB mosaics at 12 bits, stored packed (uncompressed) or Vrx-encoded. ULVOCORE pictures are frames
// of the image SDK's own core coding of the same scene (Tonra4 log), deflated for variable size.
class RawPictures : public PictureSource {
 public:
  enum Kind { Packed, Vrx, Core, CoreVbe };
  RawPictures(const SynthOptions& o, Kind kind) : options_(o), kind_(kind) {
    // Flip and flop are marked present with the value 0, which states "not mirrored" instead of
    // leaving the fields out.
    processing_.flip = {1, 0};
    processing_.flop = {1, 0};
    processing_.cfa_layout.present = 1;
    ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(0x52474742, processing_.cfa_layout.value);
  }
  void describe(ulvomxf_picture_essence_descriptor& d) const override {
    describeCommon(options_, d);
    memcpy(d.descriptor_ul, ulvomxf_key_ulvoraw_picture_essence_descriptor.ul, 16);
    const ulvomxf_key_t& coding = kind_ == Vrx       ? ulvomxf_key_ulvoraw_essence_12_bit_reverse_high_density_coding
                                  : kind_ == Core    ? ulvomxf_key_ulvocore_cbe_standard_profile
                                  : kind_ == CoreVbe ? ulvomxf_key_ulvocore_vbe_standard_profile
                                                     : ulvomxf_key_ulvoraw_picture_essence_coding;
    memcpy(d.picture_essence_coding, coding.ul, 16);
    d.component_depth = 12;
    const bool core = kind_ == Core || kind_ == CoreVbe;
    d.descriptor_type = core ? ULVOMXF_DESCRIPTOR_ULVOCORE : ULVOMXF_DESCRIPTOR_ULVORAW;
    // The record's key depends on the kind, so it is written here and not in the constructor;
    // processing_ is mutable because describe() is const.
    memcpy(processing_.key,
           core ? ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor.ul
                : ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor.ul,
           16);
    // CameraMetadata::describe() finds this pointer set and adds its values to the same record, so
    // they land in processing_.
    d.image_essence_processing_subdescriptor = &processing_;
  }
  // Core kinds return early with a finished coded frame. The others start from a packed 12-bit
  // mosaic, which is the stored picture itself or the input of the Vrx encoder. The chart is drawn
  // as frame 0 throughout unless chartRoll passes the real frame number.
  std::vector<uint8_t> draw(uint64_t frame) override {
    if (kind_ == Core || kind_ == CoreVbe) return coreFrame(options_, frame, kind_ == CoreVbe);
    std::vector<uint8_t> packed = pack12Reverse(options_.chart ? makeChartMosaic12(options_.width, options_.height,
                                                                                  options_.chartRoll ? frame : 0)
                                                               : makeMosaic12(options_.width, options_.height, frame));
    if (kind_ == Vrx) return encodeVrx(packed, options_.width, options_.height);
    return packed;
  }
  // Nonzero for the two variable-size kinds only. Packed and Core return 0, which makes the writer
  // leave out the variable-rate setup.
  uint64_t maxPictureBytes() const override {
    if (kind_ == CoreVbe) return SdkKit::coreFrameBytesBound(options_.width, options_.height, true);
    return kind_ == Vrx ? tarsel_vrx_encode_sizeof_output_buffer(TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE, options_.width,
                                                                options_.height)
                        : 0;
  }
  uint64_t constantPictureBytes() const override { return kind_ == Core ? coreBytes() : 0; }

 private:
  uint64_t coreBytes() const { return SdkKit::coreFrameBytesBound(options_.width, options_.height, false); }
  SynthOptions options_;
  Kind kind_;
  mutable ulvomxf_image_essence_processing_subdescriptor_t processing_{};
};

// Each source keeps its own copy of the options, so the result does not depend on the lifetime of
// o. A value outside the known kinds ends in the exception below the switch.
std::unique_ptr<PictureSource> makePictureSource(const SynthOptions& o) {
  switch (o.picture) {
    case SynthPicture::ProRes:
      return std::make_unique<ProResPictures>(o);
    case SynthPicture::UlvoRaw:
      return std::make_unique<RawPictures>(o, RawPictures::Packed);
    case SynthPicture::Vrx:
      return std::make_unique<RawPictures>(o, RawPictures::Vrx);
    case SynthPicture::UlvoCore:
      return std::make_unique<RawPictures>(o, RawPictures::Core);
    case SynthPicture::UlvoCoreVbe:
      return std::make_unique<RawPictures>(o, RawPictures::CoreVbe);
    case SynthPicture::Mpeg:
      return std::make_unique<MpegPictures>(o);
    default:
      break;
  }
  throw std::invalid_argument(std::string("picture kind ") + pictureName(o.picture) + " is not written yet");
}

// Frames cycle through the first `distinctPictures` pictures, drawn once.
class PictureCache {
 public:
  // Chooses between three ways of supplying pictures: the caller's list when given is set, a
  // repeating set of distinct pictures, or a new picture for each frame when distinct is 0. The
  // source and the given list are held by reference and must outlive the cache.
  PictureCache(PictureSource& source, uint32_t distinct, const SynthPictures* given)
      : source_(source), distinct_(distinct), given_(given) {}
  // The number under which a frame's picture was drawn: with five given pictures, frame 12 uses
  // slot 2. The writer takes index values by this number.
  uint64_t slot(uint64_t frame) const {
    return given_ ? frame % given_->size() : distinct_ ? frame % distinct_ : frame;
  }
  // The returned reference holds only until the next call, which may overwrite current_ or move
  // the cached pictures as the vector grows.
  const std::vector<uint8_t>& picture(uint64_t frame) {
    if (given_) return (*given_)[frame % given_->size()];
    if (distinct_ == 0) {
      current_ = source_.draw(frame);
      return current_;
    }
    const uint64_t slot = frame % distinct_;
    // Relies on frames being asked for in order from 0, so that a new slot is always the next
    // element. With three distinct pictures, frames 0 to 2 append and frame 3 returns to slot 0.
    if (slot >= cache_.size()) cache_.push_back(source_.draw(slot));
    return cache_[slot];
  }

 private:
  PictureSource& source_;
  uint32_t distinct_;
  std::vector<uint8_t> current_;
  const SynthPictures* given_;
  SynthPictures cache_;
};

// Shared between the library's callback and the writer. The callback can return only -1 on
// failure, so the reason travels in error; end is the highest byte position written so far.
struct WriteContext {
  ClipSink* sink = nullptr;
  ulvomxf_file_t* file = nullptr;
  uint64_t end = 0;
  std::string error;
};

// Serves the library's writes and is also called directly for frame packages, then without a
// completion. Exceptions from the sink are caught here and turned into text plus -1, since they
// must not pass through the library's frames.
int64_t writeCallback(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
  auto* ctx = static_cast<WriteContext*>(user);
  // A sink takes absolute offsets only, so negative positions and those relative to the end are
  // refused.
  if (position->offset < 0 || position->from_end) {
    ctx->error = "write at an invalid position";
    return -1;
  }
  try {
    ctx->sink->write(static_cast<uint64_t>(position->offset), buffer->data + offset, static_cast<size_t>(length));
  } catch (const std::exception& e) {
    ctx->error = e.what();
    return -1;
  }
  // Taking the maximum keeps the size right when an earlier part of the file is written again.
  ctx->end = std::max(ctx->end, static_cast<uint64_t>(position->offset) + length);
  // The sink has finished by now, so completion is reported at once. This needs ctx->file, which
  // the writer sets before the first call that can write.
  if (completion) ulvomxf_notify_write_done(ctx->file, completion);
  return static_cast<int64_t>(length);
}

// Current UTC time in eight bytes: the year high byte first, then month, day, hour, minute, second
// and a zero. The year 2024 is stored as 07 E8.
std::array<uint8_t, 8> nowTimestamp() {
  const std::time_t t = std::time(nullptr);
  std::tm u{};
  gmtime_r(&t, &u);
  const int year = u.tm_year + 1900;
  return {static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(year), static_cast<uint8_t>(u.tm_mon + 1),
          static_cast<uint8_t>(u.tm_mday), static_cast<uint8_t>(u.tm_hour), static_cast<uint8_t>(u.tm_min),
          static_cast<uint8_t>(u.tm_sec), 0};
}

struct BuilderDeleter {
  void operator()(ulvomxf_builder_t* b) const { ulvomxf_builder_destroy(b); }
};
struct FileDeleter {
  void operator()(ulvomxf_file_t* f) const { ulvomxf_close(f); }
};

}  // namespace

// On an unknown name *picture is left untouched and the result is false.
bool pictureFromName(const std::string& name, SynthPicture* picture) {
  for (const auto& p : kPictureNames)
    if (name == p.name) {
      *picture = p.picture;
      return true;
    }
  return false;
}

const char* pictureName(SynthPicture picture) {
  for (const auto& p : kPictureNames)
    if (p.picture == picture) return p.name;
  return "unknown";
}

// Throws at the first rule broken. The writer and drawPictures() call it before anything else, and
// later code depends on it: nonzero sizes and rates prevent divisions by zero, and the profile
// limit guards a table index.
void checkOptions(const SynthOptions& o) {
  if (!o.frameLines.empty() && !o.cameraMetadata) throw std::invalid_argument("frame lines need --camera-metadata");
  if (o.frameLines.size() > 3) throw std::invalid_argument("at most three frame lines");
  if (o.width == 0 || o.height == 0 || o.width > 8192 || o.height > 8192)
    throw std::invalid_argument("frame size must be 1x1 to 8192x8192");
  if ((o.picture == SynthPicture::ProRes || o.picture == SynthPicture::Mpeg) && o.width % 2)
    throw std::invalid_argument("ProRes and MPEG frames need an even width");
  if (o.picture == SynthPicture::Mpeg && (o.width > 1920 || o.height > 1088))
    throw std::invalid_argument("MPEG-2 high level frames are at most 1920x1088");
  // The 2x2 colour pattern of the mosaic needs whole cells in both directions.
  if ((o.picture == SynthPicture::UlvoRaw || o.picture == SynthPicture::Vrx || o.picture == SynthPicture::UlvoCore ||
       o.picture == SynthPicture::UlvoCoreVbe) &&
      (o.width % 2 || o.height % 2))
    throw std::invalid_argument("raw frames need an even width and height");
  if (o.rateNumerator == 0 || o.rateDenominator == 0 || o.rateNumerator > 1000000 || o.rateDenominator > 1000000 ||
      o.rateNumerator / o.rateDenominator > 240)
    throw std::invalid_argument("edit rate must be positive and at most 240 frames per second");
  if (o.proResProfile > 5) throw std::invalid_argument("ProRes profile must be 0 to 5");
  if (o.layout < 1 || o.layout > 5) throw std::invalid_argument("layout must be 1 to 5");
  if (o.partitionSeconds == 0 || o.partitionSeconds > 3600) throw std::invalid_argument("partition duration must be 1 to 3600 seconds");
  if (o.audioStreams > 8) throw std::invalid_argument("at most 8 sound streams");
  if (o.channelLabels.size() > o.audioStreams) throw std::invalid_argument("more channel labels than sound streams");
  for (const SynthOptions::ChannelLabel& l : o.channelLabels)
    if (l.symbol.empty() || l.symbol.size() > 120 || l.name.size() > 120)
      throw std::invalid_argument("a channel label needs a symbol, and symbol and name at most 120 characters");
  // Written as a negated condition so that a NaN, which fails every comparison, is refused too.
  // 24000 Hz is half the 48 kHz sample rate.
  if (!(o.toneHz > 0.0 && o.toneHz < 24000.0)) throw std::invalid_argument("tone frequency must be above 0 and below 24000 Hz");
  if (o.frames > 10000000) throw std::invalid_argument("at most 10000000 frames");
  if (o.chart && o.picture != SynthPicture::UlvoCore && o.picture != SynthPicture::UlvoCoreVbe &&
      o.picture != SynthPicture::UlvoRaw)
    throw std::invalid_argument("the exposure chart is written into ULVOCORE and ULVORAW clips only");
  if (o.chartRoll && (!o.chart || o.picture != SynthPicture::UlvoRaw))
    throw std::invalid_argument("the rolled chart is written into ULVORAW chart clips only");
  if (o.cameraMetadata && o.picture == SynthPicture::Mpeg)
    throw std::invalid_argument("camera metadata is not written into MPEG clips");
}

// Stream i carries the tone times i + 1, so with 1000 Hz the third stream sounds at 3000 Hz and
// streams can be told apart. firstSample counts from the start of the clip, which keeps the wave
// continuous over frame borders. out must hold 3 * count bytes.
void toneSamples(const SynthOptions& o, uint32_t stream, uint64_t firstSample, uint32_t count, uint8_t* out) {
  const double hz = o.toneHz * (stream + 1);
  constexpr double kAmplitude = 0.1 * 8388607.0;  // -20 dBFS
  for (uint32_t i = 0; i < count; ++i) {
    // The phase is taken modulo one period of whole samples' worth so long clips keep their precision.
    const double t = std::fmod(static_cast<double>(firstSample + i) * hz, 48000.0) / 48000.0;
    // The peak is about 838861, well inside 24 bits. The three low bytes of the two's complement
    // value are stored low byte first, so -1 becomes FF FF FF.
    const auto v = static_cast<int32_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * t)));
    out[3 * i] = static_cast<uint8_t>(v);
    out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
  }
}

// Sounds the tone only on frames that are multiples of flashPeriod and writes zeros otherwise. The
// phase restarts at 0 in each frame, so the burst starts with the frame's first sample and does
// not depend on the position in the clip. With a period of 0 all is silent.
void burstSamples(const SynthOptions& o, uint64_t frame, uint32_t count, uint8_t* out) {
  const bool flash = o.flashPeriod != 0 && frame % o.flashPeriod == 0;
  constexpr double kAmplitude = 0.5 * 8388607.0;  // -6 dBFS
  for (uint32_t i = 0; i < count; ++i) {
    const double t = std::fmod(static_cast<double>(i) * o.toneHz, 48000.0) / 48000.0;
    const auto v = flash ? static_cast<int32_t>(std::lround(kAmplitude * std::sin(2.0 * M_PI * t))) : 0;
    out[3 * i] = static_cast<uint8_t>(v);
    out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
  }
}

void MemorySink::write(uint64_t offset, const uint8_t* data, size_t length) {
  // The limit is checked by subtraction, before offset + length is formed, so that sum cannot
  // wrap. Writing past the end grows the buffer and fills any gap with zeros; writing inside it
  // replaces bytes without shrinking it.
  if (offset > bytes.max_size() - length) throw std::runtime_error("memory sink: offset too large");
  if (bytes.size() < offset + length) bytes.resize(offset + length);
  memcpy(bytes.data() + offset, data, length);
}

FileSink::FileSink(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot create " + path + ": " + strerror(errno));
}

// Closes what close() has not, but drops any error; callers that need to know the data arrived
// must call close().
FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

// Repeats until all bytes are out, since pwrite may take only part of them or be interrupted by a
// signal. A return of 0 sets no errno, so it is reported as a full disk. Offsets are explicit, so
// writes may come in any order.
void FileSink::write(uint64_t offset, const uint8_t* data, size_t length) {
  while (length) {
    const ssize_t n = ::pwrite(fd_, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + path_ + ": " + strerror(n < 0 ? errno : ENOSPC));
    data += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void FileSink::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the call, so the destructor does not close the descriptor a second time when
  // this throws. A second close() does nothing.
  fd_ = -1;
  if (::close(fd) != 0) throw std::runtime_error("cannot close " + path_ + ": " + strerror(errno));
}

// Draws pictures 0 to count - 1 from a fresh source. The list can be passed to
// writeSyntheticClip() as given, so several clips can share pictures drawn once.
SynthPictures drawPictures(const SynthOptions& o, uint32_t count) {
  checkOptions(o);
  setFlashPeriod(o.flashPeriod);
  std::unique_ptr<PictureSource> source = makePictureSource(o);
  SynthPictures out;
  for (uint32_t n = 0; n < count; ++n) out.push_back(source->draw(n));
  return out;
}

// The order matters: the builder gets all descriptors before the file is created, the clip is
// started before frames are added, and finalising comes last. Failures leave as exceptions, and
// whatever the sink has received by then stays there. Without o.finalise the clip ends after its
// last frame.
SynthResult writeSyntheticClip(const SynthOptions& o, ClipSink& sink, const FrameObserver& observe,
                               const SynthPictures* given) {
  checkOptions(o);
  // An empty list would make the picture cache take a remainder by zero.
  if (given && given->empty()) throw std::invalid_argument("no pictures given");
  setFlashPeriod(o.flashPeriod);
  std::unique_ptr<PictureSource> source = makePictureSource(o);
  // With a flash period the pictures repeat with it, so one period's worth is drawn and
  // distinctPictures is not used.
  PictureCache pictures(*source, o.flashPeriod ? o.flashPeriod : o.distinctPictures, given);
  g_uuidState = o.seed;

  WriteContext ctx;
  ctx.sink = &sink;
  std::unique_ptr<ulvomxf_builder_t, BuilderDeleter> builder(ulvomxf_builder_create());
  if (!builder) throw std::runtime_error("ulvomxf_builder_create failed");
  ulvomxf_builder_t* b = builder.get();
  ulvomxf_callbacks_t cb{};
  cb.write = &writeCallback;
  cb.generate_uuid = &generateUuid;
  cb.user = &ctx;
  cb.min_io = 1;
  check("ulvomxfb_callbacks", ulvomxfb_callbacks(b, &cb));
  const ulvomxf_alignments_t al{512, 4096, o.picture == SynthPicture::ProRes ? 0x14u : 0x04u, 0, 1, 1};
  check("ulvomxfb_constraints_alignments_set", ulvomxfb_constraints_alignments_set(b, &al));
  check("ulvomxfb_file_layout", ulvomxfb_file_layout(b, o.layout));
  check("ulvomxfb_set_partition_duration", ulvomxfb_set_partition_duration(b, o.partitionSeconds));
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
  ulvomxf_cstr_ascii_to_utf16("mxfsynth", &id.product_name);
  ulvomxf_cstr_ascii_to_utf16("1.0.0", &id.version_string);
  check("ulvomxfb_identification_set_set", ulvomxfb_identification_set_set(b, &id));
  // MPEG-2 422P HL long GOP files are XDCAM files: metadata variants 2.
  // Camera metadata needs the sub-descriptor and data-item variants (3).
  const uint32_t variant = o.picture == SynthPicture::Mpeg ? 2 : o.cameraMetadata ? 3 : 1;
  check("ulvomxfb_metadata_variants_set",
        ulvomxfb_metadata_variants_set(b, variant, variant == 2 ? 2 : variant == 3 ? 3 : 0));
  ulvomxf_picture_essence_descriptor picture{};
  source->describe(picture);
  // Declared outside the block because the picture descriptor points into this object and is
  // handed to the builder only after the block.
  std::unique_ptr<CameraMetadata> camera;
  if (o.cameraMetadata) {
    camera = std::make_unique<CameraMetadata>();
    // Must follow the source's describe(): it reads the descriptor type and sizes and keeps a
    // processing record already attached.
    camera->describe(picture);
    std::vector<ulvomxf_frameline_t> lines;
    for (const SynthOptions::FrameLine& line : o.frameLines) {
      ulvomxf_frameline_t& out = lines.emplace_back();
      // The new element is already counted, so the first line gets usage 1 and the others 2.
      out.usage = lines.size() == 1 ? 1 : 2;
      // A name as long as the field is refused too, because one byte must stay zero as the
      // terminator.
      if (line.name.size() >= sizeof out.name) throw std::invalid_argument("frame line name too long: " + line.name);
      std::memcpy(out.name, line.name.data(), line.name.size());
      out.left = line.left;
      out.top = line.top;
      out.width = line.width;
      out.height = line.height;
    }
    camera->addFrameLines(lines);
    check("ulvomxfb_descriptive_metadata_set", ulvomxfb_descriptive_metadata_set(b, &camera->descriptive()));
    ulvomxf_data_essence_descriptor_t data{};
    memset(data.subdescriptor.linked_data_stream_id, 0x5D, 16);
    memcpy(data.subdescriptor.key, ulvomxf_key_data_stream_subdescriptor.ul, 16);
    ulvomxf_cstr_ascii_to_utf16(ULVOMXF_SCHEMA_BASE "/schema/rdd55", &data.subdescriptor.data_stream_scheme_uri);
    check("ulvomxfb_data_essence_descriptor_set", ulvomxfb_data_essence_descriptor_set(b, 0, &data));
    check("ulvomxfb_ptp_timestamp_set_flag", ulvomxfb_ptp_timestamp_set_flag(b, 1));
  }
  check("ulvomxfb_picture_essence_descriptor_set", ulvomxfb_picture_essence_descriptor_set(b, &picture));
  if (o.dropFrame) {
    ulvomxf_timecode_descriptor_t timecode{};
    timecode.edit_rate = {o.rateNumerator, o.rateDenominator};
    // Rounds the rate up to whole frames: 30000/1001 gives 31000 / 1001 = 30.
    timecode.rounded_timecode_base =
        static_cast<uint16_t>((o.rateNumerator + o.rateDenominator - 1) / o.rateDenominator);
    timecode.drop_frame = 1;
    check("ulvomxfb_timecode_descriptor_set", ulvomxfb_timecode_descriptor_set(b, &timecode));
  }
  if (const uint64_t most = source->maxPictureBytes()) {
    // The upper bound of a picture in bits per second, with 1 added to make up for the truncating
    // division. A zero bound skips this step.
    const uint64_t bitRate = most * 8 * o.rateNumerator / o.rateDenominator + 1;
    check("ulvomxfb_vbe_data_set", ulvomxfb_vbe_data_set(b, bitRate, 0));
  }
  if (const uint64_t size = source->constantPictureBytes())
    check("ulvomxfb_cbe_image_size_set", ulvomxfb_cbe_image_size_set(b, size));
  check("ulvomxfb_number_of_audio_streams_set", ulvomxfb_number_of_audio_streams_set(b, o.audioStreams, o.audioStreams));
  ulvomxf_sound_essence_descriptor_t sound{};
  // Each stream is one 24-bit channel at 48 kHz: 3 bytes a sample and 48000 * 3 = 144000 bytes a
  // second.
  sound.sample_rate = {48000, 1};
  sound.quantization_bits = 24;
  sound.block_align = 3;
  sound.average_bytes_per_second = 144000;
  sound.locked = 1;
  for (uint32_t i = 0; i < o.audioStreams; ++i)
    check("ulvomxfb_aes3_sound_essence_descriptor_set", ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &sound));
  // Label i belongs to stream i, with channel numbers starting at 1. Fewer labels than streams are
  // allowed; the remaining streams go unlabelled.
  for (uint32_t i = 0; i < o.channelLabels.size() && i < o.audioStreams; ++i) {
    ulvomxf_sound_channel_label_t label{};
    ulvomxf_cstr_ascii_to_utf16(o.channelLabels[i].symbol.c_str(), &label.tag_symbol);
    ulvomxf_cstr_ascii_to_utf16(o.channelLabels[i].name.c_str(), &label.tag_name);
    label.channel_id = i + 1;
    check("ulvomxfb_sound_channel_label_set", ulvomxfb_sound_channel_label_set(b, i, &label));
  }
  check("ulvomxfb_essence_configuration_done_trigger", ulvomxfb_essence_configuration_done_trigger(b));

  // The first half of the 32 bytes is the library's header and the second a generated UUID, so the
  // seed also determines the material number.
  uint8_t umid[32];
  ulvomxf_fill_umid_smpte_header(umid);
  generateUuid(umid + 16);
  ulvomxf_status_t st = ULVOMXF_OK;
  std::unique_ptr<ulvomxf_file_t, FileDeleter> handle(ulvomxf_file_create(b, umid, &st));
  if (!handle) throw libraryError("ulvomxf_file_create", st);
  builder.reset();
  ulvomxf_file_t* f = handle.get();
  // Set before the clip is started, because that call may already write and the callback passes
  // this handle on when it reports completion.
  ctx.file = f;
  // A timestamp of zeros only means "use the current time". A clip that must come out the same on
  // each run needs a fixed timestamp as well as a fixed seed.
  const std::array<uint8_t, 8> when = std::any_of(o.timestamp.begin(), o.timestamp.end(), [](uint8_t v) { return v; })
                                          ? o.timestamp
                                          : nowTimestamp();
  check("ulvomxf_creation_time", ulvomxf_creation_time(f, when.data()));
  check("ulvomxf_modification_time", ulvomxf_modification_time(f, when.data()));
  // Time code counts whole frames at the rounded-up nominal rate.
  const uint64_t base = (uint64_t{o.rateNumerator} + o.rateDenominator - 1) / o.rateDenominator;
  // The all-ones default starts at one hour: at 24000/1001 the base is 24 and the start 24 * 3600
  // = 86400 frames.
  st = ulvomxf_start_clip(f, o.startTimecode == ~uint64_t{0} ? base * 3600 : o.startTimecode);
  // If the sink failed, its own message is thrown, since the library's status cannot say why a
  // write was refused.
  if (st) throw ctx.error.empty() ? libraryError("ulvomxf_start_clip", st) : std::runtime_error(ctx.error);
  ulvomxf_cp_sizes_t z{};
  check("ulvomxf_cp_sizes", ulvomxf_cp_sizes(f, &z));

  // Sound does not always divide evenly into frames: at 30000/1001 a frame lasts 1601.6 samples on
  // average. The sequence tells how many whole samples each frame number gets.
  ulvomxf_audio_sample_sequence_t sequence{};
  if (o.audioStreams)
    check("ulvomxf_setup_audio_sample_sequence",
          ulvomxf_setup_audio_sample_sequence(&sequence, 48000, 1, o.rateNumerator, o.rateDenominator));
  std::vector<uint8_t> buffer;
  uint64_t sampleNumber = 0;
  SynthResult result;
  for (uint64_t n = 0; n < o.frames; ++n) {
    const std::vector<uint8_t>& p = pictures.picture(n);
    // Room for the system item, the picture with its key, alignment and the sound area.
    const uint64_t need = uint64_t{z.header_len} + z.video_hdr + p.size() + z.audio_total + 3 * uint64_t{al.alignment_size};
    // The package size is handed over in a 32-bit field, so a larger one must be refused before
    // the casts below.
    if (need > 0xFFFFFFFFu) throw std::runtime_error("content package of frame " + std::to_string(n) + " is too large");
    // The buffer is reused and only ever grows, so after the largest picture no further allocation
    // is needed.
    if (buffer.size() < need) buffer.assign(need, 0);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    source->indexValues(pictures.slot(n), cp);
    if (camera) {
      ulvomxf_dynamic_metadata_t record = CameraMetadata::frame(n);
      // As a camera records it: the CRC-32C of the stored picture, for Vrx as the secondary checksum.
      const uint32_t crc = DalvCrc32c::crc32cExtend(0, p.data(), p.size());
      if (o.picture == SynthPicture::UlvoRaw) record.image_checksum = {1, crc};
      if (o.picture == SynthPicture::Vrx) record.secondary_image_checksum = {1, crc};
      check("ulvomxf_put_frame_metadata", ulvomxf_put_frame_metadata(f, &record));
      check("ulvomxf_put_ptp_timestamp",
            ulvomxf_put_ptp_timestamp(f, CameraMetadata::ptpSeconds(n), CameraMetadata::ptpNanoseconds(n)));
    }
    const uint32_t samples = o.audioStreams ? ulvomxf_audio_samples_of_frame(&sequence, n) : 0;
    // Lays out the package in the buffer; only afterwards do cp.video.data and cp.audio.data tell
    // where picture and sound belong.
    st = ulvomxf_add_cp_structures(f, &cp, samples);
    if (st) throw libraryError("ulvomxf_add_cp_structures", st, n);
    memcpy(cp.video.data + z.video_hdr, p.data(), p.size());
    SynthFrame frame;
    frame.index = n;
    // Points into the shared buffer, which the next frame overwrites, so an observer must copy
    // whatever it wants to keep.
    frame.picture = cp.video.data + z.video_hdr;
    frame.pictureBytes = cp.video_bytes;
    for (uint32_t i = 0; i < o.audioStreams; ++i) {
      // Sound items lie at a fixed distance from each other, and the samples start after each
      // item's header.
      uint8_t* at = cp.audio.data + uint64_t{i} * z.audio_item_size + z.audio_hdr;
      if (o.flashPeriod)
        burstSamples(o, n, samples, at);
      else
        toneSamples(o, i, sampleNumber, samples, at);
      frame.sound.emplace_back(at, samples * 3);
    }
    ulvomxf_file_position_t position{};
    // Assigns the package its place in the file. The library may write data of its own here, so
    // the sink's error text is checked as well as the status.
    st = ulvomxf_add_frame(f, &cp, &position);
    if (st) throw libraryError("ulvomxf_add_frame", st, n);
    if (!ctx.error.empty()) throw std::runtime_error(ctx.error);
    frame.cpOffset = static_cast<uint64_t>(position.offset);
    frame.cpLength = cp.cp_length;
    // The package is written by this call and not by the library. Using the callback keeps the end
    // position and error handling the same for both; the return value is not needed because a
    // failure leaves its text in ctx.error.
    writeCallback(&cp.cp, 0, &position, cp.cp_length, &ctx, nullptr);
    if (!ctx.error.empty()) throw std::runtime_error(ctx.error);
    if (observe) observe(frame);
    // Advances by the samples actually written, so the tones continue without a jump even when
    // frames differ in length.
    sampleNumber += samples;
    ++result.frames;
  }
  if (o.finalise) {
    uint64_t total = 0;
    st = ulvomxf_finalize_clip(f, &total);
    if (st) throw libraryError("ulvomxf_finalize_clip", st);
  }
  if (!ctx.error.empty()) throw std::runtime_error(ctx.error);
  // The size is the highest position the sink received, so it holds for clips that were not
  // finalised too.
  result.bytes = ctx.end;
  return result;
}

}  // namespace DalvTools

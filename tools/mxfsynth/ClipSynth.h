#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Synthetic MXF clips written through the MXF library's writer: pictures of a moving test scene,
// optional sine tones as 24-bit 48 kHz AES3 sound, and a recording that may stop before its footer.
// The MXF library must have been initialised (ulvomxf_init) by the caller.
namespace DalvTools {

// UlvoCore is constant size (CBE), UlvoCoreVbe variable size.
enum class SynthPicture { ProRes, UlvoRaw, Vrx, UlvoCore, Mpeg, UlvoCoreVbe };

// "prores", "ulvoraw", "vrx", "ulvocore", "mpeg", "ulvocore-vbe".
bool pictureFromName(const std::string& name, SynthPicture* picture);
const char* pictureName(SynthPicture picture);

struct SynthOptions {
  SynthPicture picture = SynthPicture::ProRes;
  uint32_t width = 256;
  uint32_t height = 144;
  uint32_t frames = 25;
  uint32_t rateNumerator = 25;
  uint32_t rateDenominator = 1;
  uint32_t layout = 3;            // ULVOMXF_LAYOUT_*
  uint32_t partitionSeconds = 10; // essence per body partition
  uint32_t audioStreams = 0;      // 0..8 mono streams
  double toneHz = 1000.0;         // stream i plays (i + 1) * toneHz
  bool finalise = true;           // false: the recording stops before the footer (a cut recording)
  uint64_t startTimecode = ~uint64_t{0}; // frame count; the default is 01:00:00:00
  bool dropFrame = false;                // the timecode component counts drop frame
  uint32_t distinctPictures = 0;  // 0: every frame drawn; n: frames cycle through the first n pictures
  uint32_t proResProfile = 2;     // ProRes kind of the descriptor: 0..5 Proxy, LT, 422, HQ, 4444, 4444 XQ
  uint64_t seed = 1;              // identifiers are drawn from it, so equal seeds give equal files
  std::array<uint8_t, 8> timestamp{}; // creation/modification time; all zero: now (UTC)
  bool cameraMetadata = false;    // clip, texture and descriptive metadata and per-frame values (CameraMetadata.h)
  // Sync-test pattern (0: off): every `flashPeriod`-th frame from 0 is white and carries a burst of the tone
  // on every stream over exactly its samples; the others are black and silent.
  uint32_t flashPeriod = 0;
  // Frame lines written with the camera metadata (at most three), in image pixels.
  struct FrameLine {
    std::string name;
    int16_t left = 0;
    int16_t top = 0;
    int16_t width = 0;
    int16_t height = 0;
  };
  std::vector<FrameLine> frameLines;
  // ULVOCORE and ULVORAW: every frame is the exposure chart (ExposureChart.h, RawMosaic.h) instead of the scene.
  bool chart = false;
  // With chart, ULVORAW only: frame k's chart rolled by k patches (column c shows patch (c + k) mod 14), so each
  // frame of fourteen tells which it is.
  bool chartRoll = false;
  // Channel labels of the sound streams in order (symbol such as "chL", and a name, which may be empty):
  // each stream's audio channel label sub-descriptor.
  struct ChannelLabel {
    std::string symbol;
    std::string name;
  };
  std::vector<ChannelLabel> channelLabels;
};

// Throws std::invalid_argument naming the first unusable option.
void checkOptions(const SynthOptions& options);

// Where the written bytes go, at absolute file offsets.
class ClipSink {
 public:
  virtual ~ClipSink() = default;
  virtual void write(uint64_t offset, const uint8_t* data, size_t length) = 0;
};

class MemorySink : public ClipSink {
 public:
  std::vector<uint8_t> bytes;
  void write(uint64_t offset, const uint8_t* data, size_t length) override;
};

// Creates (or truncates) the file; throws std::runtime_error naming the path on failure.
class FileSink : public ClipSink {
 public:
  explicit FileSink(const std::string& path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(uint64_t offset, const uint8_t* data, size_t length) override;
  // Flushes and closes; throws when the close reports an error.
  void close();

 private:
  std::string path_;
  int fd_ = -1;
};

// One content package as it was handed to the writer.
struct SynthFrame {
  uint64_t index = 0;
  uint64_t cpOffset = 0;
  uint32_t cpLength = 0;
  const uint8_t* picture = nullptr;
  uint32_t pictureBytes = 0;
  std::vector<std::pair<const uint8_t*, uint32_t>> sound; // per stream: samples x 3 bytes
};
using FrameObserver = std::function<void(const SynthFrame&)>;

struct SynthResult {
  uint64_t frames = 0;
  uint64_t bytes = 0; // file length (the end of the last write for a cut recording)
};

using SynthPictures = std::vector<std::vector<uint8_t>>;

// The first `count` pictures of the scene, drawn once for several clips of the same options.
SynthPictures drawPictures(const SynthOptions& options, uint32_t count);

// Writes the clip; throws std::invalid_argument for bad options, std::runtime_error naming the failing
// library call and its status otherwise. With `pictures` (non-empty, drawn for the same options) the
// frames cycle through them instead of being drawn.
SynthResult writeSyntheticClip(const SynthOptions& options, ClipSink& sink, const FrameObserver& observe = {},
                               const SynthPictures* pictures = nullptr);

// The sound sample bytes (24-bit little-endian) of one stream starting at an absolute sample number.
void toneSamples(const SynthOptions& options, uint32_t stream, uint64_t firstSample, uint32_t count, uint8_t* out);
// The sync-test pattern's sound of one frame: the tone (every stream alike, -6 dBFS, from phase 0) on a flash
// frame, silence on the others.
void burstSamples(const SynthOptions& options, uint64_t frame, uint32_t count, uint8_t* out);

}  // namespace DalvTools

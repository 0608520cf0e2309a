// Reader costs: opening a clip, reading every frame's picture from a clip in the page cache (beside cat
// and an ffmpeg stream copy of the same file) and the memory one open clip holds; for a long recording of
// our writer (3000 frames, the index split over twelve partitions) the open, the full read of pictures,
// sound and per-frame metadata, beside cat and ffmpeg. The clips go to a scratch folder, removed at the end
// or on a signal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/ScratchFolder.h"
#include "ClipSynth.h"
#include "CountingFile.h"
#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/FdFile.h"

namespace {

// Encodes the clip on the first call and keeps the outcome, success or failure, for the whole
// process. An empty path means failure. Callers ask for the path before their timed loop, so the
// encoding is never part of a measurement.
const std::string& clipPath() {
  static const std::string path = [] {
    if (!ScratchFolder::get().ok()) return std::string();
    const std::string p = ScratchFolder::get().file("prores_1080p_240.mxf");
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 240 "
                            "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -f mxf '" + p + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

// The short clip's descriptor with the callbacks that read from it. The benchmarks keep one Clip
// around their loop and open and close library files on it, so opening the descriptor is not
// timed.
struct Clip {
  mxfsupport::FdFile source;
  ulvomxf_callbacks_t cb{};
  Clip() {
    // Library setup runs once per process, however many Clips are made; longPath() makes one for
    // this effect alone.
    static const bool init = [] {
      ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
      ulvomxf_config_t c{};
      c.static_metadata_buffer_size = 32u << 20;
      ulvomxf_init(&c);
      return true;
    }();
    (void)init;
    // If the clip could not be made the descriptor stays negative, which the benchmarks check
    // before they start. The callbacks are taken only after the descriptor is set.
    source.fd = open(clipPath().c_str(), O_RDONLY);
    cb = source.callbacks();
  }
  ~Clip() {
    if (source.fd >= 0) close(source.fd);
  }
  ulvomxf_file_t* openClip() {
    ulvomxf_status_t st = 0;
    return ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &st);
  }
};

// Times an open and its close together, since each pass has to release the file it opened.
void BM_OpenClip(benchmark::State& state) {
  Clip clip;
  if (clip.source.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  for (auto _ : state) {
    ulvomxf_file_t* f = clip.openClip();
    benchmark::DoNotOptimize(f);
    ulvomxf_close(f);
  }
}
BENCHMARK(BM_OpenClip);

// Takes the heap in use before and after an open; the difference is what the open file holds. The
// reading comes before the close, while everything is still allocated.
void BM_MemoryPerOpenClip(benchmark::State& state) {
  Clip clip;
  if (clip.source.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  double bytes = 0;
  for (auto _ : state) {
    const struct mallinfo2 a = mallinfo2();
    // glibc serves large blocks by mmap and counts them in hblkhd, not in uordblks, so the sum is
    // needed to see large buffers as well.
    const size_t before = a.uordblks + a.hblkhd;
    ulvomxf_file_t* f = clip.openClip();
    uint64_t offset = 0;
    uint32_t length = 0;
    ulvomxf_get_video_frame_span(f, 0, &offset, &length);  // the lazily derived layout included
    const struct mallinfo2 b = mallinfo2();
    // Overwritten in each pass, so the counter shows the last of the three iterations and not
    // their sum.
    bytes = static_cast<double>(b.uordblks + b.hblkhd - before);
    ulvomxf_close(f);
  }
  state.counters["heap_bytes"] = bytes;
}
BENCHMARK(BM_MemoryPerOpenClip)->Iterations(3);

// The library only tells where each picture lies; the bytes are then read with pread from the same
// descriptor. The time therefore covers the span lookups and the copies out of the page cache, but
// not the open.
void BM_ReadAllFrames(benchmark::State& state) {
  Clip clip;
  if (clip.source.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  ulvomxf_file_t* f = clip.openClip();
  uint64_t duration = 0;
  ulvomxf_get_clip_duration(f, &duration);
  // One 8 MiB buffer serves all frames. A longer span ends the benchmark with an error, because
  // pread would write past the end of the buffer.
  std::vector<uint8_t> frame(8u << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < duration; ++i) {
      uint64_t offset = 0;
      uint32_t length = 0;
      if (ulvomxf_get_video_frame_span(f, i, &offset, &length) || length > frame.size()) return state.SkipWithError("span");
      bytes += pread(clip.source.fd, frame.data(), length, static_cast<off_t>(offset));
    }
  }
  // Sums the picture bytes of all iterations, whereas the cat and ffmpeg benchmarks count the size
  // of the whole file per iteration.
  state.SetBytesProcessed(bytes);
  ulvomxf_close(f);
}
BENCHMARK(BM_ReadAllFrames)->UseRealTime();

void BM_CatSameFile(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("ffmpeg could not make the clip");
  const std::string cmd = "cat '" + clipPath() + "' > /dev/null";
  struct stat st {};
  stat(clipPath().c_str(), &st);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
}
// The work happens in a child process, whose CPU time is not charged to this one, so the rate has
// to come from wall time.
BENCHMARK(BM_CatSameFile)->UseRealTime();

void BM_FfmpegStreamCopy(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("ffmpeg could not make the clip");
  // Copies the video packets without decoding and discards them, which leaves mainly the cost of
  // reading and demuxing. The rate is still taken over the whole file's size.
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + clipPath() + "' -map 0:v -c copy -f null -";
  struct stat st {};
  stat(clipPath().c_str(), &st);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
}
BENCHMARK(BM_FfmpegStreamCopy)->UseRealTime()->Iterations(3);

// A long recording of our writer: two minutes of HD ProRes with two sound streams, a body partition every
// ten seconds, each with the index segment of the one before.
constexpr uint32_t kLongFrames = 3000;

// Writes the recording once, on first use, and caches the path or, after a failure, an empty
// string. Exceptions from the writer end here, so callers need only test for an empty path.
const std::string& longPath() {
  static const std::string path = [] {
    if (!ScratchFolder::get().ok()) return std::string();
    Clip init;  // initialises the library
    const std::string p = ScratchFolder::get().file("long_recording.mxf");
    try {
      DalvTools::SynthOptions o;
      o.picture = DalvTools::SynthPicture::ProRes;
      o.width = 1920;
      o.height = 1080;
      o.frames = kLongFrames;
      o.audioStreams = 2;
      o.distinctPictures = 4;
      o.timestamp = {0x07, 0xEA, 12, 15, 8, 0, 0, 0};
      // Four pictures are drawn up front and handed to the writer for all 3000 frames, so drawing
      // does not grow with the recording's length.
      const DalvTools::SynthPictures pictures = DalvTools::drawPictures(o, o.distinctPictures);
      DalvTools::FileSink sink(p);
      DalvTools::writeSyntheticClip(o, sink, {}, &pictures);
      // Closed inside the try block, before the path is handed out, so that a failure in closing
      // also counts as a failed recording.
      sink.close();
    } catch (const std::exception&) {
      return std::string();
    }
    return p;
  }();
  return path;
}

// Opens without the recovery flag, unlike Clip::openClip(). A file that comes with a nonzero
// status is closed and turned into null, so callers have a single failure to test and never
// measure such an open.
ulvomxf_file_t* openLong(CountingFile& file) {
  ulvomxf_callbacks_t cb = file.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* f = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &st);
  if (f && st != 0) {
    ulvomxf_close(f);
    return nullptr;
  }
  return f;
}

// Gives 0 when stat fails, which shows up as a zero rate.
int64_t fileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_LongOpen(benchmark::State& state) {
  if (longPath().empty()) return state.SkipWithError("could not write the long recording");
  CountingFile file(longPath());
  uint64_t partitions = 0;
  for (auto _ : state) {
    // Resetting in each pass makes the read counters describe a single open, however many
    // iterations the framework chooses.
    file.resetCounts();
    ulvomxf_file_t* f = openLong(file);
    if (!f) return state.SkipWithError("open failed");
    const uint64_t* offsets = nullptr;
    uint32_t count = 0;
    uint64_t footer = 0;
    if (ulvomxf_get_partitions(f, &offsets, &count, &footer) == 0) partitions = count;
    ulvomxf_close(f);
  }
  state.counters["partitions"] = static_cast<double>(partitions);
  state.counters["reads"] = static_cast<double>(file.reads());
  // Decimal kilobytes: 250,000 bytes show as 250.
  state.counters["read_KB"] = static_cast<double>(file.bytesRead()) / 1e3;
}
BENCHMARK(BM_LongOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class LongRead { Pictures, Sound, Metadata };

// Opens the recording and reads every frame's pictures, sound or per-frame metadata through the library.
void longRead(benchmark::State& state, LongRead what) {
  if (longPath().empty()) return state.SkipWithError("could not write the long recording");
  CountingFile file(longPath());
  // A descriptor of its own for pictures and sound, as CountingFile keeps its descriptor private.
  // These preads do not enter its counts; the library's own reads go through the callbacks.
  const int fd = open(longPath().c_str(), O_RDONLY);
  std::vector<uint8_t> buffer(8u << 20);
  int64_t bytes = 0;
  uint64_t records = 0;
  for (auto _ : state) {
    ulvomxf_file_t* f = openLong(file);
    if (!f) return state.SkipWithError("open failed");
    uint64_t duration = 0;
    uint32_t video = 0, audio = 0, data = 0;
    ulvomxf_get_clip_duration(f, &duration);
    ulvomxf_get_stream_counts(f, &video, &audio, &data);
    // Starts again in each pass, so the counter is the records of one pass, while bytes keeps
    // adding up over all passes for the throughput.
    records = 0;
    for (uint64_t n = 0; n < duration; ++n) {
      uint64_t offset = 0;
      uint32_t length = 0;
      if (what == LongRead::Pictures) {
        if (ulvomxf_get_video_frame_span(f, n, &offset, &length) || length > buffer.size()) return state.SkipWithError("picture span");
        bytes += pread(fd, buffer.data(), length, static_cast<off_t>(offset));
      } else if (what == LongRead::Sound) {
        // Each sound stream has its own span in a frame, so two streams over 3000 frames make 6000
        // lookups and preads a pass.
        for (uint32_t s = 0; s < audio; ++s) {
          if (ulvomxf_get_audio_frame_span(f, n, s, &offset, &length) || length > buffer.size()) return state.SkipWithError("sound span");
          bytes += pread(fd, buffer.data(), length, static_cast<off_t>(offset));
        }
      } else {
        ulvomxf_dynamic_metadata_t record{};
        // A frame whose call returns nonzero is left out of the count and does not stop the run,
        // so records can be lower than frames.
        if (ulvomxf_get_frame_dyn_metadata(f, n, &record) == 0) ++records;
      }
    }
    ulvomxf_close(f);
  }
  close(fd);
  if (what == LongRead::Metadata) state.counters["records"] = static_cast<double>(records);
  state.counters["frames"] = kLongFrames;
  // Items are frames, which gives a frame rate that all three kinds of read can be compared by.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLongFrames));
  // The metadata run does no pread of its own, so bytes stays 0 and no byte rate is reported.
  if (bytes) state.SetBytesProcessed(bytes);
}
// Thin wrappers that give each kind of read its own name in the report and in filters.
void BM_LongReadPictures(benchmark::State& state) { longRead(state, LongRead::Pictures); }
void BM_LongReadSound(benchmark::State& state) { longRead(state, LongRead::Sound); }
void BM_LongReadFrameMetadata(benchmark::State& state) { longRead(state, LongRead::Metadata); }
BENCHMARK(BM_LongReadPictures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongReadSound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongReadFrameMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongCat(benchmark::State& state) {
  if (longPath().empty()) return state.SkipWithError("could not write the long recording");
  const std::string cmd = "cat '" + longPath() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes(longPath()));
}
BENCHMARK(BM_LongCat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongFfmpegStreamCopy(benchmark::State& state) {
  if (longPath().empty()) return state.SkipWithError("could not write the long recording");
  // Maps all streams, sound included, where the short clip's stream copy takes video only.
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + longPath() + "' -map 0 -c copy -f null -";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes(longPath()));
}
// Fixed at three iterations, so the framework does not search for a count by starting ffmpeg over
// and over.
BENCHMARK(BM_LongFfmpegStreamCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

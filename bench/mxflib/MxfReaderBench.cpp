// Reader costs: opening a clip, reading every frame's picture from a clip in the page cache (beside cat
// and an ffmpeg stream copy of the same file) and the memory one open clip holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ulvomxf/ulvomxf.h"

namespace {

const std::string& clipPath() {
  static const std::string path = [] {
    const std::string p = "/tmp/ulvomxf_bench_prores_1080p_240.mxf";
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) {
      const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 240 "
                              "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -f mxf " + p;
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p;
  }();
  return path;
}

int64_t readAt(ulvomxf_media_buffer_t* b, uint64_t offset, const ulvomxf_file_position_t* pos, uint64_t length, void* user) {
  const int fd = *static_cast<int*>(user);
  off_t at = pos->offset;
  if (pos->from_end) {
    struct stat st {};
    fstat(fd, &st);
    at += st.st_size;
  }
  return pread(fd, b->data + offset, length, at);
}

int sizeOf(int64_t* size, void* user) {
  struct stat st {};
  if (fstat(*static_cast<int*>(user), &st)) return -1;
  *size = st.st_size;
  return 0;
}

struct Clip {
  int fd = -1;
  ulvomxf_callbacks_t cb{};
  Clip() {
    static const bool init = [] {
      ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
      ulvomxf_config_t c{};
      c.static_metadata_buffer_size = 32u << 20;
      ulvomxf_init(&c);
      return true;
    }();
    (void)init;
    fd = open(clipPath().c_str(), O_RDONLY);
    cb.read = readAt;
    cb.get_file_size = sizeOf;
    cb.user = &fd;
    cb.min_io = 1;
  }
  ~Clip() {
    if (fd >= 0) close(fd);
  }
  ulvomxf_file_t* openClip() {
    ulvomxf_status_t st = 0;
    return ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &st);
  }
};

void BM_OpenClip(benchmark::State& state) {
  Clip clip;
  if (clip.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  for (auto _ : state) {
    ulvomxf_file_t* f = clip.openClip();
    benchmark::DoNotOptimize(f);
    ulvomxf_close(f);
  }
}
BENCHMARK(BM_OpenClip);

void BM_MemoryPerOpenClip(benchmark::State& state) {
  Clip clip;
  if (clip.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  double bytes = 0;
  for (auto _ : state) {
    const struct mallinfo2 a = mallinfo2();
    const size_t before = a.uordblks + a.hblkhd;
    ulvomxf_file_t* f = clip.openClip();
    uint64_t offset = 0;
    uint32_t length = 0;
    ulvomxf_get_video_frame_span(f, 0, &offset, &length);  // the lazily derived layout included
    const struct mallinfo2 b = mallinfo2();
    bytes = static_cast<double>(b.uordblks + b.hblkhd - before);
    ulvomxf_close(f);
  }
  state.counters["heap_bytes"] = bytes;
}
BENCHMARK(BM_MemoryPerOpenClip)->Iterations(3);

void BM_ReadAllFrames(benchmark::State& state) {
  Clip clip;
  if (clip.fd < 0) return state.SkipWithError("ffmpeg could not make the clip");
  ulvomxf_file_t* f = clip.openClip();
  uint64_t duration = 0;
  ulvomxf_get_clip_duration(f, &duration);
  std::vector<uint8_t> frame(8u << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < duration; ++i) {
      uint64_t offset = 0;
      uint32_t length = 0;
      if (ulvomxf_get_video_frame_span(f, i, &offset, &length) || length > frame.size()) return state.SkipWithError("span");
      bytes += pread(clip.fd, frame.data(), length, static_cast<off_t>(offset));
    }
  }
  state.SetBytesProcessed(bytes);
  ulvomxf_close(f);
}
BENCHMARK(BM_ReadAllFrames)->UseRealTime();

void BM_CatSameFile(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("ffmpeg could not make the clip");
  const std::string cmd = "cat " + clipPath() + " > /dev/null";
  struct stat st {};
  stat(clipPath().c_str(), &st);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
}
BENCHMARK(BM_CatSameFile)->UseRealTime();

void BM_FfmpegStreamCopy(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("ffmpeg could not make the clip");
  const std::string cmd = "ffmpeg -nostdin -v error -i " + clipPath() + " -map 0:v -c copy -f null -";
  struct stat st {};
  stat(clipPath().c_str(), &st);
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
}
BENCHMARK(BM_FfmpegStreamCopy)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

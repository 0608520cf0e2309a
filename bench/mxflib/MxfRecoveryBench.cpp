// Recovery of cut recordings from our own writer, one per picture kind and file layout, each beside cat of
// the same file from the page cache. Each recording stops before its footer and loses another 512 KiB, as
// a card pulled mid-frame. Counters: bytes and calls through the read callback, bytes read per file byte
// and per distinct byte (1 = each byte read once), and the recovery time over cat's time in this run.
// The recordings go to a scratch folder, one at a time, and are removed at the end or on a signal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/ScratchFolder.h"
#include "ClipSynth.h"
#include "CountingFile.h"
#include "ulvomxf/ulvomxf.h"

namespace {

using DalvTools::SynthPicture;

struct Case {
  const char* name;
  SynthPicture picture;
  uint32_t layout, width, height, frames, audio, partitionSeconds;
};

// The first row is the recording of a user's full card: 160 frames of 4K ULVORAW (13 MB each, about 2.1 GB)
// with two sound streams in one body partition.
const Case kCases[] = {
    {"ulvoraw_4k_segmented", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED, 4096, 2160, 160, 2, 10},
    {"ulvoraw_4k_index_in_header", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_HEADER, 4096, 2160, 30, 2, 1},
    {"ulvoraw_4k_single_body", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SINGLE_BODY, 4096, 2160, 30, 2, 1},
    {"ulvoraw_4k_repeated_index", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 4096, 2160, 30, 2, 1},
    {"ulvoraw_4k_triads", SynthPicture::UlvoRaw, ULVOMXF_LAYOUT_TRIADS, 4096, 2160, 30, 2, 1},
    {"vrx_4k_segmented", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED, 4096, 2160, 60, 2, 1},
    {"vrx_4k_repeated_index", SynthPicture::Vrx, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 4096, 2160, 60, 2, 1},
    {"vrx_4k_triads", SynthPicture::Vrx, ULVOMXF_LAYOUT_TRIADS, 4096, 2160, 60, 2, 1},
    {"prores_hd_segmented", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED, 1920, 1080, 300, 2, 2},
    {"prores_hd_repeated_index", SynthPicture::ProRes, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1920, 1080, 300, 2, 2},
    {"prores_hd_triads", SynthPicture::ProRes, ULVOMXF_LAYOUT_TRIADS, 1920, 1080, 300, 2, 2},
    {"ulvocore_hd_index_in_header", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SINGLE_HEADER, 1920, 1080, 100, 2, 1},
    {"ulvocore_hd_single_body", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SINGLE_BODY, 1920, 1080, 100, 2, 1},
    {"ulvocore_hd_segmented", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SEGMENTED, 1920, 1080, 100, 2, 1},
    {"ulvocore_hd_repeated_index", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 1920, 1080, 100, 2, 1},
    {"ulvocore_hd_triads", SynthPicture::UlvoCore, ULVOMXF_LAYOUT_TRIADS, 1920, 1080, 100, 2, 1},
};

constexpr uint64_t kExtraCut = 512 * 1024;

void initLibrary() {
  static const bool done = [] {
    ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1u << 20;
    ulvomxf_init(&c);
    return true;
  }();
  (void)done;
}

DalvTools::SynthOptions optionsOf(const Case& c) {
  DalvTools::SynthOptions o;
  o.picture = c.picture;
  o.layout = c.layout;
  o.width = c.width;
  o.height = c.height;
  o.frames = c.frames;
  o.audioStreams = c.audio;
  o.partitionSeconds = c.partitionSeconds;
  o.finalise = false;
  o.distinctPictures = 4;
  o.timestamp = {0x07, 0xEA, 12, 15, 8, 0, 0, 0};
  return o;
}

// The cut recording of a case; the one made before it is removed first. Empty on failure, with `error` set.
const std::string& recording(const Case& c, std::string* error) {
  static std::string current, path;
  static const std::string none;
  if (current == c.name) return path;
  const ScratchFolder& scratch = ScratchFolder::get();
  if (!scratch.ok()) {
    *error = "cannot make the scratch folder";
    return none;
  }
  if (!path.empty()) unlink(path.c_str());
  current.clear();
  path = scratch.file("recording.mxf");
  initLibrary();
  try {
    const DalvTools::SynthOptions o = optionsOf(c);
    const DalvTools::SynthPictures pictures = DalvTools::drawPictures(o, o.distinctPictures);
    DalvTools::FileSink sink(path);
    const DalvTools::SynthResult r = DalvTools::writeSyntheticClip(o, sink, {}, &pictures);
    sink.close();
    if (r.bytes <= 2 * kExtraCut || truncate(path.c_str(), static_cast<off_t>(r.bytes - kExtraCut)) != 0) {
      *error = "cannot cut the recording";
      return none;
    }
  } catch (const std::exception& e) {
    *error = e.what();
    return none;
  }
  current = c.name;
  return path;
}

double secondsOf(const std::chrono::steady_clock::duration& d) { return std::chrono::duration<double>(d).count(); }

// The fastest of three runs of cat from the page cache (the first run loads it).
double catSeconds(const std::string& path) {
  const std::string cmd = "cat '" + path + "' > /dev/null";
  double best = 1e30;
  for (int i = 0; i < 4; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    if (i > 0) best = std::min(best, secondsOf(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

void BM_RecoveryScan(benchmark::State& state, const Case* c) {
  std::string error;
  const std::string& path = recording(*c, &error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const double cat = catSeconds(path);
  if (cat <= 0) return state.SkipWithError("cat failed");
  CountingFile file(path);
  if (!file.ok()) return state.SkipWithError("cannot open the recording");
  uint64_t frames = 0, bytes = 0, reads = 0, distinct = 0;
  double seconds = 0;
  for (auto _ : state) {
    file.resetCounts();
    const auto t0 = std::chrono::steady_clock::now();
    ulvomxf_callbacks_t cb = file.callbacks();
    ulvomxf_status_t st = 0;
    ulvomxf_file_t* h = ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, &st);
    if (!h || st != ULVOMXF_RECOVERY_NEEDED) {
      if (h) ulvomxf_close(h);
      return state.SkipWithError("open did not ask for recovery");
    }
    ulvomxf_recovery_t record{};
    st = ulvomxf_attempt_recovery(h, &record);
    ulvomxf_close(h);
    seconds += secondsOf(std::chrono::steady_clock::now() - t0);
    if (st != 0) return state.SkipWithError(("recovery failed: " + std::string(ulvomxf_strerror(st))).c_str());
    frames = record.frame_count;
    bytes = file.bytesRead();
    reads = file.reads();
    state.PauseTiming();
    distinct = file.distinctBytes();
    state.ResumeTiming();
  }
  const double size = static_cast<double>(file.size());
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["file_MB"] = size / 1e6;
  state.counters["read_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["read_per_file_byte"] = static_cast<double>(bytes) / size;
  state.counters["read_per_distinct_byte"] = distinct ? static_cast<double>(bytes) / static_cast<double>(distinct) : 0;
  state.counters["x_cat"] = seconds / static_cast<double>(state.iterations()) / cat;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_Cat(benchmark::State& state, const Case* c) {
  std::string error;
  const std::string& path = recording(*c, &error);
  if (path.empty()) return state.SkipWithError(error.c_str());
  const std::string cmd = "cat '" + path + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CountingFile(path).size()));
}

// Each recovery right beside cat of its recording, so that one recording is on disk at a time.
const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_RecoveryScan/") + c.name).c_str(), BM_RecoveryScan, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_Cat/") + c.name).c_str(), BM_Cat, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

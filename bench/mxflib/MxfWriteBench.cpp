// Write throughput of a 4K ULVORAW clip through the MXF writer to a file, beside dd writing the same byte count
// to the same folder. The folder is made next to the build tree and removed at exit.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClipSynth.h"
#include "ulvomxf/ulvomxf.h"

namespace {

std::string g_dir;

void removeFolder() {
  if (g_dir.empty()) return;
  for (const char* name : {"/clip.mxf", "/dd.bin"}) unlink((g_dir + name).c_str());
  rmdir(g_dir.c_str());
}

const std::string& folder() {
  static const bool made = [] {
    std::string pattern = std::string(DALV_BENCH_SCRATCH_PARENT) + "/mxfwrite_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    g_dir = pattern;
    std::atexit(removeFolder);
    return true;
  }();
  static const std::string none;
  return made ? g_dir : none;
}

// Two seconds of uncompressed 12-bit ULVORAW (13,271,040 bytes a picture) with two sound streams.
DalvTools::SynthOptions clipOptions() {
  DalvTools::SynthOptions o;
  o.picture = DalvTools::SynthPicture::UlvoRaw;
  o.width = 4096;
  o.height = 2160;
  o.frames = 50;
  o.audioStreams = 2;
  o.partitionSeconds = 1;
  o.timestamp = {0x07, 0xEA, 12, 15, 8, 0, 0, 0};
  return o;
}

const DalvTools::SynthPictures& pictures() {
  static const DalvTools::SynthPictures p = [] {
    ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1u << 20;
    ulvomxf_init(&c);
    return DalvTools::drawPictures(clipOptions(), 4);
  }();
  return p;
}

uint64_t g_clipBytes = 0;

void BM_MxfWrite4k(benchmark::State& state) {
  if (folder().empty()) return state.SkipWithError("cannot make the scratch folder");
  const DalvTools::SynthPictures& p = pictures();
  const std::string path = folder() + "/clip.mxf";
  for (auto _ : state) {
    DalvTools::FileSink sink(path);
    g_clipBytes = DalvTools::writeSyntheticClip(clipOptions(), sink, {}, &p).bytes;
    sink.close();
  }
  state.counters["frames"] = clipOptions().frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_clipBytes));
}
BENCHMARK(BM_MxfWrite4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdSameBytes(benchmark::State& state) {
  if (folder().empty()) return state.SkipWithError("cannot make the scratch folder");
  if (g_clipBytes == 0) return state.SkipWithError("runs after BM_MxfWrite4k, which gives the byte count");
  const std::string cmd = "dd if=/dev/zero of='" + folder() + "/dd.bin' bs=4M count=" + std::to_string(g_clipBytes) +
                          " iflag=count_bytes status=none";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("dd failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_clipBytes));
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

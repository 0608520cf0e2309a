// Write throughput of a 4K ULVORAW clip through the MXF writer to a file, beside dd writing the same byte count
// to the same folder. Every run starts after sync, so that neither inherits the other's dirty pages. The folder
// is made next to the build tree and removed at exit or on a signal.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/ScratchFolder.h"
#include "ClipSynth.h"
#include "ulvomxf/ulvomxf.h"

namespace {

const ScratchFolder& folder() { return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "mxfwrite_bench"); }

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
  if (!folder().ok()) return state.SkipWithError("cannot make the scratch folder");
  const DalvTools::SynthPictures& p = pictures();
  const std::string path = folder().file("clip.mxf");
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    DalvTools::FileSink sink(path);
    g_clipBytes = DalvTools::writeSyntheticClip(clipOptions(), sink, {}, &p).bytes;
    sink.close();
  }
  state.counters["frames"] = clipOptions().frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_clipBytes));
}
BENCHMARK(BM_MxfWrite4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdSameBytes(benchmark::State& state) {
  if (!folder().ok()) return state.SkipWithError("cannot make the scratch folder");
  if (g_clipBytes == 0) return state.SkipWithError("runs after BM_MxfWrite4k, which gives the byte count");
  const std::string cmd = "dd if=/dev/zero of='" + folder().file("dd.bin") + "' bs=4M count=" + std::to_string(g_clipBytes) +
                          " iflag=count_bytes status=none";
  for (auto _ : state) {
    state.PauseTiming();
    sync();
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("dd failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_clipBytes));
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

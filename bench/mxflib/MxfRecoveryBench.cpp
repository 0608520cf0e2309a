// Recovery scan of a cut 2 GiB recording in the page cache, beside cat of the same file. The recording
// is generated in a temporary folder when the benchmark starts and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../mxflib/tests/RecordingBuilder.h"
#include "FileInternal.h"
#include "ulvomxf/ulvomxf.h"

namespace {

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

std::string g_dir, g_path;

void removeClip() {
  if (!g_path.empty()) unlink(g_path.c_str());
  if (!g_dir.empty()) rmdir(g_dir.c_str());
}

ulvomxf_file_t* openFile(int* fd, ulvomxf_status_t* status) {
  ulvomxf_callbacks_t cb{};
  cb.read = readAt;
  cb.get_file_size = sizeOf;
  cb.user = fd;
  cb.min_io = 1;
  return ulvomxf_open(&cb, ULVOMXF_OPEN_ALLOW_RECOVERY | ULVOMXF_OPEN_LENIENT, status);
}

// Header metadata from a tiny ffmpeg file, then 2 GiB of body partitions, cut inside the last frame.
const std::string& clipPath() {
  static const bool made = [] {
    ulvomxf_log_init(ULVOMXF_LOG_ERROR, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 32u << 20;
    ulvomxf_init(&c);
    char dir[] = "/tmp/ulvomxf_recovery_bench_XXXXXX";
    if (!mkdtemp(dir)) return false;
    g_dir = dir;
    std::atexit(removeClip);
    const std::string header = g_dir + "/header.mxf";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 "
                            "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le -f mxf '" + header + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    int fd = open(header.c_str(), O_RDONLY);
    ulvomxf_status_t st = 0;
    ulvomxf_file_t* file = openFile(&fd, &st);
    if (!file) return false;
    RecordingLayout layout;
    layout.header.resize(file->partition_offsets[0]);
    if (pread(fd, layout.header.data(), layout.header.size(), 0) != static_cast<ssize_t>(layout.header.size())) return false;
    memcpy(layout.pictureKey, file->rd.picture_element->ul, 16);
    memcpy(layout.umid, file->rd.clip_umid, 32);
    ulvomxf_close(file);
    close(fd);
    unlink(header.c_str());
    g_path = g_dir + "/cut.mxf";
    FILE* out = fopen(g_path.c_str(), "wb");
    if (!out) return false;
    RecordingBuilder builder(layout);
    builder.pictureSize = 1u << 20;
    builder.sink = [out](const Bytes& b) { fwrite(b.data(), 1, b.size(), out); };
    builder.build(8, 256);
    fclose(out);
    struct stat sb {};
    stat(g_path.c_str(), &sb);
    if (truncate(g_path.c_str(), sb.st_size - (1 << 19)) != 0) return false;
    return true;
  }();
  static const std::string empty;
  return made ? g_path : empty;
}

int64_t fileBytes() {
  struct stat st {};
  return stat(clipPath().c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_Cat(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("could not make the recording (ffmpeg missing?)");
  const std::string cmd = "cat '" + clipPath() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("cat failed");
  state.SetBytesProcessed(state.iterations() * fileBytes());
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecoveryScan(benchmark::State& state) {
  if (clipPath().empty()) return state.SkipWithError("could not make the recording (ffmpeg missing?)");
  int fd = open(clipPath().c_str(), O_RDONLY);
  uint64_t frames = 0;
  for (auto _ : state) {
    ulvomxf_status_t st = 0;
    ulvomxf_file_t* file = openFile(&fd, &st);
    if (!file || st != ULVOMXF_RECOVERY_NEEDED) return state.SkipWithError("open did not ask for recovery");
    ulvomxf_recovery_t record{};
    if (ulvomxf_attempt_recovery(file, &record) != 0) return state.SkipWithError("recovery failed");
    frames = record.frame_count;
    ulvomxf_close(file);
  }
  close(fd);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(state.iterations() * fileBytes());
}
BENCHMARK(BM_RecoveryScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

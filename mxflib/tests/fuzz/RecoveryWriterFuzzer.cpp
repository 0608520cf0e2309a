// Opens arbitrary bytes as a cut recording, recovers it, closes it in place (optionally truncated) and
// opens the result again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/InPlaceFile.h"

namespace {

void uuid(uint8_t u[16]) { memset(u, 0x5A, 16); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&c);
    return true;
  }();
  (void)ready;
  // Writes past the limit are refused, so a damaged file cannot make the test grow.
  mxfsupport::InPlaceFile f;
  f.bytes.assign(data, data + size);
  f.limit = size + (uint64_t{1} << 20);
  ulvomxf_callbacks_t cb = f.callbacks(true, uuid);
  ulvomxf_status_t status = 0;
  f.handle = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_ALLOW_RECOVERY, &status);
  if (!f.handle) return 0;
  ulvomxf_recovery_t record{};
  uint64_t total = 0;
  ulvomxf_status_t st = status == ULVOMXF_RECOVERY_NEEDED ? ulvomxf_attempt_recovery(f.handle, &record) : -1;
  // The last input byte picks a truncation below the recovered count.
  if (st == 0 && size && (data[size - 1] & 1)) ulvomxf_recovery_truncate_clip(f.handle, record.frame_count * data[size - 1] / 256);
  if (st == 0) st = ulvomxf_recover_finalize_clip(f.handle, &total);
  ulvomxf_close(f.handle);
  if (st != 0 || total > f.bytes.size()) return 0;
  f.bytes.resize(total);
  ulvomxf_callbacks_t rb = f.callbacks(false);
  ulvomxf_file_t* back = ulvomxf_open(&rb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES, &status);
  if (!back) return 0;
  uint64_t duration = 0;
  ulvomxf_get_clip_duration(back, &duration);
  for (uint64_t n = 0; n < duration && n < 64; ++n) {
    uint64_t offset = 0;
    uint32_t length = 0;
    ulvomxf_get_video_frame_span(back, n, &offset, &length);
  }
  ulvomxf_close(back);
  return 0;
}

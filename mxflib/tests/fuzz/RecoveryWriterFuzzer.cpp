// Opens arbitrary bytes as a cut recording, recovers it, closes it in place (optionally truncated) and
// opens the result again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "ulvomxf/ulvomxf.h"

namespace {

struct File {
  std::vector<uint8_t> bytes;
  ulvomxf_file_t* handle = nullptr;
  uint64_t limit = 0;  // writes past this are refused, so a damaged file cannot make the test grow
};

int64_t readAt(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position, uint64_t length,
               void* user) {
  const auto* f = static_cast<const File*>(user);
  return fuzz::readBytes(f->bytes.data(), f->bytes.size(), buffer, offset, position, length);
}

int fileSize(int64_t* size, void* user) {
  *size = static_cast<int64_t>(static_cast<const File*>(user)->bytes.size());
  return 0;
}

int64_t writeAt(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position, uint64_t length,
                void* user, ulvomxf_media_buffer_t* completion) {
  auto* f = static_cast<File*>(user);
  const uint64_t at = static_cast<uint64_t>(position->offset);
  if (position->offset < 0 || at > f->limit || length > f->limit - at) return -1;
  if (f->bytes.size() < at + length) f->bytes.resize(at + length);
  memcpy(f->bytes.data() + at, buffer->data + offset, length);
  if (completion) ulvomxf_notify_write_done(f->handle, completion);
  return static_cast<int64_t>(length);
}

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
  File f;
  f.bytes.assign(data, data + size);
  f.limit = size + (uint64_t{1} << 20);
  ulvomxf_callbacks_t cb{};
  cb.read = readAt;
  cb.get_file_size = fileSize;
  cb.write = writeAt;
  cb.generate_uuid = uuid;
  cb.user = &f;
  cb.min_io = 1;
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
  ulvomxf_callbacks_t rb{};
  rb.read = readAt;
  rb.get_file_size = fileSize;
  rb.user = &f;
  rb.min_io = 1;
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

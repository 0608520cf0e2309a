// Small helpers of the writer: alignment, buffer writes, space reservation, fills.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "core/Bytes.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/partition_writer.h"

namespace ulvomxf::writer {

// A zero alignment is passed on as 1. The callers in this document pass 20 as `gap`, because
// fillTo refuses a distance of 1 to 19 bytes.
bool alignUp(uint64_t* v, uint32_t a, uint32_t gap) { return ulvomxf_align_size64(v, a ? a : 1, gap) == ULVOMXF_OK; }

// The config is created on first use and the same one is returned afterwards. The result is null
// when memory runs out, so callers must test it.
ulvomxf_builder_config* config(ulvomxf_builder_t* b) {
  if (!b->cfg) b->cfg = new (std::nothrow) ulvomxf_builder_config();
  return b->cfg;
}

bool isProRes(const uint8_t* coding) {
  // Any ProRes picture coding (the version byte is not compared).
  const uint8_t* scheme = ulvomxf_key_prores_picture_coding_scheme.ul;
  // Bytes 0 to 6 and 8 to 13 must match, byte 7 is skipped and byte 14 may be 0 to 6. `coding`
  // therefore needs at least 15 readable bytes.
  return memcmp(coding, scheme, 7) == 0 && memcmp(coding + 8, scheme + 8, 6) == 0 && coding[14] <= 6;
}

void putBer(uint8_t* p, uint32_t size, uint64_t value) {
  // The first byte counts the length bytes that follow, so the field has a fixed width: size 4 and
  // value 0x1234 give 83 00 12 34. Higher bits that do not fit are dropped.
  p[0] = static_cast<uint8_t>(0x80 | (size - 1));
  for (uint32_t i = 1; i < size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

ulvomxf_status_t writeChunk(ulvomxf_file_t* f, ulvomxf_media_buffer_t* buffer, uint64_t position, uint64_t length,
                            bool* busy) {
  if (!f->callbacks.write) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no write callback set", "ulvomxf_write_chunk");
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  ulvomxf_file_position_t at{static_cast<int64_t>(position), 0};
  *busy = true;
  // `busy` is already set here because the callback may report completion before it returns, as
  // InPlaceFile::write does. On success this function leaves it set; a short write counts as a
  // failure and clears it.
  const int64_t n = f->callbacks.write(buffer, 0, &at, length, f->callbacks.user, buffer);
  if (n != static_cast<int64_t>(length)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: write failed, %ld != %ld", "ulvomxf_write_chunk", static_cast<long>(n),
                static_cast<long>(length));
    *busy = false;
    return ULVOMXF_ERR_WRITE;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t busy(ulvomxf_write_session& s, const char* fn, const char* which) {
  if (!s.warned_busy) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: %s buffer busy", fn, which);
  s.warned_busy = true;
  return ULVOMXF_ERR_BUFFER_BUSY;
}

// Space reservation through the caller's reserve callback; `need` must fit below the granted size.
ulvomxf_status_t reserve(ulvomxf_file_t* f, uint64_t want, uint64_t need, ulvomxf_status_t failure) {
  ulvomxf_write_session& s = *f->ws;
  if (!f->callbacks.reserve) {
    // Without a callback the highest wish is simply taken as granted, and `need` is not checked.
    if (want > s.reserved) s.reserved = want;
    return ULVOMXF_OK;
  }
  if (want <= s.reserved && need <= s.reserved) return ULVOMXF_OK;
  const int64_t granted = f->callbacks.reserve(static_cast<int64_t>(want), f->callbacks.user);
  // A grant may not shrink the space already held; the caller picks the status for a refusal.
  if (granted < 0 || static_cast<uint64_t>(granted) < s.reserved) return failure;
  s.reserved = static_cast<uint64_t>(granted);
  // A grant below `want` is enough if `need` fits: want 1000, need 600 and granted 700 succeeds.
  return need <= s.reserved ? ULVOMXF_OK : ULVOMXF_ERR_NO_SPACE;
}

int64_t fillTo(uint8_t* base, uint64_t from, uint64_t to, uint64_t room) {
  if (to == from) return 0;
  // A fill item takes at least 20 bytes, a 16-byte key and a 4-byte length. From 100, a fill to
  // 120 works and one to 119 is refused.
  if (to < from + 20 || to > room) return ULVOMXF_ERR_INTERNAL;
  ulvomxf_wbuffer_t b{base + from, room - from};
  return ulvomxf_write_fill(&b, to - from);
}

ulvomxf_partition_values_t partitionValues(const ulvomxf_file_t* f) {
  ulvomxf_partition_values_t v{};
  v.kag_size = f->ws->kag;
  v.container_count = f->wr.container_count;
  v.containers = f->wr.containers;
  v.list_multiple_mappings = f->wr.multiple_mappings ? 1 : 0;
  return v;
}

void nowTimestamp(uint8_t out[8]) { ulvomxf_unixtime_to_timestamp(out, static_cast<int64_t>(time(nullptr))); }

}  // namespace ulvomxf::writer

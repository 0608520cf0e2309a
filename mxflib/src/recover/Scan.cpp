#include "recover/Scan.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ulvomxf/reader.h"

namespace ulvomxf::recovery {

namespace {

// Bytes read at a position away from the loaded ones: a content package's leading items, or the sound
// items and the next package's leading items behind a picture.
constexpr uint64_t kJumpRead = 16384;
// The largest read of a forward scan: large enough to cost little per byte, small enough that a scan
// which stops (at a frame found) has read little past it.
constexpr uint64_t kSlideRead = 262144;

// Reads `length` bytes at the aligned file offset `at` into the buffer at `offset`; the read count.
ulvomxf_status_t load(Scan& s, uint64_t at, uint64_t offset, uint64_t length, uint64_t* got) {
  const int64_t r = ulvomxf_file_read(s.file, &s.buffer, offset, static_cast<int64_t>(at), length);
  if (r < 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error during read (%d/%s), offset %llu/0x%llx, mio %lu",
                "ulvomxf_recovery_scan_current_position", static_cast<int>(r), ulvomxf_strerror(static_cast<int>(r)),
                static_cast<unsigned long long>(at), static_cast<unsigned long long>(at), static_cast<unsigned long>(s.mio));
    return ULVOMXF_ERR_READ;
  }
  *got = static_cast<uint64_t>(r);
  return ULVOMXF_OK;
}

}  // namespace

void report(Scan& s, const char* format, ...) {
  if (!s.file->callbacks.recovery_progress) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  s.file->callbacks.recovery_progress(text, s.file->callbacks.user, s.fraction);
}

ulvomxf_status_t view(Scan& s, uint64_t pos, uint64_t need, const uint8_t** p, uint64_t* avail) {
  if (pos >= s.fileSize) {
    *p = s.buffer.data;
    *avail = 0;
    return ULVOMXF_OK;
  }
  uint64_t want = need;
  if (want > s.fileSize - pos) want = s.fileSize - pos;
  if (pos < s.start || pos - s.start + want > s.have) {
    const uint64_t aligned = pos - pos % s.mio;
    const uint64_t end = s.start + s.have;
    const bool slide = s.have > 0 && aligned >= s.start && aligned <= end && end % s.mio == 0;
    uint64_t keep = 0;
    if (slide) {
      keep = end - aligned;
      memmove(s.buffer.data, s.buffer.data + (aligned - s.start), keep);
    }
    // A jump reads what the caller needs or the lookahead; a slide twice what the buffer held, up to
    // the largest scan read. Always in whole read units and within the buffer.
    const uint64_t needed = pos - aligned + want;
    uint64_t length = std::max(slide ? std::min(2 * s.have, kSlideRead) : kJumpRead, needed - std::min(needed, keep));
    length = std::min(roundUp(length, s.mio), s.size - keep);
    uint64_t got = 0;
    if (ulvomxf_status_t st = load(s, aligned + keep, keep, length, &got)) return st;
    s.start = aligned;
    s.have = keep + got;
    if (s.reloadMessage && s.reportTarget > s.reportBase) {
      const uint64_t done = pos > s.reportBase ? pos - s.reportBase : 0;
      s.fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(s.reportTarget - s.reportBase));
      if (s.fraction > 1) s.fraction = 1;
      report(s, s.reloadMessage, static_cast<unsigned long long>(pos), static_cast<unsigned long long>(s.reportTarget));
    }
  }
  *p = s.buffer.data + (pos - s.start);
  *avail = pos - s.start < s.have ? s.have - (pos - s.start) : 0;
  return ULVOMXF_OK;
}

ulvomxf_status_t klvAt(Scan& s, uint64_t pos, Klv* k, uint64_t valueNeed) {
  const uint8_t* p = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t st = view(s, pos, kKeyHeadroom + valueNeed, &p, &avail);
  if (st) return st;
  if (avail < 17) return ULVOMXF_ERR_CP_INCOMPLETE;
  uint8_t fs = 0;
  uint64_t len = 0;
  if ((st = ulvomxf_parse_length(p + 16, avail - 16, &len, &fs))) return st == ULVOMXF_ERR_INVALID_DATA ? ULVOMXF_ERR_CP_INCOMPLETE : st;
  uint64_t total = 0;
  if (!addChecked(16 + uint64_t{fs}, len, &total)) return ULVOMXF_ERR_INVALID_DATA;
  // A value asked for is loaded whole when it fits the buffer, however little the last read brought.
  if (valueNeed && avail < total && total <= s.size - s.mio && (st = view(s, pos, total, &p, &avail))) return st;
  k->key = p;
  k->total = total;
  k->valueOffset = 16 + uint64_t{fs};
  k->length = len;
  k->value = avail >= total ? p + k->valueOffset : nullptr;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::recovery

// The search window of recovery: a 2 MiB buffer over part of the file that slides along a forward scan
// and jumps for a probe, the KLVs read through it and the progress messages it reports.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "ulvomxf/klv.h"

namespace ulvomxf::recovery {

constexpr uint32_t kSearchBufferSize = 0x200000;
constexpr uint64_t kKeyHeadroom = 64;  // bytes a key check may look at past a position
inline constexpr uint8_t kSmpte[4] = {0x06, 0x0e, 0x2b, 0x34};

// The 2 MiB search buffer and the part of the file it holds.
struct Scan {
  ulvomxf_file_t* file = nullptr;
  ulvomxf_media_buffer_t buffer{};
  uint64_t size = 0;  // search size: every load reads this much
  uint64_t start = 0, have = 0;
  uint64_t fileSize = 0;
  uint64_t mio = 1;
  float fraction = 0;
  const char* reloadMessage = nullptr;  // progress message reported on each new load
  uint64_t reportBase = 0, reportTarget = 0;
};

void report(Scan& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline uint64_t roundUp(uint64_t v, uint64_t m) { return m > 1 && v % m ? v + (m - v % m) : v; }

// Makes the bytes from `pos` available; *avail is how many follow `pos` in the buffer (fewer than `need`
// only at the end of the file). `need` never exceeds the search size less one read alignment.
// A position inside the loaded bytes slides the window: the bytes from `pos` on are kept and only the
// bytes behind them are read, so a forward scan reads each byte once. A position elsewhere (a step over
// essence, a new probe) reads only what is needed plus a little lookahead, leaving the bytes skipped unread.
ulvomxf_status_t view(Scan& s, uint64_t pos, uint64_t need, const uint8_t** p, uint64_t* avail);

// A KLV at pos whose key and length field are in the file: total size (checked), value offset and its
// value bytes when they fit the buffer (value is null otherwise).
struct Klv {
  const uint8_t* key = nullptr;
  uint64_t total = 0, valueOffset = 0, length = 0;
  const uint8_t* value = nullptr;
};

ulvomxf_status_t klvAt(Scan& s, uint64_t pos, Klv* k, uint64_t valueNeed = 0);

// The KLV lies wholly inside the file.
inline bool inside(const Scan& s, uint64_t pos, const Klv& k) {
  uint64_t end = 0;
  return addChecked(pos, k.total, &end) && end <= s.fileSize;
}

inline bool isSmpte(const uint8_t* p) { return memcmp(p, kSmpte, 4) == 0; }
inline bool isKey(const uint8_t* p, const ulvomxf_key_t& key) { return ulvomxf_check_key(p, &key) == 0; }
inline bool isFillKey(const uint8_t* p) { return isKey(p, ulvomxf_key_fill_item); }
inline bool isPartitionKey(const uint8_t* p) { return isKey(p, ulvomxf_key_generic_partition_pack); }
inline bool isBodyPartitionKey(const uint8_t* p) { return isPartitionKey(p) && p[13] == 0x03; }

}  // namespace ulvomxf::recovery

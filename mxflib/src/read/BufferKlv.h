// KLVs in bytes already read: sizes and value regions checked against the bytes held.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/Bytes.h"
#include "ulvomxf/klv.h"

namespace ulvomxf::reader {

inline ulvomxf_region_t regionOf(const uint8_t* data, uint64_t length) { return {const_cast<uint8_t*>(data), length}; }

// The KLV at `p`: total size and value region, all inside `n` bytes; -9 otherwise.
inline ulvomxf_status_t klvIn(const uint8_t* p, uint64_t n, uint64_t* total, ulvomxf_region_t* value, uint8_t* ber = nullptr) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(p + 16, n - 16, &len, &fs)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t t = 0;
  if (!addChecked(16 + uint64_t{fs}, len, &t) || t > n) return ULVOMXF_ERR_INVALID_DATA;
  *total = t;
  if (value) *value = regionOf(p + 16 + fs, len);
  if (ber) *ber = fs;
  return ULVOMXF_OK;
}

// The KL header (key + length field) of the KLV at p, without requiring its value to be present.
inline ulvomxf_status_t klHeader(const uint8_t* p, uint64_t n, uint64_t* length, uint8_t* ber) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  return ulvomxf_parse_length(p + 16, n - 16, length, ber);
}

inline bool isFill(const uint8_t* p, uint64_t n) {
  return n >= 16 && memcmp(p, ulvomxf_key_fill_item.ul, 7) == 0 && memcmp(p + 8, ulvomxf_key_fill_item.ul + 8, 8) == 0;
}

}  // namespace ulvomxf::reader

/*
 * Decodes partition data from bytes already in memory. parsePartitionPack checks the key, then the
 * length, then that the value fits, and writes to the struct only once all three pass, so a failed
 * call leaves it untouched. partitionFlags works from a filled struct, while fillLength measures
 * padding on its own.
 */
#include "read/PartitionPack.h"

#include <cinttypes>
#include <cstring>

#include "core/Bytes.h"
#include "read/BufferKlv.h"
#include "ulvomxf/klv.h"

namespace ulvomxf::reader {

ulvomxf_status_t parsePartitionPack(const char* fn, const uint8_t* bytes, uint64_t n, const ulvomxf_key_t* key,
                                    PartitionPack* pp) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_status_t st = ulvomxf_check_key(bytes, key);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no partition pack key found", fn);
    return st;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(bytes + 16, n - 16, &len, &fs)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxf_parse_length failed.", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* v = bytes + 16 + fs;
  // The value needs 80 fixed bytes plus the 8-byte header of the containers batch. Subtracting
  // from n, rather than adding to len, keeps a huge length from wrapping round.
  if (len < 88 || len > n - 16 - fs) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition pack of %" PRIu64 " bytes does not fit %" PRIu64, fn, len, n);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  pp->kind = bytes[13];
  pp->status = bytes[14];
  pp->kag = be32(v + 4);
  pp->this_partition = be64(v + 8);
  pp->previous_partition = be64(v + 16);
  pp->footer_partition = be64(v + 24);
  pp->header_byte_count = be64(v + 32);
  pp->index_byte_count = be64(v + 40);
  pp->index_sid = be32(v + 48);
  pp->body_sid = be32(v + 60);
  pp->pack_size = 16 + fs + len;
  pp->containers = regionOf(v + 80, len - 80);
  return ULVOMXF_OK;
}

uint32_t partitionFlags(const PartitionPack& pp) {
  uint32_t f = ULVOMXF_PARTITION_VALID;
  if (pp.index_byte_count) f |= ULVOMXF_PARTITION_INDEX;
  if (pp.header_byte_count) f |= ULVOMXF_PARTITION_HEADER;
  if (pp.body_sid) f |= ULVOMXF_PARTITION_ESSENCE;
  // Statuses 2 to 4 add 1 to 3 shifted left by 4, so 4 adds 0x30; others add nothing.
  if (pp.status >= 2 && pp.status <= 4) f |= uint32_t{pp.status - 1u} << 4;
  return f;
}

uint64_t fillLength(const uint8_t* p, uint64_t n) {
  if (n < 17 || ulvomxf_check_key(p, &ulvomxf_key_fill_item) != 0) {
    // Many writers still use the fill key with version byte 01.
    if (n < 17 || memcmp(p, ulvomxf_key_fill_item.ul, 7) != 0 || memcmp(p + 8, ulvomxf_key_fill_item.ul + 8, 8) != 0)
      return 0;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(p + 16, n - 16, &len, &fs)) return 0;
  uint64_t total = 0;
  // A sum past 64 bits also counts as no fill.
  if (!addChecked(16 + uint64_t{fs}, len, &total)) return 0;
  return total;
}

}  // namespace ulvomxf::reader

// Partition packs as the reader takes them from bytes already read: the values it uses, the partition
// table's flags and the fill item behind a pack.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"
#include "ulvomxf/keys.h"

namespace ulvomxf::reader {

// A partition pack at the start of `bytes` (`n` bytes available).
struct PartitionPack {
  uint8_t kind;
  uint8_t status;
  uint32_t kag;
  uint64_t this_partition, previous_partition, footer_partition;
  uint64_t header_byte_count, index_byte_count;
  uint32_t index_sid, body_sid;
  uint64_t pack_size;  // key + length + value
  ulvomxf_region_t containers;  // the EssenceContainers batch
};

// Parses the pack with `key` at `bytes`; -9 when it does not fit the `n` bytes (logged under `fn`).
ulvomxf_status_t parsePartitionPack(const char* fn, const uint8_t* bytes, uint64_t n, const ulvomxf_key_t* key,
                                    PartitionPack* pp);

uint32_t partitionFlags(const PartitionPack& pp);

// KLV length (key + BER + value) of a fill item at `p`, 0 when none is there.
uint64_t fillLength(const uint8_t* p, uint64_t n);

}  // namespace ulvomxf::reader

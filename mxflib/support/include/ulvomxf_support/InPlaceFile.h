// A file in memory that the library reads and writes in place (recovery closing a recording, a new
// file written into a growing vector). Writes beyond `limit` fail; each completed write is reported
// to `handle`.
#pragma once

#include <cstdint>
#include <vector>

#include "ulvomxf/types.h"

namespace mxfsupport {

struct InPlaceFile {
  std::vector<uint8_t> bytes;
  ulvomxf_file_t* handle = nullptr;  // the handle whose write buffers are released
  uint32_t unit = 1;                 // min_io; a write off it sets `misaligned`
  uint64_t limit = UINT64_MAX;
  bool misaligned = false;

  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user);
  static int size(int64_t* out, void* user);
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion);
  // Read callbacks, and with `writable` the write callback and `uuid` as the UUID source.
  ulvomxf_callbacks_t callbacks(bool writable = true, void (*uuid)(uint8_t[16]) = nullptr);
};

}  // namespace mxfsupport

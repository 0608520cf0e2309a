// Byte sources over memory for the library's read callbacks: a view (a fuzzer's input, the first N bytes
// of a recording) and a file held in a vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ulvomxf/types.h"

namespace mxfsupport {

// Copies what lies at the position (counted from the end when asked) of `size` bytes; 0 past the end,
// -1 before the start.
int64_t readMemory(const uint8_t* data, uint64_t size, ulvomxf_media_buffer_t* buffer, uint64_t offset,
                   const ulvomxf_file_position_t* position, uint64_t length);

// `size` bytes the caller keeps alive; a smaller size than the data is a file cut there.
struct MemoryView {
  const uint8_t* data = nullptr;
  uint64_t size = 0;

  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user);
  static int fileSize(int64_t* size, void* user);
  ulvomxf_callbacks_t callbacks();
};

// A file held in memory; without knowSize the size callback fails.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  bool knowSize = true;

  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user);
  static int size(int64_t* out, void* user);
  ulvomxf_callbacks_t callbacks();
  static MemoryFile load(const std::string& path);
};

}  // namespace mxfsupport

// Read callbacks over a fuzzer's input bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "ulvomxf/ulvomxf.h"

namespace fuzz {

struct Input {
  const uint8_t* data;
  size_t size;
};

// Copies what lies at the position (counted from the end when asked); 0 past the end, -1 before the start.
inline int64_t readBytes(const uint8_t* data, size_t size, ulvomxf_media_buffer_t* buffer, uint64_t offset,
                         const ulvomxf_file_position_t* position, uint64_t length) {
  int64_t at = position->offset;
  if (position->from_end) at += static_cast<int64_t>(size);
  if (at < 0) return -1;
  if (static_cast<uint64_t>(at) >= size) return 0;
  const uint64_t n = length < size - static_cast<uint64_t>(at) ? length : size - static_cast<uint64_t>(at);
  memcpy(buffer->data + offset, data + at, n);
  return static_cast<int64_t>(n);
}

inline int64_t readAt(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user) {
  const auto* in = static_cast<const Input*>(user);
  return readBytes(in->data, in->size, buffer, offset, position, length);
}

inline int fileSize(int64_t* size, void* user) {
  *size = static_cast<int64_t>(static_cast<const Input*>(user)->size);
  return 0;
}

}  // namespace fuzz

// An MXF file held in memory behind the library's read callbacks.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ulvomxf/reader.h"

// Serves reads from a byte vector so the library can open a file without touching the disk. load
// fills the vector, callbacks hands out the static functions with this object as the user pointer,
// and read and size cast that pointer back. The object must therefore stay alive and in place
// while a handle uses the callbacks.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  bool knowSize = true;

  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user) {
    auto* self = static_cast<MemoryFile*>(user);
    int64_t at = position->offset;
    if (position->from_end) at += static_cast<int64_t>(self->bytes.size());
    if (at < 0) return -1;
    // A start at or past the end yields 0 bytes; a read that crosses the end is cut short.
    if (static_cast<uint64_t>(at) >= self->bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(length, self->bytes.size() - static_cast<uint64_t>(at));
    memcpy(buffer->data + offset, self->bytes.data() + at, n);
    return static_cast<int64_t>(n);
  }
  static int size(int64_t* out, void* user) {
    auto* self = static_cast<MemoryFile*>(user);
    if (!self->knowSize) return -1;
    *out = static_cast<int64_t>(self->bytes.size());
    return 0;
  }
  ulvomxf_callbacks_t callbacks() {
    ulvomxf_callbacks_t cb{};
    cb.read = &MemoryFile::read;
    cb.get_file_size = &MemoryFile::size;
    cb.user = this;
    cb.min_io = 1;
    return cb;
  }
  static MemoryFile load(const std::string& path) {
    MemoryFile f;
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return f;
  }
};

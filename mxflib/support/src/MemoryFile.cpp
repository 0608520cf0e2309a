/*
 * Serves bytes in memory through the library's read callbacks, either a data pointer with a size
 * or a vector loaded from disk. Each object passes its own address as the user pointer, which the
 * static functions cast back, so it must stay in place while its callbacks are in use.
 */
#include "ulvomxf_support/MemoryFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "ulvomxf_support/ReadCallbacks.h"

namespace mxfsupport {

int64_t readMemory(const uint8_t* data, uint64_t size, ulvomxf_media_buffer_t* buffer, uint64_t offset,
                   const ulvomxf_file_position_t* position, uint64_t length) {
  // A position from the end is normally negative: with size 10, offset -4 gives 6, and a length of
  // 100 is cut to the 4 bytes left.
  int64_t at = position->offset;
  if (position->from_end) at += static_cast<int64_t>(size);
  if (at < 0) return -1;
  if (static_cast<uint64_t>(at) >= size) return 0;
  // Comparing with the remainder avoids adding length to the position, which could overflow.
  const uint64_t n = length < size - static_cast<uint64_t>(at) ? length : size - static_cast<uint64_t>(at);
  memcpy(buffer->data + offset, data + at, n);
  return static_cast<int64_t>(n);
}

int64_t MemoryView::read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                         uint64_t length, void* user) {
  const auto* self = static_cast<const MemoryView*>(user);
  return readMemory(self->data, self->size, buffer, offset, position, length);
}

int MemoryView::fileSize(int64_t* size, void* user) {
  *size = static_cast<int64_t>(static_cast<const MemoryView*>(user)->size);
  return 0;
}

ulvomxf_callbacks_t MemoryView::callbacks() { return readCallbacks(&MemoryView::read, &MemoryView::fileSize, this); }

int64_t MemoryFile::read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                         uint64_t length, void* user) {
  const auto* self = static_cast<const MemoryFile*>(user);
  return readMemory(self->bytes.data(), self->bytes.size(), buffer, offset, position, length);
}

int MemoryFile::size(int64_t* out, void* user) {
  const auto* self = static_cast<const MemoryFile*>(user);
  // With knowSize off the call fails and leaves *out untouched.
  if (!self->knowSize) return -1;
  *out = static_cast<int64_t>(self->bytes.size());
  return 0;
}

ulvomxf_callbacks_t MemoryFile::callbacks() { return readCallbacks(&MemoryFile::read, &MemoryFile::size, this); }

MemoryFile MemoryFile::load(const std::string& path) {
  MemoryFile f;
  // In one read: a character at a time takes seconds for a clip in the sanitizer build.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  // A file that cannot be opened and an empty one both give an object without loaded bytes, not an
  // error.
  if (size <= 0) return f;
  f.bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(f.bytes.data()), static_cast<std::streamsize>(size));
  // A short read would otherwise leave a zero-filled tail.
  f.bytes.resize(static_cast<std::size_t>(in.gcount()));
  return f;
}

}  // namespace mxfsupport

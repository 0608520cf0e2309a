/*
 * Lets the library read and write one growing byte vector as if it were a file. The static
 * callbacks find their object through `user`; reads go through readMemory, and writes copy into
 * the vector and report completion before they return.
 */
#include "ulvomxf_support/InPlaceFile.h"

#include <cstring>

#include "ulvomxf/writer.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf_support/ReadCallbacks.h"

namespace mxfsupport {

int64_t InPlaceFile::read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                          uint64_t length, void* user) {
  const auto* self = static_cast<const InPlaceFile*>(user);
  return readMemory(self->bytes.data(), self->bytes.size(), buffer, offset, position, length);
}

int InPlaceFile::size(int64_t* out, void* user) {
  *out = static_cast<int64_t>(static_cast<const InPlaceFile*>(user)->bytes.size());
  return 0;
}

int64_t InPlaceFile::write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                           uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
  auto* self = static_cast<InPlaceFile*>(user);
  if (position->offset < 0 || position->from_end) return -1;
  const uint64_t at = static_cast<uint64_t>(position->offset);
  // Subtracting from the limit avoids overflow in at + length. With limit 100 and at 90, length 10
  // passes and 11 fails.
  if (at > self->limit || length > self->limit - at) return -1;
  // An unaligned write is only noted and still carried out, so a test can check the flag
  // afterwards.
  if (at % self->unit || length % self->unit) self->misaligned = true;
  // A write past the end grows the vector, and a gap before it reads as zeros.
  if (self->bytes.size() < at + length) self->bytes.resize(at + length);
  memcpy(self->bytes.data() + at, buffer->data + offset, length);
  // Reported only once the bytes are copied, since the buffer may be reused from then on.
  if (completion) ulvomxf_notify_write_done(self->handle, completion);
  return static_cast<int64_t>(length);
}

ulvomxf_callbacks_t InPlaceFile::callbacks(bool writable, void (*uuid)(uint8_t[16])) {
  ulvomxf_callbacks_t cb = readCallbacks(&InPlaceFile::read, &InPlaceFile::size, this, unit);
  if (writable) {
    cb.write = &InPlaceFile::write;
    cb.generate_uuid = uuid;
  }
  return cb;
}

}  // namespace mxfsupport

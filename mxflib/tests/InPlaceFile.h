// A recording held in memory, read and written in place through one set of callbacks.
#pragma once

#include <algorithm>
#include <cstring>

#include "ClipWriterHarness.h"

namespace harness {

struct InPlace {
  Bytes bytes;
  // Passed on as min_io and used by write() to check offsets and lengths. The default of 1 accepts
  // any position.
  uint32_t unit = 1;
  // Sticky: one misaligned write sets it and nothing here clears it, so it can be checked after a
  // whole run.
  bool misaligned = false;
  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user) {
    auto* self = static_cast<InPlace*>(user);
    const uint64_t at = static_cast<uint64_t>(position->offset);
    if (at >= self->bytes.size()) return 0;
    // A read across the end is shortened: 20 bytes at 90 of a 100-byte file return 10. At or past
    // the end the result is 0.
    const uint64_t n = std::min<uint64_t>(length, self->bytes.size() - at);
    memcpy(buffer->data + offset, self->bytes.data() + at, n);
    return static_cast<int64_t>(n);
  }
  static int size(int64_t* out, void* user) {
    *out = static_cast<int64_t>(static_cast<InPlace*>(user)->bytes.size());
    return 0;
  }
  // One handle shared by all instances. It must be set before a write that carries a completion.
  static ulvomxf_file_t*& handle() {
    static ulvomxf_file_t* h = nullptr;
    return h;
  }
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
    auto* self = static_cast<InPlace*>(user);
    const uint64_t at = static_cast<uint64_t>(position->offset);
    // With unit 512, 100 bytes at 1024 are flagged but still stored.
    if (at % self->unit || length % self->unit) self->misaligned = true;
    if (self->bytes.size() < at + length) self->bytes.resize(at + length);
    memcpy(self->bytes.data() + at, buffer->data + offset, length);
    if (completion) ulvomxf_notify_write_done(handle(), completion);
    return static_cast<int64_t>(length);
  }
  ulvomxf_callbacks_t callbacks(bool writable = true) {
    ulvomxf_callbacks_t cb{};
    cb.read = &read;
    cb.get_file_size = &size;
    if (writable) {
      cb.write = &write;
      cb.generate_uuid = &uuid;
    }
    // The object must stay alive and in place while these callbacks are in use.
    cb.user = this;
    cb.min_io = unit;
    return cb;
  }
};

}  // namespace harness

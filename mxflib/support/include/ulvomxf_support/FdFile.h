// A byte source over an open file descriptor (positional reads; the size from fstat).
#pragma once

#include <cstdint>

#include "ulvomxf/types.h"

namespace mxfsupport {

struct FdFile {
  int fd = -1;

  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user);
  static int fileSize(int64_t* size, void* user);
  ulvomxf_callbacks_t callbacks();
};

// pread at a position counted from the start or (from_end) from the end of the file; -1 on failure.
int64_t readFd(int fd, ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
               uint64_t length);

}  // namespace mxfsupport

// The read half of a callback record: a byte source's read and size functions over `user`.
#pragma once

#include <cstdint>

#include "ulvomxf/types.h"

namespace mxfsupport {

inline ulvomxf_callbacks_t readCallbacks(decltype(ulvomxf_callbacks_t::read) read,
                                         decltype(ulvomxf_callbacks_t::get_file_size) size, void* user,
                                         uint32_t minIo = 1) {
  ulvomxf_callbacks_t cb{};
  cb.read = read;
  cb.get_file_size = size;
  cb.user = user;
  cb.min_io = minIo;
  return cb;
}

}  // namespace mxfsupport

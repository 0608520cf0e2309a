// The exception barrier of the C entries: no C++ exception leaves the library. An entry that can
// allocate or throw is a function-try-block ending in ULVOMXF_GUARDED (or ULVOMXF_GUARDED_NULL for
// the entries that return a handle and report through *status).
#pragma once

#include "ulvomxf/status.h"

namespace ulvomxf {

// Called inside a catch handler: an allocation failure is -3, anything else -15; logged with the entry's name.
ulvomxf_status_t caught(const char* fn) noexcept;

}  // namespace ulvomxf

#define ULVOMXF_GUARDED               \
  catch (...) {                       \
    return ulvomxf::caught(__func__); \
  }

#define ULVOMXF_GUARDED_NULL(status)                        \
  catch (...) {                                             \
    const ulvomxf_status_t st_ = ulvomxf::caught(__func__); \
    ulvomxf_status_t* const to_ = (status);                 \
    if (to_) *to_ = st_;                                    \
    return nullptr;                                         \
  }

/*
 * Rethrows the exception being handled so that one shared place can turn its type into a logged
 * status code.
 */
#include "core/Guarded.h"

#include <new>

namespace ulvomxf {

ulvomxf_status_t caught(const char* fn) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: out of memory", fn);
    return ULVOMXF_ERR_ALLOCATION;
  } catch (...) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: internal error", fn);
    return ULVOMXF_ERR_INTERNAL;
  }
}

}  // namespace ulvomxf

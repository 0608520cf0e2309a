// Making a file handle for reading through the caller's callbacks.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// A handle with the caller's callbacks (min_io 0 taken as 1), initialised with `options`; null with
// *status set and the failure logged otherwise. The callbacks are checked by the caller.
ulvomxf_file_t* newReadFile(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status);

}  // namespace ulvomxf::reader

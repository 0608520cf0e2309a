// Frame access of the reader: the checks every frame function makes first.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// The index is initialised and the frame lies inside the clip (any frame while recovery is needed).
ulvomxf_status_t prepare(ulvomxf_file_t* file, uint64_t frame);
// The content-package layout is known, learnt from the file when it is not yet.
ulvomxf_status_t ensureLayout(ulvomxf_file_t* file);

}  // namespace ulvomxf::reader

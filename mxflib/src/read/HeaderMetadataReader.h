// The header metadata of an open clip: preface, content storage, packages, sound descriptors, timecode
// and essence container data, then the essence descriptors.
#pragma once

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// Reads the header metadata in file->header_region into the handle; a header refused leaves none of it
// (as forgetHeader).
ulvomxf_status_t parseHeader(ulvomxf_file_t* file);

// Forgets the header read into file->header_buffer and what points into it (the primer, the
// identifications, the sound streams and their descriptors): before the buffer is let go or refilled.
void forgetHeader(ulvomxf_file_t* file);

}  // namespace ulvomxf::reader

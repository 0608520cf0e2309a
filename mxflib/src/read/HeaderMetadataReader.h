// The header metadata of an open clip: preface, content storage, packages, sound descriptors, timecode
// and essence container data, then the essence descriptors.
#pragma once

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// Reads the header metadata in file->header_region into the handle.
ulvomxf_status_t parseHeader(ulvomxf_file_t* file);

}  // namespace ulvomxf::reader

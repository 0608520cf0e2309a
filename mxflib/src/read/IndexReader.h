// The index the reader loads: items of an index segment and the index entry of a frame.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// Item of an index segment (tags through the primer).
ulvomxf_status_t segmentItem(ulvomxf_file_t* file, const ulvomxf_region_t& seg, const ulvomxf_key_t& key,
                             ulvomxf_region_t* v);

// The index entry of a frame; -11 when it cannot be had, -9 when it is malformed.
ulvomxf_status_t indexEntry(ulvomxf_file_t* file, uint64_t frame, const uint8_t** entry);

}  // namespace ulvomxf::reader

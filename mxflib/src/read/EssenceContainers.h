// The essence containers a partition pack names: picture, sound and data essence of the clip.
#pragma once

#include "core/FileInternal.h"
#include "read/PartitionPack.h"

namespace ulvomxf::reader {

// Recognises the essence containers of the metadata partition pack (kept by the caller's parse).
ulvomxf_status_t recogniseContainers(ulvomxf_file_t* file, const PartitionPack& pp);

}  // namespace ulvomxf::reader

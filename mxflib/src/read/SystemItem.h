// The system item at the start of a content package: continuity count and package metadata set.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"

namespace ulvomxf::reader {

// Parses the system metadata pack at p (the CP start) and gives its continuity count and the region
// after the system item.
ulvomxf_status_t systemItem(const uint8_t* p, uint64_t n, uint16_t* continuity, ulvomxf_region_t* package);

// The UMID at the start of a package metadata set and its length.
ulvomxf_status_t umidOf(const ulvomxf_region_t& pms, const uint8_t** umid, uint16_t* length);

}  // namespace ulvomxf::reader

#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/StaticMetadata.h"

#include <vector>

namespace DalvLib::Testing {

// A clip's metadata whose every set satisfies its schema.
StaticMetadata sampleStaticMetadata();
// count frames of schema-valid per-frame metadata; every third has a PTP timestamp, odd ones a checksum.
std::vector<DynamicMetadata> sampleFrames(std::size_t count);

} // namespace DalvLib::Testing

#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/StaticMetadata.h"

#include "ulvomxf/dynamic_metadata.h"

#include <cstdint>
#include <vector>

// Metadata for the MXF conversion tests. Every value is one the MXF records hold exactly (floats that are
// exact in 32 bits, integers within their fields), so a write and a read give it back unchanged.
namespace DalvLibTest {

// Every set present: three LUTs (the second without identifier), TBCC both ways, two sound streams, a
// descriptive set of each kind with two ancillary devices, two 3D LUT design entries; a ULVOCORE CBE clip.
DalvLib::StaticMetadata fullStaticMetadata();

// A frame record with every item present; values vary with n.
ulvomxf_dynamic_metadata_t fullFrameRecord(std::uint64_t n);

} // namespace DalvLibTest

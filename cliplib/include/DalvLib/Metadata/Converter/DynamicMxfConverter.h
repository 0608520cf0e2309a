#pragma once

#include "DalvLib/DynamicMetadata.h"

#include "ulvomxf/dynamic_metadata.h"

#include <cstdint>

// One frame's metadata between the MXF library's frame record and the metadata model. Stateless, any
// thread. The PTP timestamp, the timecode and the pitch are not converted here.
namespace DalvLib::DynamicMxfConverter {

// INVALID_VALUE for an ancillary count above the record's capacity or a coordinate reference system the
// text conversion refuses.
DynamicMetadata toDynamicMetadata(const ulvomxf_dynamic_metadata_t& record, std::uint64_t frameNumber);

// INVALID_VALUE for ancillary lists that are not both present, differ in length or exceed the record.
ulvomxf_dynamic_metadata_t toMxfFrameMetadata(const DynamicMetadata& metadata);

} // namespace DalvLib::DynamicMxfConverter

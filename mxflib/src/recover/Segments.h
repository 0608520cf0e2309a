// Index segments recovery copies from the partitions it meets, and the entry array inside one.
#pragma once

#include <cstdint>
#include <vector>

#include "recover/Partitions.h"
#include "recover/Scan.h"

namespace ulvomxf::recovery {

using Bytes = std::vector<uint8_t>;

// A copied index segment with the values recovery checks.
struct Segment {
  Bytes bytes;
  uint64_t startPosition = 0, duration = 0;
};

// Reads the index segment of a partition (when it has one and the essence has per-frame entries).
ulvomxf_status_t readSegment(Scan& s, const Pack& pack, bool* found, Segment* seg);

// The entry array of a copied segment: element count and size, checked against the segment.
ulvomxf_status_t entryArray(ulvomxf_file_t* file, const Bytes& seg, uint64_t* offset, uint32_t* count, uint32_t* size);

}  // namespace ulvomxf::recovery

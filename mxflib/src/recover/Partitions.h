// The partitions recovery meets: the values of a body partition pack and the order of the partitions in
// the layouts it rebuilds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recover/Scan.h"

namespace ulvomxf::recovery {

// Values of a partition pack.
struct Pack {
  uint64_t offset = 0;
  uint64_t total = 0;       // pack KLV
  uint64_t overhead = 0;    // pack, fill, header and index bytes: where the essence starts
  uint64_t previous = 0;
  uint64_t headerBytes = 0, indexBytes = 0;
  uint32_t kag = 0, bodySid = 0;
  uint32_t flags = 0;
  uint64_t indexAt = 0;     // offset of the index bytes
};

// Reads the body partition pack at pos and the fill behind it.
ulvomxf_status_t readPack(Scan& s, uint64_t pos, Pack* pack);

inline bool hasEssence(const Pack& p) { return p.bodySid != 0; }

// Indices of the partitions that hold essence, one per index segment.
std::vector<size_t> essencePartitions(const std::vector<Pack>& parts);

// Triads repeat index, header repetition and essence partitions: with a variable-size picture the
// essence comes first (e, i, h, e, i, h, ...), with a constant-size one the index (i, e, h, i, e, h, ...).
bool inTriadsOrder(const Pack& p, size_t index, bool constantSize);

// Bytes of the partitions inserted between the essence of segments 0 .. `segment` (what stream offsets
// leave out): from the first partition behind each essence partition to where the next one's essence starts.
bool insertedBefore(const std::vector<Pack>& parts, uint64_t segment, uint64_t* inserted);

}  // namespace ulvomxf::recovery

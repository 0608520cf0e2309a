// What a successful recovery found, and its hand-over to the handle: partition table, index slots and
// the content-package layout.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileInternal.h"
#include "recover/CpWalker.h"
#include "recover/Partitions.h"
#include "recover/Segments.h"

namespace ulvomxf::recovery {

// Everything a successful recovery hands to the handle.
struct Result {
  std::vector<Pack> partitions;
  std::vector<Bytes> slots;
  uint64_t frames = 0;
  uint64_t lastEnd = 0;
  uint64_t indexDuration = 0;
  uint64_t overhead = 0;
  uint64_t entryArrayOffset = 0;
  uint32_t entryLength = 15;
  bool fromFile = false;  // entry layout and delta entries of a copied segment
  // Triads layout: index and header-repetition partitions (no essence) between the essence partitions.
  bool triads = false;
  // A single body partition whose index segment, in that partition or in the header partition, gives
  // a constant edit unit size.
  uint32_t singleBodyUnit = 0;
  bool indexInHeader = false;
};

// Hands a successful result to the handle.
ulvomxf_status_t commit(ulvomxf_file_t* file, Result& r, const Cp& layout, const std::vector<Cp>& frames, uint64_t firstCp,
                        uint64_t grid);

}  // namespace ulvomxf::recovery

// The content-package walker of recovery: one content package checked item by item through the search
// window, with the layout values the rebuilt index needs.
#pragma once

#include <cstdint>

#include "recover/Scan.h"

namespace ulvomxf::recovery {

// One content package as the walker met it.
struct Cp {
  uint64_t start = 0, end = 0;
  uint16_t continuity = 0;
  uint32_t samples = 0;
  uint32_t pictureItemOffset = 0;
  uint8_t pictureBer = 0;
  uint64_t pictureLength = 0;  // value bytes of the picture item
  uint32_t soundOffset = 0;  // start of the sound part (or where it would be) inside the CP
  uint32_t soundKl = 0, soundItemSize = 0, soundPartSize = 0, dataPartSize = 0;
  bool extendedUmid = false;
};

// The CP walker: checks the content package starting at pos and gives where it ends. Every essence item
// must lie wholly inside the file.
ulvomxf_status_t walkCp(Scan& s, uint64_t pos, const uint64_t* frame, Cp* cp);

}  // namespace ulvomxf::recovery

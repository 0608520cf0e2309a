#pragma once

#include <cstdint>
#include <vector>

#include "ClipSynth.h"

// ULVOCORE pictures: frames of the image SDK's own core coding (Tonra4 log codes of the moving
// scene), deflated for variable-size clips.
namespace DalvTools {

// The scene's frame as 12-bit log R'G'B' codes, width x height x 3.
std::vector<uint16_t> coreCodes(uint32_t width, uint32_t height, uint64_t frame);

std::vector<uint8_t> coreFrame(const SynthOptions& options, uint64_t frame, bool deflate);

}  // namespace DalvTools

// The compute kernels of Metal decoding and the library blob that names them.
#pragma once

#include "Metal/Kernel.h"

#include <cstdint>

namespace vrx {

constexpr const char* kMetalLibraryName = "tarsel_vrx";
constexpr const char* kShuffleKernel = "decode_vrx_row_complete_shuffle_packing";
constexpr const char* kTwoPlaneKernel = "decode_vrx_row_complete_2plane_packing";

// Function constant indexes, as the library declares them.
enum MetalConstant : uint32_t {
    kConstPlaneW = 0,
    kConstPlaneH = 1,
    kConstOutputType = 2,
    kConstSwapPairs = 3,
    kConstGroupsW = 4,
    kConstSampleSize = 5,
    kConstPackingSize = 6,
    kConstLastGroupSizeMinus1 = 7,
};

// Buffer indexes: parameters, input (from the input offset), output, and the frame size (u64).
enum MetalBinding : uint32_t { kBindParameters = 0, kBindInput = 1, kBindOutput = 2, kBindFrameSize = 3 };

// The library blob, a constant array handed to the Metal layer in place.
extern const char* const kEmbeddedMetalLibrary;
extern const uint64_t kEmbeddedMetalLibrarySize;

// Makes the kernels' code known to the Metal layer; idempotent.
void registerMetalKernels();

} // namespace vrx

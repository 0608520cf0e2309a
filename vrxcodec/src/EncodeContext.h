// The encode context: one borrowed input image and the bookkeeping of its slices.
#pragma once

#include "tarsel_vrx.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace vrx {

struct EncodePlane {
    char letter = '?';
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t depth = 0;
};

enum SliceState : uint32_t { kSliceNotStarted = 0, kSliceRunning = 1, kSliceFinished = 2 };

// Worst-case frame size; 0 when the image cannot be encoded.
uint64_t encodeWorstCase(uint32_t type, uint32_t width, uint32_t height);

} // namespace vrx

struct tarsel_vrx_encode_ctx {
    std::vector<vrx::EncodePlane> planes;
    uint8_t reserved = 0;
    uint8_t chunkOrder = 1;
    uint32_t imageType = 0;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    uint32_t sliceCount = 0;
    // Guarded by mutex. Slices beyond the chunk count are empty and have no entry.
    std::vector<uint32_t> sliceState;
    std::vector<uint64_t> sliceSize;
    std::mutex mutex;
};

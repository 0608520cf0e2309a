// The decode context: header fields of one frame and the index of its row chunks.
#pragma once

#include "tarsel_vrx.h"

#include <cstdint>
#include <vector>

namespace vrx {

constexpr uint32_t kFrameHeaderSize = 53;
constexpr uint32_t kPlaneCount = 4;
constexpr uint32_t kLayoutTql0 = 0x54514C30; // "TQL0"

struct PlaneEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    // Byte offsets into the frame, one per plane row: first payload byte and one past the last.
    // 0 marks a row whose chunk was not found (no payload can start at offset 0).
    std::vector<uint64_t> rowStart;
    std::vector<uint64_t> rowEnd;
};

bool contextIsSound(const tarsel_vrx_decode_ctx& ctx);

} // namespace vrx

struct tarsel_vrx_decode_ctx {
    std::vector<vrx::PlaneEntry> planes;
    uint32_t layoutCode = 0;
    uint8_t reserved = 0;
    uint8_t chunkOrder = 0;
    uint32_t imageType = 0;
    const uint8_t* frame = nullptr;
    uint64_t frameSize = 0;
    uint32_t sliceCount = 0;
};

#pragma once

#include "Object.h"

#include <CoreVideo/CoreVideo.h>

#include <atomic>

// A 'y416' image in 64-byte aligned, zero-filled host memory.
struct DalvCVPixelBuffer final : DalvVT::Object {
    ~DalvCVPixelBuffer() override;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytesPerRow = 0;
    OSType pixelFormat = 0;
    std::uint8_t* pixels = nullptr;
    std::atomic<int> locks{0};
};

namespace DalvVT {

constexpr std::size_t kMaxPixelBufferSide = 32768;

// A new buffer of the given size whose rows hold at least `extraBytesPerRow` bytes past the pixels
// and start at multiples of max(64, alignment) bytes. Null status on success.
CVReturn makePixelBuffer(std::size_t width, std::size_t height, OSType pixelFormat, std::size_t alignment,
                         std::size_t extraBytesPerRow, CVPixelBufferRef* out);

} // namespace DalvVT

#pragma once

#include "UlvoImageSdk/Platform.h"

#include <cstdint>

namespace UlvoImageSdk::Platform::detail {

// The bytes the CPU code of a transform reads and writes: a CPU block's data, or the
// contents of a Metal block's buffer (its data() is the MTL::Buffer). Null for other
// platforms and for buffers without host-visible bytes.
std::uint8_t* blockBytes(IMemoryBlock& block);
const std::uint8_t* blockBytes(const IMemoryBlock& block);

// After the CPU wrote a Metal block: makes the GPU copy of a managed buffer current.
void blockWritten(IMemoryBlock& block);

} // namespace UlvoImageSdk::Platform::detail

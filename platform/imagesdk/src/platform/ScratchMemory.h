#pragma once

#include <cstdint>

namespace UlvoImageSdk::Platform::detail {

// Host blocks of the CPU render allocator (the chain's memory between two transforms): a
// transform whose output lands there may leave its rows to be made with the next transform's.
void addScratchBlock(const void* bytes);
void removeScratchBlock(const void* bytes);
bool isScratchBlock(const void* bytes);

} // namespace UlvoImageSdk::Platform::detail

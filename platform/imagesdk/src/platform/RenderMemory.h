#pragma once

namespace UlvoImageSdk::Platform::detail {

// The bytes of the blocks (host blocks, or a Metal buffer's contents) made by allocators created
// with kRenderMemory: the pictures between two transforms of a chain. Thread-safe; a block is
// listed from its making to its end.
void addRenderBlock(const void* bytes);
void removeRenderBlock(const void* bytes);
bool isRenderBlock(const void* bytes);

} // namespace UlvoImageSdk::Platform::detail

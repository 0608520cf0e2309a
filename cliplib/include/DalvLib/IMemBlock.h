#pragma once

#include "DalvLib/Platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DalvLib {

// A byte view of a memory block: first byte and size in bytes.
template <typename T>
struct ByteView {
    T* ptr = nullptr;
    std::size_t size = 0;
};

// A block of memory on a platform. Written by one producer, then read by its consumers; the hand-over
// between them orders the accesses.
class IMemBlock {
public:
    virtual ~IMemBlock();
    virtual Platform platform() const = 0;
    virtual ByteView<std::uint8_t> data() const = 0;
    virtual ByteView<const std::uint8_t> constData() const = 0;
    // The platform's own buffer object (for example a Metal buffer); null for host memory.
    virtual void* nativeHandle() const = 0;
};

// A source of blocks on one platform. Blocks are owned by the caller.
class IMemAllocator {
public:
    virtual ~IMemAllocator();
    virtual Platform platform() const = 0;
    // A block of at least size bytes, or null when the allocator offers no plain allocation.
    virtual std::unique_ptr<IMemBlock> alloc(std::size_t size) = 0;
    // A two-dimensional block; the extents are passed on as the image SDK requests them and pitch
    // receives the distance in bytes from one row to the next.
    virtual std::unique_ptr<IMemBlock> allocPitched(std::size_t width, std::size_t height, std::size_t& pitch) = 0;
};

} // namespace DalvLib

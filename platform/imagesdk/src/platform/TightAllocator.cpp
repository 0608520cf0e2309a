/*
 * Validates allocation requests and passes the accepted ones to the allocBlock of the derived
 * class. The public operations all end in allocAligned, the pitched ones after checking their
 * product for overflow. Block, pitch and offset are written on success and left as they were on
 * failure.
 */
#include "platform/TightAllocator.h"

#include <string>

namespace UlvoImageSdk::Platform::detail {

namespace {

// Larger requests are refused before asking the system (no platform has that much).
constexpr std::uint64_t kMaxBlockBytes = std::uint64_t(1) << 40;

} // namespace

Result TightAllocator::allocAligned(std::uint64_t size, std::uint64_t alignment, SharedPtr<IMemoryBlock>& block)
{
    if (size == 0) {
        return Result(ErrorCode::InvalidArgument, "alloc: size 0");
    }
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64, so 96 is
    // refused. Zero needs its own test because it would pass the bit test.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096) {
        return Result(ErrorCode::InvalidArgument, "alloc: alignment " + std::to_string(alignment) +
                                                      " is not a power of two up to 4096");
    }
    if (size > kMaxBlockBytes) {
        return Result(ErrorCode::OutOfMemory, "alloc: " + std::to_string(size) + " bytes is beyond the 1 TiB limit");
    }
    // Smaller alignments are raised, so a request for 16 reaches allocBlock as 64, which its
    // contract demands.
    SharedPtr<IMemoryBlock> made(allocBlock(size, alignment < 64 ? 64 : alignment));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "alloc: out of memory for " + std::to_string(size) + " bytes");
    }
    block = std::move(made);
    return Result::success();
}

Result TightAllocator::alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block)
{
    return allocAligned(size, 64, block);
}

Result TightAllocator::allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                    SharedPtr<IMemoryBlock>& block)
{
    if (widthBytes == 0 || rows == 0) {
        return Result(ErrorCode::InvalidArgument, "allocPitched: empty image");
    }
    // Dividing avoids a product that could wrap around in 64 bits. For a width of 2^20 bytes the
    // quotient is 2^20, so one row more is refused. The zero test above must come first, as it
    // also protects this division.
    if (rows > kMaxBlockBytes / widthBytes) {
        return Result(ErrorCode::OutOfMemory, "allocPitched: " + std::to_string(widthBytes) + " x " +
                                                  std::to_string(rows) + " bytes is beyond the 1 TiB limit");
    }
    Result r = allocAligned(widthBytes * rows, 64, block);
    if (r) {
        // Rows are packed without padding, so row n starts at n * widthBytes.
        pitch = widthBytes;
    }
    return r;
}

Result TightAllocator::allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                              std::uint64_t& offset, SharedPtr<IMemoryBlock>& block)
{
    Result r = allocPitched(widthBytes, rows, pitch, block);
    if (r) {
        offset = 0;
    }
    return r;
}

} // namespace UlvoImageSdk::Platform::detail

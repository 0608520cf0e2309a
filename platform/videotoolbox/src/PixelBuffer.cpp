/*
 * Creates, describes and gives access to reference-counted images of a single pixel format.
 * Creation checks format, then size, then row layout before it takes memory, and hands out a
 * zero-filled buffer whose first reference belongs to the caller. The pixels can be reached only
 * between a lock and its unlock: the lock count in the buffer gates the base address, while
 * stride, size and format can be read at any time. Given null or an object of another kind, the
 * queries answer null or zero.
 */
#include "PixelBuffer.h"

#include "Dictionary.h"

#include <cstdlib>
#include <cstring>
#include <new>

DalvCVPixelBuffer::~DalvCVPixelBuffer()
{
    // Pairs with aligned_alloc in makePixelBuffer. It also runs when that allocation failed;
    // pixels is then still null, which free ignores.
    std::free(pixels);
}

namespace DalvVT {

CVReturn makePixelBuffer(std::size_t width, std::size_t height, OSType pixelFormat, std::size_t alignment,
                         std::size_t extraBytesPerRow, CVPixelBufferRef* out)
{
    *out = nullptr;
    if (pixelFormat != kCVPixelFormatType_4444AYpCbCr16)
        return fail(kCVReturnInvalidPixelFormat, "only 'y416' pixel buffers are supported");
    if (width == 0 || height == 0 || width > kMaxPixelBufferSide || height > kMaxPixelBufferSide)
        return fail(kCVReturnInvalidSize, "pixel buffer size " + std::to_string(width) + "x" + std::to_string(height) +
                                              " is outside 1x1 to 32768x32768");
    // Alignments are powers of two from 64 to 4096 bytes; extra row bytes at most 64 KiB.
    if (alignment > 4096 || (alignment & (alignment - 1)) || extraBytesPerRow > 65536)
        return fail(kCVReturnInvalidArgument, "row alignment or padding out of range");
    // The power-of-two test above lets 0 and small values through, so 0, 1 and 16 all become 64
    // here. The rounding below divides by this value and needs it to be non-zero.
    if (alignment < 64)
        alignment = 64;
    // A pixel takes 8 bytes, four 16-bit components, and the sum is rounded up to the alignment.
    // Width 9 with no extra bytes and alignment 64: 72 + 63 = 135, 135 / 64 = 2, so the row takes
    // 128 bytes.
    const std::size_t row = (width * 8 + extraBytesPerRow + alignment - 1) / alignment * alignment;
    // As a whole number of aligned rows, the size is a multiple of the alignment, as aligned_alloc
    // expects.
    const std::size_t bytes = row * height; // below 2^38: no overflow on 64-bit
    auto* b = new (std::nothrow) DalvCVPixelBuffer;
    if (!b)
        return kCVReturnAllocationFailed;
    b->pixels = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, bytes));
    if (!b->pixels) {
        // Drops the only reference, which deletes the half-built object; *out is still null.
        b->release();
        return fail(kCVReturnAllocationFailed, "cannot allocate " + std::to_string(bytes) + " bytes of pixels");
    }
    // aligned_alloc leaves the memory uninitialised. The row padding is cleared along with the
    // pixels.
    std::memset(b->pixels, 0, bytes);
    b->width = width;
    b->height = height;
    b->bytesPerRow = row;
    b->pixelFormat = pixelFormat;
    *out = b;
    return kCVReturnSuccess;
}

} // namespace DalvVT

CFDictionaryRef CVPixelFormatDescriptionCreateWithPixelFormatType(CFAllocatorRef allocator, OSType pixelFormat)
{
    if (pixelFormat != kCVPixelFormatType_4444AYpCbCr16)
        return nullptr;
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(allocator, 4, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    if (!d)
        return nullptr;
    // 64 signed bits hold any unsigned 32-bit code without turning it negative.
    const std::int64_t code = pixelFormat;
    const std::int32_t bits = 64;
    CFNumberRef codeNumber = CFNumberCreate(allocator, kCFNumberSInt64Type, &code);
    CFNumberRef bitsNumber = CFNumberCreate(allocator, kCFNumberSInt32Type, &bits);
    if (!codeNumber || !bitsNumber) {
        // Either number may be null here; CFRelease of this library accepts null.
        CFRelease(codeNumber);
        CFRelease(bitsNumber);
        CFRelease(d);
        return nullptr;
    }
    CFDictionarySetValue(d, kCVPixelFormatConstant, codeNumber);
    CFDictionarySetValue(d, kCVPixelFormatBitsPerBlock, bitsNumber);
    CFDictionarySetValue(d, kCVPixelFormatContainsAlpha, kCFBooleanTrue);
    CFDictionarySetValue(d, kCVPixelFormatContainsYCbCr, kCFBooleanTrue);
    // The dictionary took its own references through the kCFType callbacks, so the local ones go.
    // The caller owns the returned dictionary and must release it.
    CFRelease(codeNumber);
    CFRelease(bitsNumber);
    return d;
}

CVReturn CVPixelBufferCreate(CFAllocatorRef, std::size_t width, std::size_t height, OSType pixelFormatType,
                             CFDictionaryRef attributes, CVPixelBufferRef* out)
{
    DalvVT::clearDetail();
    if (!out)
        return kCVReturnInvalidArgument;
    *out = nullptr;
    bool wrongType = false;
    // An absent key gives no value and leads to the default of 64 below. The sign has to be tested
    // before the cast to size_t, which would turn -1 into a huge number.
    const auto alignment = DalvVT::integerValue(attributes, kCVPixelBufferBytesPerRowAlignmentKey, wrongType);
    if (wrongType || (alignment && *alignment < 0))
        return DalvVT::fail(kCVReturnInvalidArgument, "the row alignment is not a non-negative number");
    return DalvVT::makePixelBuffer(width, height, pixelFormatType, alignment ? static_cast<std::size_t>(*alignment) : 64,
                                   0, out);
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer)
{
    CFRetain(buffer);
    return buffer;
}

void CVPixelBufferRelease(CVPixelBufferRef buffer)
{
    CFRelease(buffer);
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags)
{
    if (!DalvVT::objectAs<DalvCVPixelBuffer>(buffer))
        return kCVReturnInvalidArgument;
    // Locks nest: each one needs its own unlock, and the flags make no difference.
    buffer->locks.fetch_add(1, std::memory_order_acq_rel);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags)
{
    if (!DalvVT::objectAs<DalvCVPixelBuffer>(buffer))
        return kCVReturnInvalidArgument;
    // Lowers the count only while it is positive, so a surplus unlock cannot push it below zero
    // and spoil the next lock. A failed exchange reloads held and tries again. Afterwards held is
    // the count before the decrement: 1 means success and leaves 0, while 0 skips the loop and
    // reports an invalid argument.
    int held = buffer->locks.load(std::memory_order_acquire);
    while (held > 0 && !buffer->locks.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel))
        ;
    return held > 0 ? kCVReturnSuccess : kCVReturnInvalidArgument;
}

void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer)
{
    if (!DalvVT::objectAs<DalvCVPixelBuffer>(buffer))
        return nullptr;
    // Any holder's lock opens the address to every caller, since the count does not record who
    // locked.
    return buffer->locks.load(std::memory_order_acquire) > 0 ? buffer->pixels : nullptr;
}

std::size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer)
{
    const auto* b = DalvVT::objectAs<DalvCVPixelBuffer>(buffer);
    return b ? b->bytesPerRow : 0;
}

std::size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer)
{
    const auto* b = DalvVT::objectAs<DalvCVPixelBuffer>(buffer);
    return b ? b->width : 0;
}

std::size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer)
{
    const auto* b = DalvVT::objectAs<DalvCVPixelBuffer>(buffer);
    return b ? b->height : 0;
}

OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer)
{
    const auto* b = DalvVT::objectAs<DalvCVPixelBuffer>(buffer);
    return b ? b->pixelFormat : 0;
}

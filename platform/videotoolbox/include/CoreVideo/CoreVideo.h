#pragma once

// Core Video pixel buffers in host memory, for the one pixel format the platform codec exchanges:
// 'y416', per pixel A, Y', Cb, Cr as little-endian 16-bit samples (alpha full range, Y'CbCr video
// range: a 10-bit code times 64). Rows start 64-byte aligned; a new buffer is zero-filled.

#include <CoreMedia/CoreMedia.h>

using CVReturn = std::int32_t;
using CVOptionFlags = std::uint64_t;
using CVPixelBufferLockFlags = CVOptionFlags;

enum : CVReturn {
    kCVReturnSuccess = 0,
    kCVReturnInvalidArgument = -6661,
    kCVReturnAllocationFailed = -6662,
    kCVReturnInvalidPixelFormat = -6680,
    kCVReturnInvalidSize = -6681,
    kCVReturnPixelBufferNotMetalCompatible = -6691,
};

constexpr OSType kCVPixelFormatType_4444AYpCbCr16 = dalvFourCharCode("y416");
enum : CVPixelBufferLockFlags { kCVPixelBufferLock_ReadOnly = 1 };

using CVImageBufferRef = struct DalvCVPixelBuffer*;
using CVPixelBufferRef = CVImageBufferRef;

// Pixel buffer attributes.
extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;
extern const CFStringRef kCVPixelBufferWidthKey;
extern const CFStringRef kCVPixelBufferHeightKey;
extern const CFStringRef kCVPixelBufferMetalCompatibilityKey;
// A number of bytes; rows are aligned to the larger of it and 64.
extern const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey;

// Image buffer attachments and their values.
extern const CFStringRef kCVImageBufferYCbCrMatrixKey;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_2020;
extern const CFStringRef kCVImageBufferAlphaChannelIsOpaque;

// Pixel format description keys.
extern const CFStringRef kCVPixelFormatConstant;
extern const CFStringRef kCVPixelFormatBitsPerBlock;
extern const CFStringRef kCVPixelFormatContainsAlpha;
extern const CFStringRef kCVPixelFormatContainsYCbCr;

// The description of a known pixel format (only 'y416'), null otherwise. The caller owns it.
CFDictionaryRef CVPixelFormatDescriptionCreateWithPixelFormatType(CFAllocatorRef allocator, OSType pixelFormat);

// Sizes up to 32768 x 32768; the attributes may carry kCVPixelBufferBytesPerRowAlignmentKey.
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, std::size_t width, std::size_t height, OSType pixelFormatType,
                             CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);
// Locks nest; the base address is valid while a lock is held.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags flags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags flags);
// Null while not locked.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
std::size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
std::size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
std::size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);

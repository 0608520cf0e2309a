#pragma once

// Core Media's video format descriptions, block buffers and sample buffers, as far as the platform
// codec uses them. All three are reference-counted Core Foundation objects (CFRetain, CFRelease).

#include <CoreFoundation/CoreFoundation.h>

using CMVideoCodecType = FourCharCode;
using CMItemCount = CFIndex;
using CMBlockBufferFlags = std::uint32_t;

// Four-character codes: the first letter is the most significant byte.
constexpr FourCharCode dalvFourCharCode(const char (&code)[5])
{
    return static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes4444XQ = dalvFourCharCode("ap4x");
constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes4444 = dalvFourCharCode("ap4h");
constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes422HQ = dalvFourCharCode("apch");
constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes422 = dalvFourCharCode("apcn");
constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes422LT = dalvFourCharCode("apcs");
constexpr CMVideoCodecType kCMVideoCodecType_AppleProRes422Proxy = dalvFourCharCode("apco");

enum : OSStatus {
    kCMFormatDescriptionError_InvalidParameter = -12710,
    kCMFormatDescriptionError_AllocationFailed = -12711,
    kCMBlockBufferStructureAllocationFailedErr = -12700,
    kCMBlockBufferBlockAllocationFailedErr = -12701,
    kCMBlockBufferBadCustomBlockSourceErr = -12702,
    kCMBlockBufferBadOffsetParameterErr = -12703,
    kCMBlockBufferBadLengthParameterErr = -12704,
    kCMBlockBufferBadPointerParameterErr = -12705,
    kCMSampleBufferError_AllocationFailed = -12730,
    kCMSampleBufferError_RequiredParameterMissing = -12731,
    kCMSampleBufferError_InvalidMediaFormat = -12743,
};

struct CMTime {
    std::int64_t value;
    std::int32_t timescale;
    std::uint32_t flags;
    std::int64_t epoch;
};
enum : std::uint32_t { kCMTimeFlags_Valid = 1 };
extern const CMTime kCMTimeInvalid;

struct CMSampleTimingInfo {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
};

using CMFormatDescriptionRef = const struct DalvCMFormatDescription*;
using CMVideoFormatDescriptionRef = CMFormatDescriptionRef;
using CMBlockBufferRef = struct DalvCMBlockBuffer*;
using CMSampleBufferRef = struct DalvCMSampleBuffer*;

struct CMVideoDimensions {
    std::int32_t width;
    std::int32_t height;
};

// Width and height must be positive. The extensions are not used.
OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef allocator, CMVideoCodecType codecType, std::int32_t width,
                                        std::int32_t height, CFDictionaryRef extensions,
                                        CMVideoFormatDescriptionRef* formatDescriptionOut);
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef description);
FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef description);

struct CMBlockBufferCustomBlockSource;
enum : CMBlockBufferFlags { kCMBlockBufferAssureMemoryNowFlag = 1 };

// One contiguous block. With memoryBlock given and blockAllocator kCFAllocatorNull the buffer refers
// to the caller's bytes, which must outlive it; with memoryBlock given and any other allocator the
// buffer takes the malloc'ed bytes and frees them. With memoryBlock null the buffer allocates
// blockLength zeroed bytes itself. Custom block sources are not supported.
OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef structureAllocator, void* memoryBlock,
                                            std::size_t blockLength, CFAllocatorRef blockAllocator,
                                            const CMBlockBufferCustomBlockSource* customBlockSource,
                                            std::size_t offsetToData, std::size_t dataLength,
                                            CMBlockBufferFlags flags, CMBlockBufferRef* blockBufferOut);
std::size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer);
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef source, std::size_t offsetToData, std::size_t dataLength,
                                    void* destination);
OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBufferRef destination, std::size_t offsetIntoDestination,
                                       std::size_t dataLength);
// The buffer's contiguous bytes at an offset: lengthAtOffset and totalLength may be null.
OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer, std::size_t offset, std::size_t* lengthAtOffset,
                                     std::size_t* totalLength, char** dataPointer);

using CMSampleBufferMakeDataReadyCallback = OSStatus (*)(CMSampleBufferRef, void*);

// A sample buffer holding one frame: data must be ready, no callback, at most one sample. Timing and
// size entries are optional.
OSStatus CMSampleBufferCreate(CFAllocatorRef allocator, CMBlockBufferRef dataBuffer, Boolean dataReady,
                              CMSampleBufferMakeDataReadyCallback makeDataReadyCallback, void* makeDataReadyRefcon,
                              CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                              CMItemCount numSampleTimingEntries, const CMSampleTimingInfo* sampleTimingArray,
                              CMItemCount numSampleSizeEntries, const std::size_t* sampleSizeArray,
                              CMSampleBufferRef* sampleBufferOut);
// Not retained.
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sample);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sample);

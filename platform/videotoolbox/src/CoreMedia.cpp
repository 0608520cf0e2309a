/*
 * Builds and reads the three CoreMedia objects that carry a compressed frame: a format description
 * with codec and size, a block buffer with the bytes, and a sample buffer that ties both to a
 * presentation time. The create calls clear the error detail, null the output, check their
 * arguments and set the output only once the object is complete. The sample buffer retains its
 * parts, so the caller may release them after creating it. Getters return borrowed pointers and
 * give zero or null for an object of another type.
 */
#include "MediaTypes.h"

#include <cstring>
#include <new>

const CMTime kCMTimeInvalid{0, 0, 0, 0};

OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef, CMVideoCodecType codecType, std::int32_t width,
                                        std::int32_t height, CFDictionaryRef, CMVideoFormatDescriptionRef* out)
{
    DalvVT::clearDetail();
    if (!out)
        return DalvVT::fail(kCMFormatDescriptionError_InvalidParameter, "no output for the format description");
    *out = nullptr;
    if (width <= 0 || height <= 0)
        return DalvVT::fail(kCMFormatDescriptionError_InvalidParameter,
                            "video size " + std::to_string(width) + "x" + std::to_string(height) + " is not positive");
    auto* d = new (std::nothrow) DalvCMFormatDescription(codecType, width, height);
    if (!d)
        return kCMFormatDescriptionError_AllocationFailed;
    *out = d;
    return noErr;
}

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef description)
{
    const auto* d = DalvVT::objectAs<DalvCMFormatDescription>(description);
    return d ? CMVideoDimensions{d->width, d->height} : CMVideoDimensions{0, 0};
}

FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef description)
{
    const auto* d = DalvVT::objectAs<DalvCMFormatDescription>(description);
    return d ? d->codecType : 0;
}

OSStatus CMBlockBufferCreateWithMemoryBlock(CFAllocatorRef, void* memoryBlock, std::size_t blockLength,
                                            CFAllocatorRef blockAllocator,
                                            const CMBlockBufferCustomBlockSource* customBlockSource,
                                            std::size_t offsetToData, std::size_t dataLength, CMBlockBufferFlags,
                                            CMBlockBufferRef* out)
{
    DalvVT::clearDetail();
    if (!out)
        return kCMBlockBufferBadPointerParameterErr;
    *out = nullptr;
    if (customBlockSource)
        return DalvVT::fail(kCMBlockBufferBadCustomBlockSourceErr, "custom block sources are not supported");
    // The offset is checked first so that the subtraction below cannot wrap. With a block of 100
    // bytes and an offset of 20, a data length of 80 passes and 81 fails.
    if (offsetToData > blockLength)
        return DalvVT::fail(kCMBlockBufferBadOffsetParameterErr, "data offset beyond the block");
    if (dataLength > blockLength - offsetToData)
        return DalvVT::fail(kCMBlockBufferBadLengthParameterErr, "data length beyond the block");
    auto* b = new (std::nothrow) DalvCMBlockBuffer;
    if (!b)
        return kCMBlockBufferStructureAllocationFailedErr;
    if (memoryBlock) {
        b->block = static_cast<std::uint8_t*>(memoryBlock);
        // With any allocator but kCFAllocatorNull the buffer takes the block over and later calls
        // std::free on it, so the memory must come from malloc. With kCFAllocatorNull the caller
        // must keep the bytes alive as long as the buffer. On the failures above, the block stays
        // with the caller.
        b->owned = blockAllocator != kCFAllocatorNull;
    } else {
        // The new block is zeroed. A length of 0 still asks for one byte, because calloc may
        // return null for an empty request and null has to mean failure here.
        b->block = static_cast<std::uint8_t*>(std::calloc(blockLength ? blockLength : 1, 1));
        b->owned = true;
        if (!b->block) {
            // The destructor then frees a null block, which does nothing.
            b->release();
            return kCMBlockBufferBlockAllocationFailedErr;
        }
    }
    b->offset = offsetToData;
    b->length = dataLength;
    *out = b;
    return noErr;
}

std::size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer)
{
    const auto* b = DalvVT::objectAs<DalvCMBlockBuffer>(buffer);
    return b ? b->length : 0;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef source, std::size_t offsetToData, std::size_t dataLength,
                                    void* destination)
{
    const auto* b = DalvVT::objectAs<DalvCMBlockBuffer>(source);
    if (!b || (!destination && dataLength))
        return kCMBlockBufferBadPointerParameterErr;
    // Offsets count from the start of the data, not of the block: with `offset` 20, an offset of 5
    // here reads from block byte 25. Comparing with the remaining length avoids overflow of offset
    // plus length.
    if (offsetToData > b->length || dataLength > b->length - offsetToData)
        return kCMBlockBufferBadLengthParameterErr;
    if (dataLength)
        std::memcpy(destination, b->block + b->offset + offsetToData, dataLength);
    return noErr;
}

OSStatus CMBlockBufferReplaceDataBytes(const void* source, CMBlockBufferRef destination, std::size_t offsetIntoDestination,
                                       std::size_t dataLength)
{
    auto* b = destination;
    // A copy of no bytes may pass a null source, and memcpy is then skipped because it must not be
    // given null even for length 0.
    if (!DalvVT::objectAs<DalvCMBlockBuffer>(b) || (!source && dataLength))
        return kCMBlockBufferBadPointerParameterErr;
    if (offsetIntoDestination > b->length || dataLength > b->length - offsetIntoDestination)
        return kCMBlockBufferBadLengthParameterErr;
    if (dataLength)
        std::memcpy(b->block + b->offset + offsetIntoDestination, source, dataLength);
    return noErr;
}

OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef buffer, std::size_t offset, std::size_t* lengthAtOffset,
                                     std::size_t* totalLength, char** dataPointer)
{
    const auto* b = DalvVT::objectAs<DalvCMBlockBuffer>(buffer);
    if (!b)
        return kCMBlockBufferBadPointerParameterErr;
    // An offset equal to the length is allowed and gives 0 remaining bytes and a pointer just past
    // the data.
    if (offset > b->length)
        return kCMBlockBufferBadOffsetParameterErr;
    // The data is one contiguous run, so all of the rest is reachable from the returned pointer.
    // The pointer is borrowed and is valid only while the buffer lives.
    if (lengthAtOffset)
        *lengthAtOffset = b->length - offset;
    if (totalLength)
        *totalLength = b->length;
    if (dataPointer)
        *dataPointer = reinterpret_cast<char*>(b->block + b->offset + offset);
    return noErr;
}

OSStatus CMSampleBufferCreate(CFAllocatorRef, CMBlockBufferRef dataBuffer, Boolean dataReady,
                              CMSampleBufferMakeDataReadyCallback makeDataReadyCallback, void*,
                              CMFormatDescriptionRef formatDescription, CMItemCount numSamples,
                              CMItemCount numSampleTimingEntries, const CMSampleTimingInfo* sampleTimingArray,
                              CMItemCount numSampleSizeEntries, const std::size_t* sampleSizeArray,
                              CMSampleBufferRef* out)
{
    DalvVT::clearDetail();
    if (!out)
        return kCMSampleBufferError_RequiredParameterMissing;
    *out = nullptr;
    // There is no deferred loading: the data has to be present now, and a callback that would
    // supply it later is refused.
    if (!dataReady || makeDataReadyCallback)
        return DalvVT::fail(kCMSampleBufferError_RequiredParameterMissing, "sample data must be ready");
    // Each count is 0 or 1, and a count of 1 needs its array, since element 0 is read below.
    if (numSamples < 0 || numSamples > 1 || numSampleTimingEntries < 0 || numSampleTimingEntries > 1 ||
        numSampleSizeEntries < 0 || numSampleSizeEntries > 1 || (numSampleTimingEntries && !sampleTimingArray) ||
        (numSampleSizeEntries && !sampleSizeArray))
        return DalvVT::fail(kCMSampleBufferError_RequiredParameterMissing, "a sample buffer holds at most one sample");
    if (dataBuffer && !DalvVT::objectAs<DalvCMBlockBuffer>(dataBuffer))
        return kCMSampleBufferError_RequiredParameterMissing;
    if (formatDescription && !DalvVT::objectAs<DalvCMFormatDescription>(formatDescription))
        return kCMSampleBufferError_InvalidMediaFormat;
    // A given size must match the whole data length: for a 5000-byte buffer only 5000 passes.
    if (numSampleSizeEntries && sampleSizeArray[0] != CMBlockBufferGetDataLength(dataBuffer))
        return DalvVT::fail(kCMSampleBufferError_RequiredParameterMissing, "sample size differs from the data length");
    auto* s = new (std::nothrow) DalvCMSampleBuffer;
    if (!s)
        return kCMSampleBufferError_AllocationFailed;
    // The sample takes its own references, which its destructor releases. CFRetain passes null
    // through, so a missing buffer or format is stored as null.
    s->data = static_cast<CMBlockBufferRef>(const_cast<void*>(CFRetain(dataBuffer)));
    s->format = static_cast<CMFormatDescriptionRef>(CFRetain(formatDescription));
    // Of the timing entry only the presentation time is kept; without an entry it stays all zero.
    if (numSampleTimingEntries)
        s->presentationTimeStamp = sampleTimingArray[0].presentationTimeStamp;
    *out = s;
    return noErr;
}

CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sample)
{
    const auto* s = DalvVT::objectAs<DalvCMSampleBuffer>(sample);
    return s ? s->data : nullptr;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sample)
{
    const auto* s = DalvVT::objectAs<DalvCMSampleBuffer>(sample);
    return s ? s->format : nullptr;
}

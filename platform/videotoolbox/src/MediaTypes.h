/*
 * Defines the objects behind the CoreMedia handles as plain data on a reference-counted base; the
 * create calls fill them in and their destructors give back what they hold.
 */
#pragma once

#include "Object.h"

#include <CoreMedia/CoreMedia.h>

#include <cstdlib>

struct DalvCMFormatDescription final : DalvVT::Object {
    DalvCMFormatDescription(CMVideoCodecType type, std::int32_t w, std::int32_t h) : codecType(type), width(w), height(h) {}
    CMVideoCodecType codecType;
    std::int32_t width;
    std::int32_t height;
};

// One contiguous block: either the caller's bytes (not owned) or malloc'ed bytes the buffer frees.
struct DalvCMBlockBuffer final : DalvVT::Object {
    ~DalvCMBlockBuffer() override
    {
        if (owned)
            std::free(block);
    }
    std::uint8_t* block = nullptr;
    bool owned = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Owns one reference to each part, either of which may be null, since CFRelease ignores null.
struct DalvCMSampleBuffer final : DalvVT::Object {
    ~DalvCMSampleBuffer() override
    {
        CFRelease(data);
        CFRelease(format);
    }
    CMBlockBufferRef data = nullptr;
    CMFormatDescriptionRef format = nullptr;
    CMTime presentationTimeStamp{};
};

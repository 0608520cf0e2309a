#pragma once

#include "UlvoImageSdk/Platform.h"

// The declarations of every operation of the SDK's memory allocator interface, for the body of an
// allocator that implements them.
#define DALV_SDK_ALLOCATOR_OPERATIONS                                                                       \
    void release() override;                                                                                \
    UlvoImageSdk::Types::UUID interfaceId() const override;                                                 \
    UlvoImageSdk::Types::UUID platformId() const override;                                                  \
    UlvoImageSdk::Result alloc(std::uint64_t size,                                                          \
                               UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override; \
    UlvoImageSdk::Result allocAligned(std::uint64_t size, std::uint64_t alignment,                          \
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) \
        override;                                                                                           \
    UlvoImageSdk::Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,   \
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) \
        override;                                                                                           \
    UlvoImageSdk::Result allocPitchedWithOffset(                                                            \
        std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch, std::uint64_t& offset,          \
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;                     \
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override; \
    UlvoImageSdk::Result releaseCache() override

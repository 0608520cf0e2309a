#pragma once

#include "DalvLib/IMemBlock.h"

#include <UlvoImageSdk/Platform.h>

#include <memory>

namespace DalvLib::Sdk {

// A library allocator seen as an SDK memory allocator. Library failures (an ErrorValue, any other
// exception, or no block) come back as failed SDK results; nothing is thrown into the SDK.
// Made with new; release() deletes.
class SdkAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    // An empty allocator: ErrorValue INVALID_ARGUMENT "dalvAllocator must not be nullptr.".
    explicit SdkAllocator(std::shared_ptr<IMemAllocator> allocator);
    ~SdkAllocator() override;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    UlvoImageSdk::Result alloc(std::uint64_t size,
                               UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    // The alignment is not used.
    UlvoImageSdk::Result allocAligned(std::uint64_t size, std::uint64_t alignment,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    // The offset is always 0.
    UlvoImageSdk::Result
    allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch, std::uint64_t& offset,
                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override;
    UlvoImageSdk::Result releaseCache() override;

    const std::shared_ptr<IMemAllocator>& allocator() const noexcept { return mAllocator; }

private:
    std::shared_ptr<IMemAllocator> mAllocator;
    UlvoImageSdk::Types::UUID mPlatform;
};

} // namespace DalvLib::Sdk

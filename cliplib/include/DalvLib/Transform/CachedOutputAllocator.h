#pragma once

#include "UlvoImageSdk/Platform.h"

#include <memory>

namespace DalvLib::Sdk {

// Recycles output blocks: a released block serves the next request of the same size. Only the
// pitched forms are served; a size change drops the cached blocks. Blocks may outlive it.
class CachedOutputAllocator : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    explicit CachedOutputAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base);
    ~CachedOutputAllocator() override;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    UlvoImageSdk::Result alloc(std::uint64_t size,
                               UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocAligned(std::uint64_t size, std::uint64_t alignment,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result
    allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch, std::uint64_t& offset,
                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override;
    UlvoImageSdk::Result releaseCache() override;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

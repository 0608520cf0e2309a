#pragma once

#include "UlvoImageSdk/Platform.h"

#include <cstddef>
#include <memory>

namespace DalvLib::Sdk {

// Recycles the working blocks of a chain: a released block goes back into a short list and serves
// the next request of the same form and size, with the bytes its last user left (callers write
// what they read). Every allocation form is served; at most `keep` idle blocks are kept, the oldest
// dropped first. Blocks may outlive it. Thread-safe.
class RecyclingAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    static constexpr std::size_t kDefaultKeep = 8;

    explicit RecyclingAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base,
                                std::size_t keep = kDefaultKeep);
    ~RecyclingAllocator() override;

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
    // Blocks return when released; nothing to do.
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override;
    // Drops the idle blocks and the base's cache.
    UlvoImageSdk::Result releaseCache() override;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

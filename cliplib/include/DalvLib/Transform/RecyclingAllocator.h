#pragma once

#include "DalvLib/Transform/SdkAllocatorOperations.h"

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

    // free: blocks return when released; nothing to do.
    // releaseCache: drops the idle blocks and the base's cache.
    DALV_SDK_ALLOCATOR_OPERATIONS;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

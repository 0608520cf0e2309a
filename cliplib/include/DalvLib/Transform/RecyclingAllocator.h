#pragma once

#include "DalvLib/Transform/SdkAllocatorOperations.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DalvLib::Sdk {

// Recycles the working blocks of a chain: a released block goes back into a short list and serves
// the next request of the same form and size, with the bytes its last user left (callers write
// what they read). Every allocation form is served; at most `keep` idle blocks of at most
// `idleBytes` together are kept, the oldest dropped first. Blocks may outlive it. Thread-safe.
class RecyclingAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    // While the log signal's listeners (false colour, the probe) keep each frame's log image up to the output,
    // a raw 4K playback's idle log images swung past 8 (850 MB) and one was freed and mapped anew every frame
    // or two; the byte bound below stays what limits the memory kept.
    static constexpr std::size_t kDefaultKeep = 16;
    // The blocks a 4096 x 2160 chain's steady flow hands back before it asks again: three frames in flight,
    // each with two float RGBA images between its transforms (850 MB), not a playback's worth. Below it
    // a Vrx 4K playback freed and mapped anew a 106 MB image every few frames, the kernel clearing each.
    static constexpr std::uint64_t kDefaultIdleBytes = std::uint64_t{1} << 30;

    explicit RecyclingAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base,
                                std::size_t keep = kDefaultKeep, std::uint64_t idleBytes = kDefaultIdleBytes);
    // The bytes of the idle blocks kept now.
    std::uint64_t idleBytes() const;
    ~RecyclingAllocator() override;

    // free: blocks return when released; nothing to do.
    // releaseCache: drops the idle blocks and the base's cache.
    DALV_SDK_ALLOCATOR_OPERATIONS;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk

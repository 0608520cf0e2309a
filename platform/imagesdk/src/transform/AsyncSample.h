#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"

namespace UlvoImageSdk::Transform::detail {

// A frame as a value: every part is fixed when it is handed out. Released samples go back to
// a small pool, so a frame per push costs no allocation in steady state.
class AsyncSample final : public UlvoImageSdk::detail::Object<IAsyncSample> {
public:
    // From the pool or new; null when out of memory.
    static AsyncSample* make(std::uint64_t frame, const Types::Rational& rate,
                             SharedPtr<const Metadata::IMetaElement> metadata, SharedPtr<Platform::IMemoryBlock> memory,
                             SharedPtr<Platform::ITaskFuture> future);
    // Drops the parts (memory goes back to its allocator now) and returns to the pool.
    void release() override;

    AsyncSample(std::uint64_t frame, const Types::Rational& rate, SharedPtr<const Metadata::IMetaElement> metadata,
                SharedPtr<Platform::IMemoryBlock> memory, SharedPtr<Platform::ITaskFuture> future)
        : mFrame(frame), mRate(rate), mMetadata(std::move(metadata)), mMemory(std::move(memory)),
          mFuture(std::move(future))
    {
    }

    std::uint64_t frameNumber() const override { return mFrame; }
    Types::Rational rate() const override { return mRate; }
    SharedPtr<const Metadata::IMetaElement> metadata() const override { return mMetadata; }
    SharedPtr<Platform::IMemoryBlock> memory() const override { return mMemory; }
    SharedPtr<Platform::ITaskFuture> future() const override { return mFuture; }

private:
    std::uint64_t mFrame;
    Types::Rational mRate;
    SharedPtr<const Metadata::IMetaElement> mMetadata;
    SharedPtr<Platform::IMemoryBlock> mMemory;
    SharedPtr<Platform::ITaskFuture> mFuture;
};

} // namespace UlvoImageSdk::Transform::detail

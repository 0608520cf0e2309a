#pragma once

#include "DalvLib/Transform/CustomTransformRegistry.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderMetal.h"

#include <UlvoImageSdk/Transform.h>

#include <deque>
#include <functional>
#include <mutex>

namespace DalvLib::Testing {

// A Vrx decoder instance of the library with test behaviour around it: a hook before each push
// (it sees the command queue) and, when temporal, the precharge contract of a temporal decoder:
// after a jump it expects the four frames before the target in play direction (turning at the
// clip's ends) and gives output only for the target.
class HookedVrxInstance final : public UlvoImageSdk::Transform::ITransformInstance {
public:
    using Hook = std::function<void(std::uint64_t frame, UlvoImageSdk::Platform::ICommandQueue* queue)>;

    HookedVrxInstance(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance> inner, Hook hook,
                      std::uint64_t temporalFrameCount)
        : mInner(std::move(inner)), mHook(std::move(hook)), mFrameCount(temporalFrameCount)
    {
    }

    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return mInner->interfaceId(); }
    UlvoImageSdk::Types::UUID inputPlatform() const override { return mInner->inputPlatform(); }
    UlvoImageSdk::Types::UUID processingPlatform() const override { return mInner->processingPlatform(); }
    UlvoImageSdk::Types::UUID outputPlatform() const override { return mInner->outputPlatform(); }
    std::uint32_t latencyFrames() const override { return 0; }
    bool acceptsHostInput() const override { return mInner->acceptsHostInput(); }
    bool acceptsRateChanges() const override { return true; }
    bool acceptsRandomAccess() const override { return true; }
    UlvoImageSdk::Result flush() override { return mInner->flush(); }
    bool isDeterministic() const override { return true; }
    std::uint64_t workingMemoryBytes() const override { return 0; }
    std::uint64_t outputBufferSize() const override { return mInner->outputBufferSize(); }
    bool hasPrechargeFutures() const override { return mFrameCount != 0; }
    std::uint32_t pendingOutputs() const override { return 0; }
    std::uint32_t droppedInputs() const override { return 0; }
    std::uint32_t allocatorUse() const override { return mInner->allocatorUse(); }
    UlvoImageSdk::Result takePrechargeFutures(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& futures) override
    {
        return mInner->takePrechargeFutures(futures);
    }

    UlvoImageSdk::Result referencedSamples(std::uint64_t frame, std::uint32_t count,
                                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator>&
                                               iterator) override
    {
        if (!hasPrechargeFutures()) {
            return mInner->referencedSamples(frame, count, iterator);
        }
        std::lock_guard lock(mMutex);
        plan(frame);
        iterator = UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator>(
            new Next(mExpected.front()));
        return UlvoImageSdk::Result::success();
    }

    UlvoImageSdk::Result push(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample> input,
                              UlvoImageSdk::Platform::ICommandQueue* queue,
                              UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                              UlvoImageSdk::Platform::IMemoryAllocator* renderAllocator,
                              UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>& output) override
    {
        const std::uint64_t frame = input->frameNumber();
        if (hasPrechargeFutures()) {
            std::lock_guard lock(mMutex);
            if (mExpected.empty() || mExpected.front() != frame) {
                return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::InvalidArgument, "unexpected temporal frame");
            }
            mExpected.pop_front();
            mLast = static_cast<std::int64_t>(frame);
            if (!mExpected.empty()) {
                output = {};
                return UlvoImageSdk::Result::success();
            }
        }
        if (mHook) {
            mHook(frame, queue);
        }
        return mInner->push(std::move(input), queue, outputAllocator, renderAllocator, output);
    }

    // Registers a creator for the Vrx decoder on a platform (1 CPU, 3 Metal) and puts the library's
    // own back when it goes.
    class Registration {
    public:
        Registration(std::uint8_t platform, Hook hook, std::uint64_t temporalFrameCount = 0) : mPlatform(platform)
        {
            Sdk::CustomTransformRegistry::instance().registerCreator(
                platformId(), Sdk::VrxDecoder::transformId(),
                [platform, hook, temporalFrameCount](
                    const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input) {
                    return UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>(
                        new HookedVrxInstance(own(platform, *input), hook, temporalFrameCount));
                });
        }
        ~Registration()
        {
            const std::uint8_t platform = mPlatform;
            Sdk::CustomTransformRegistry::instance().registerCreator(
                platformId(), Sdk::VrxDecoder::transformId(),
                [platform](const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input) {
                    return own(platform, *input);
                });
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        UlvoImageSdk::Types::UUID platformId() const
        {
            return mPlatform == 3 ? UlvoImageSdk::Platform::Metal::platformId()
                                  : UlvoImageSdk::Platform::Cpu::platformId();
        }
        std::uint8_t mPlatform;
    };

    using Instance = ::UlvoImageSdk::SharedPtr<::UlvoImageSdk::Transform::ITransformInstance>;
    static Instance own(std::uint8_t platform, const UlvoImageSdk::Metadata::IMetaElement& input)
    {
        if (platform == 3) {
            return Instance(new ::DalvLib::Sdk::VrxDecoder::VrxDecoderMetal(input));
        }
        return Instance(new ::DalvLib::Sdk::VrxDecoder::VrxDecoderCpu(input, false));
    }

private:
    class Next final : public UlvoImageSdk::Transform::IReferencedSamplesIterator {
    public:
        explicit Next(std::uint64_t frame) : mFrame(frame) {}
        void release() override { delete this; }
        UlvoImageSdk::Types::UUID interfaceId() const override { return Sdk::defaultInterfaceId(); }
        bool next(std::uint64_t& frame) override
        {
            if (mDone) {
                return false;
            }
            frame = mFrame;
            mDone = true;
            return true;
        }
        bool atEnd() const override { return mDone; }

    private:
        std::uint64_t mFrame;
        bool mDone = false;
    };

    // A target that continues the play needs only itself; any other gets four frames before it.
    void plan(std::uint64_t target)
    {
        if (!mExpected.empty() && mExpected.back() == target) {
            return;
        }
        mExpected.clear();
        const auto t = static_cast<std::int64_t>(target);
        const auto last = static_cast<std::int64_t>(mFrameCount) - 1;
        if (mLast >= 0 && (t == mLast + 1 || t == mLast - 1)) {
            mExpected.push_back(target);
            return;
        }
        const bool backward = t == last || (mLast >= 0 && t < mLast && t != 0);
        for (std::int64_t i = 4; i >= 1; --i) {
            std::int64_t f = backward ? t + i : t - i;
            if (f < 0) {
                f = -f;
            } else if (f > last) {
                f = 2 * last - f;
            }
            if (f >= 0 && f <= last && last >= 1) {
                mExpected.push_back(static_cast<std::uint64_t>(f));
            }
        }
        mExpected.push_back(target);
    }

    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance> mInner;
    Hook mHook;
    std::uint64_t mFrameCount;
    std::mutex mMutex; // guards the plan: referencedSamples runs on the SDK thread, like push
    std::deque<std::uint64_t> mExpected;
    std::int64_t mLast = -1;
};

} // namespace DalvLib::Testing

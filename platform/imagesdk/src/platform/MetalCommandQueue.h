#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"
#include "threading/TaskExecutor.h"

#include "Metal/CommandQueue.h"
#include "Metal/Device.h"

#include <mutex>

namespace UlvoImageSdk::Platform::detail {

// A Metal queue: the queue provider over one software-Metal command queue. The library's
// transforms run their host work for this queue on its host lane, one task after the other in
// push order, so work pushed on different queues runs at the same time, as on a GPU.
class MetalCommandQueue final : public UlvoImageSdk::detail::Object<Metal::IQueueProvider> {
public:
    MetalCommandQueue(MTL::Ref<MTL::Device> device, MTL::Ref<MTL::CommandQueue> queue)
        : mDevice(std::move(device)), mQueue(std::move(queue))
    {
    }

    Types::UUID interfaceId() const override { return Metal::queueProviderInterfaceId(); }
    Types::UUID platformId() const override { return Metal::platformId(); }
    MTL::CommandQueue* commandQueue() override { return mQueue.get(); }
    MTL::Device* device() override { return mDevice.get(); }

    // One thread, made on first use; null when it cannot start. Thread-safe.
    Threading::detail::TaskExecutor* hostLane()
    {
        std::call_once(mLaneOnce, [this] { mLane = Threading::detail::TaskExecutor::create(1); });
        return mLane.get();
    }

private:
    MTL::Ref<MTL::Device> mDevice;
    MTL::Ref<MTL::CommandQueue> mQueue;
    std::once_flag mLaneOnce;
    SharedPtr<Threading::detail::TaskExecutor> mLane;
};

} // namespace UlvoImageSdk::Platform::detail

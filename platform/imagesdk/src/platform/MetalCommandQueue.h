#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

#include "Metal/CommandQueue.h"
#include "Metal/Device.h"

namespace UlvoImageSdk::Platform::detail {

// A Metal queue: the queue provider over one software-Metal command queue.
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

private:
    MTL::Ref<MTL::Device> mDevice;
    MTL::Ref<MTL::CommandQueue> mQueue;
};

} // namespace UlvoImageSdk::Platform::detail

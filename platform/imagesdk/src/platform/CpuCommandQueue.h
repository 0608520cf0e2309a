#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"
#include "threading/TaskExecutor.h"

namespace UlvoImageSdk::Platform::detail {

// A CPU queue: the queue provider over the process executor.
class CpuCommandQueue final : public UlvoImageSdk::detail::Object<Cpu::IQueueProvider> {
public:
    explicit CpuCommandQueue(SharedPtr<Threading::detail::TaskExecutor> executor) : mExecutor(std::move(executor)) {}

    Types::UUID interfaceId() const override { return Cpu::queueProviderInterfaceId(); }
    Types::UUID platformId() const override { return Cpu::platformId(); }
    Threading::ITaskExecutor* taskExecutor() override { return mExecutor.get(); }

    const SharedPtr<Threading::detail::TaskExecutor>& executor() const { return mExecutor; }

private:
    SharedPtr<Threading::detail::TaskExecutor> mExecutor;
};

// The library executor that runs a transform's host work for a queue: the executor of a CPU
// queue provider when it is one of the library's, else the process executor. executor is
// null when there is none (not initialised); hold keeps the process executor alive.
struct QueueExecutor {
    Threading::detail::TaskExecutor* executor = nullptr;
    SharedPtr<Threading::detail::TaskExecutor> hold;
};
QueueExecutor executorFor(ICommandQueue* queue);

} // namespace UlvoImageSdk::Platform::detail

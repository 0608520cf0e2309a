#include "platform/CpuCommandQueue.h"

namespace UlvoImageSdk::Platform::detail {

QueueExecutor executorFor(ICommandQueue* queue)
{
    QueueExecutor out;
    if (queue && queue->interfaceId() == Cpu::queueProviderInterfaceId()) {
        // The queue outlives the push that asks, so its executor does too.
        out.executor = dynamic_cast<Threading::detail::TaskExecutor*>(
            static_cast<Cpu::IQueueProvider*>(queue)->taskExecutor());
    }
    if (!out.executor) {
        out.hold = Threading::detail::processExecutor();
        out.executor = out.hold.get();
    }
    return out;
}

} // namespace UlvoImageSdk::Platform::detail

#include "platform/CpuCommandQueue.h"

namespace UlvoImageSdk::Platform::detail {

SharedPtr<Threading::detail::TaskExecutor> executorFor(ICommandQueue* queue)
{
    if (auto* cpu = dynamic_cast<CpuCommandQueue*>(queue); cpu && cpu->executor()) {
        return cpu->executor();
    }
    return Threading::detail::processExecutor();
}

} // namespace UlvoImageSdk::Platform::detail

/*
 * Reports the progress and outcome of one Metal command buffer by reading its state at each call,
 * with nothing cached here.
 */
#include "platform/MetalCommandFuture.h"

namespace UlvoImageSdk::Platform::detail {

std::uint32_t MetalCommandFuture::status() const
{
    switch (mCommands->status()) {
    case MTL::CommandBufferStatus::Enqueued:
        return 0;
    case MTL::CommandBufferStatus::Committed:
    case MTL::CommandBufferStatus::Scheduled:
        return 1;
    case MTL::CommandBufferStatus::Completed:
        return 2;
    // A buffer that was never enqueued lands here too; result() tells that case apart from a
    // failed one.
    default:
        return 4;
    }
}

Result MetalCommandFuture::result() const
{
    if (MTL::Error* error = mCommands->error()) {
        return Result(ErrorCode::Generic, "Metal command buffer failed: " + error->localizedDescription());
    }
    if (mCommands->status() == MTL::CommandBufferStatus::NotEnqueued) {
        return Result(ErrorCode::MissingData, "Metal command buffer was never committed");
    }
    return Result::success();
}

std::uint32_t MetalCommandFuture::wait()
{
    // Blocks the calling thread, then maps the state the buffer ended in.
    mCommands->waitUntilCompleted();
    return status();
}

} // namespace UlvoImageSdk::Platform::detail

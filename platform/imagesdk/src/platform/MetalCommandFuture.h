#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

#include "Metal/CommandBuffer.h"

namespace UlvoImageSdk::Platform::detail {

// The end of one committed command buffer: enqueued 0, committed or scheduled 1, completed
// 2, anything else 4.
class MetalCommandFuture final : public UlvoImageSdk::detail::Object<ITaskFuture> {
public:
    explicit MetalCommandFuture(MTL::Ref<MTL::CommandBuffer> commands) : mCommands(std::move(commands)) {}

    std::uint32_t status() const override;
    Result result() const override;
    std::uint32_t wait() override;

private:
    MTL::Ref<MTL::CommandBuffer> mCommands;
};

} // namespace UlvoImageSdk::Platform::detail

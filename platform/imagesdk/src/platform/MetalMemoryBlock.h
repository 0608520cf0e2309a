#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

#include "Metal/Buffer.h"

namespace UlvoImageSdk::Platform::detail {

// A software-Metal buffer. As device memory (Metal platform) data() is the MTL::Buffer; as
// host memory of the Metal device (CPU platform) data() is its bytes. Either way the native
// handle for the CPU or Metal platform is the buffer.
class MetalMemoryBlock final : public UlvoImageSdk::detail::Object<IMemoryBlock> {
public:
    // Null when out of memory. render: device memory of a kRenderMemory allocator, listed with
    // the render blocks by its bytes.
    static MetalMemoryBlock* create(MTL::Ref<MTL::Buffer> buffer, bool host, bool render = false);
    ~MetalMemoryBlock() override;

    Types::UUID platformId() const override { return mHost ? Cpu::platformId() : Metal::platformId(); }
    std::uint64_t size() const override { return mBuffer->length(); }
    void* data() override { return mHost ? mBuffer->contents() : static_cast<void*>(mBuffer.get()); }
    const void* data() const override { return mHost ? mBuffer->contents() : static_cast<const void*>(mBuffer.get()); }
    void* nativeHandle(const Types::UUID& platform) const override
    {
        return platform == Metal::platformId() || platform == Cpu::platformId() ? mBuffer.get() : nullptr;
    }

private:
    MetalMemoryBlock(MTL::Ref<MTL::Buffer> buffer, bool host) : mBuffer(std::move(buffer)), mHost(host) {}
    MTL::Ref<MTL::Buffer> mBuffer;
    bool mHost;
    const void* mListed = nullptr; // the bytes listed as a render block
};

} // namespace UlvoImageSdk::Platform::detail

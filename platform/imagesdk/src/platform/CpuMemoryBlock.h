#pragma once

#include "UlvoImageSdk/Platform.h"
#include "core/Object.h"

#include <cstdint>

namespace UlvoImageSdk::Platform::detail {

// Host bytes: 64-byte aligned, zero-filled.
class CpuMemoryBlock final : public UlvoImageSdk::detail::Object<IMemoryBlock> {
public:
    // Null when the memory cannot be had. render: a block of a kRenderMemory allocator.
    static CpuMemoryBlock* create(std::uint64_t size, std::uint64_t alignment, bool render = false);
    ~CpuMemoryBlock() override;

    Types::UUID platformId() const override { return Cpu::platformId(); }
    std::uint64_t size() const override { return mSize; }
    void* data() override { return mBytes; }
    const void* data() const override { return mBytes; }
    void* nativeHandle(const Types::UUID&) const override { return nullptr; }

private:
    CpuMemoryBlock(void* bytes, std::uint64_t size, bool render) : mBytes(bytes), mSize(size), mRender(render) {}
    void* mBytes;
    std::uint64_t mSize;
    bool mRender;
};

} // namespace UlvoImageSdk::Platform::detail

/*
 * Backs the tests' allocator with ordinary process memory. CountingAllocator::alloc records the
 * request and hands out a zero-filled VectorBlock through a SharedPtr, and bytesOf copies a
 * block's content out so that it can be used after the block is gone.
 */
#include "LookElements.h"

namespace SdkTest {

namespace {

class VectorBlock final : public UlvoImageSdk::Platform::IMemoryBlock {
public:
    explicit VectorBlock(std::uint64_t size) : mBytes(size, 0) {}
    // Blocks are created with new and free themselves here, so they must not live on the stack.
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return UlvoImageSdk::Platform::Cpu::platformId(); }
    std::uint64_t size() const override { return mBytes.size(); }
    void* data() override { return mBytes.data(); }
    const void* data() const override { return mBytes.data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID&) const override { return nullptr; }

private:
    std::vector<std::uint8_t> mBytes;
};

} // namespace

UlvoImageSdk::Result CountingAllocator::alloc(std::uint64_t size,
                                              UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block)
{
    ++allocs;
    // Kept so that a test can compare the request with the size of the block it received.
    lastSize = size;
    block = UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>(new VectorBlock(size));
    return UlvoImageSdk::Result::success();
}

std::vector<std::uint8_t> bytesOf(const UlvoImageSdk::Platform::IMemoryBlock& block)
{
    const auto* p = static_cast<const std::uint8_t*>(block.data());
    return std::vector<std::uint8_t>(p, p + block.size());
}

} // namespace SdkTest

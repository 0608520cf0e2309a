#pragma once

#include <UlvoImageSdk/Platform.h>

#include <cstdint>

namespace DalvLib::Sdk {

// A larger SDK block presented with a smaller size: input blocks are kept at the largest size
// seen so far and reused for smaller frames. Made with new; release() deletes.
class ReducedMemBlock final : public UlvoImageSdk::Platform::IMemoryBlock {
public:
    // size must not exceed the wrapped block's size.
    ReducedMemBlock(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block, std::uint64_t size);
    ~ReducedMemBlock() override;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    std::uint64_t size() const override;
    void* data() override;
    const void* data() const override;
    void* nativeHandle(const UlvoImageSdk::Types::UUID& platform) const override;

private:
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> mBlock;
    std::uint64_t mSize;
};

} // namespace DalvLib::Sdk

#pragma once

#include "DalvLib/IMemBlock.h"

namespace DalvLib {

// An IMemBlock over a host buffer owned by someone else, who keeps it alive at least as long as the block.
class HostMemBlock : public IMemBlock {
public:
    HostMemBlock(std::uint8_t* data, std::uint64_t size) noexcept : mData(data), mSize(size) {}
    HostMemBlock(const HostMemBlock&) = default;
    HostMemBlock& operator=(const HostMemBlock&) = default;
    ~HostMemBlock() override;

    Platform platform() const override { return Platform::CPU; }
    ByteView<std::uint8_t> data() const override { return {mData, static_cast<std::size_t>(mSize)}; }
    ByteView<const std::uint8_t> constData() const override { return {mData, static_cast<std::size_t>(mSize)}; }
    void* nativeHandle() const override { return nullptr; }

private:
    std::uint8_t* mData;
    std::uint64_t mSize;
};

} // namespace DalvLib

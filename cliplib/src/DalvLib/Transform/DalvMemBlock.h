#pragma once

#include "DalvLib/IMemBlock.h"

#include <UlvoImageSdk/Platform.h>

namespace DalvLib::Sdk {

// A rendered SDK memory block handed to a sink without a copy; holds one reference to it.
class DalvMemBlock final : public IMemBlock {
public:
    // Null block: ErrorValue INVALID_ARGUMENT. An SDK platform the library does not know fails here.
    explicit DalvMemBlock(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block);
    ~DalvMemBlock() override;

    Platform platform() const override;
    ByteView<std::uint8_t> data() const override;
    ByteView<const std::uint8_t> constData() const override;
    void* nativeHandle() const override;

private:
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> mBlock;
    Platform mPlatform;
};

} // namespace DalvLib::Sdk

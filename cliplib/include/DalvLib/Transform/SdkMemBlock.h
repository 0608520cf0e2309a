#pragma once

#include "DalvLib/IMemBlock.h"

#include <UlvoImageSdk/Platform.h>

#include <memory>

namespace DalvLib::Sdk {

// A library memory block seen as an SDK memory block. Made with new; release() deletes.
class SdkMemBlock final : public UlvoImageSdk::Platform::IMemoryBlock {
public:
    // A null block or a block of an unknown platform: ErrorValue.
    explicit SdkMemBlock(std::shared_ptr<IMemBlock> block);
    ~SdkMemBlock() override;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    std::uint64_t size() const override;
    void* data() override;
    const void* data() const override;
    // The platform argument is not looked at.
    void* nativeHandle(const UlvoImageSdk::Types::UUID& platform) const override;

    const std::shared_ptr<IMemBlock>& block() const noexcept { return mBlock; }

private:
    std::shared_ptr<IMemBlock> mBlock;
    UlvoImageSdk::Types::UUID mPlatform;
};

} // namespace DalvLib::Sdk

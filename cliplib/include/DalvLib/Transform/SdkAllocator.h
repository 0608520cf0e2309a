#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/Transform/SdkAllocatorOperations.h"

#include <memory>

namespace DalvLib::Sdk {

// A library allocator seen as an SDK memory allocator. Library failures (an ErrorValue, any other
// exception, or no block) come back as failed SDK results; nothing is thrown into the SDK.
// Made with new; release() deletes.
class SdkAllocator final : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    // An empty allocator: ErrorValue INVALID_ARGUMENT "dalvAllocator must not be nullptr.".
    explicit SdkAllocator(std::shared_ptr<IMemAllocator> allocator);
    ~SdkAllocator() override;

    // allocAligned: the alignment is not used.
    // allocPitchedWithOffset: the offset is always 0.
    DALV_SDK_ALLOCATOR_OPERATIONS;

    const std::shared_ptr<IMemAllocator>& allocator() const noexcept { return mAllocator; }

private:
    std::shared_ptr<IMemAllocator> mAllocator;
    UlvoImageSdk::Types::UUID mPlatform;
};

} // namespace DalvLib::Sdk

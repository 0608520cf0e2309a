/*
 * Shows a library memory block to the SDK through the SDK's block interface. It shares ownership
 * of the block, so the memory stays valid while the wrapper lives, and it asks the block for size
 * and pointer on each call.
 */
#include "DalvLib/Transform/SdkMemBlock.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/SdkPlatform.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <utility>

namespace DalvLib::Sdk {

namespace {

std::shared_ptr<IMemBlock> checked(std::shared_ptr<IMemBlock> block)
{
    if (!block) {
        DALV_THROW(INVALID_ARGUMENT, "dalvMemBlock must not be nullptr.");
    }
    return block;
}

} // namespace

SdkMemBlock::SdkMemBlock(std::shared_ptr<IMemBlock> block)
    : mBlock(checked(std::move(block))),
      mPlatform(SdkPlatform::toSdkPlatformId(static_cast<std::uint8_t>(mBlock->platform())))
{
}

SdkMemBlock::~SdkMemBlock() = default;

void SdkMemBlock::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID SdkMemBlock::interfaceId() const
{
    return defaultInterfaceId();
}

UlvoImageSdk::Types::UUID SdkMemBlock::platformId() const
{
    return mPlatform;
}

std::uint64_t SdkMemBlock::size() const
{
    return mBlock->constData().size;
}

void* SdkMemBlock::data()
{
    // The library is asked only for its const view, so the writable pointer needs the cast.
    return const_cast<std::uint8_t*>(mBlock->constData().ptr);
}

const void* SdkMemBlock::data() const
{
    return mBlock->constData().ptr;
}

void* SdkMemBlock::nativeHandle(const UlvoImageSdk::Types::UUID&) const
{
    return mBlock->nativeHandle();
}

} // namespace DalvLib::Sdk

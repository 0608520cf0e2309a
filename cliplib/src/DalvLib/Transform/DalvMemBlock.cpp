/*
 * Presents an SDK memory block through the library's own block interface without copying its
 * bytes. The platform is translated once at construction and then served from a member, while the
 * views and the native handle are fetched from the block on each call.
 */
#include "Transform/DalvMemBlock.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/SdkPlatform.h"

#include <utility>

namespace DalvLib::Sdk {
namespace {

UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>
checked(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block)
{
    if (!block) {
        DALV_THROW(INVALID_ARGUMENT, "DalvMemBlock: no SDK memory block");
    }
    return block;
}

} // namespace

// checked() rejects a null block before anything dereferences it. mBlock is declared ahead of
// mPlatform and so is initialised first, which the platformId() call depends on; keep that order.
DalvMemBlock::DalvMemBlock(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block)
    : mBlock(checked(std::move(block))), mPlatform(static_cast<Platform>(SdkPlatform::toLibraryPlatform(mBlock->platformId())))
{
}

DalvMemBlock::~DalvMemBlock() = default;

Platform DalvMemBlock::platform() const
{
    return mPlatform;
}

ByteView<std::uint8_t> DalvMemBlock::data() const
{
    return {static_cast<std::uint8_t*>(mBlock->data()), static_cast<std::size_t>(mBlock->size())};
}

ByteView<const std::uint8_t> DalvMemBlock::constData() const
{
    // The const reference limits the calls below to const members of the block.
    const auto& block = *mBlock;
    return {static_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(block.size())};
}

void* DalvMemBlock::nativeHandle() const
{
    return mBlock->nativeHandle(mBlock->platformId());
}

} // namespace DalvLib::Sdk

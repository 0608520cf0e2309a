/*
 * Wraps an SDK memory block and replaces nothing but its reported size and interface id. Bytes,
 * platform and native handle come from the wrapped block, which is held until release() deletes
 * the wrapper.
 */
#include "Transform/ReducedMemBlock.h"

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <utility>

namespace DalvLib::Sdk {

ReducedMemBlock::ReducedMemBlock(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block,
                                 std::uint64_t size)
    : mBlock(std::move(block)), mSize(size)
{
}

ReducedMemBlock::~ReducedMemBlock() = default;

void ReducedMemBlock::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID ReducedMemBlock::interfaceId() const
{
    return defaultInterfaceId();
}

UlvoImageSdk::Types::UUID ReducedMemBlock::platformId() const
{
    return mBlock->platformId();
}

// The size given at construction, not the capacity of the wrapped block.
std::uint64_t ReducedMemBlock::size() const
{
    return mSize;
}

void* ReducedMemBlock::data()
{
    return mBlock->data();
}

const void* ReducedMemBlock::data() const
{
    // Both forward to the wrapped block's writable bytes.
    return mBlock.get()->data();
}

void* ReducedMemBlock::nativeHandle(const UlvoImageSdk::Types::UUID& platform) const
{
    return mBlock->nativeHandle(platform);
}

} // namespace DalvLib::Sdk

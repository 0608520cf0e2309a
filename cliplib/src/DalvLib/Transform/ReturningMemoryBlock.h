#pragma once

#include <UlvoImageSdk/Platform.h>

#include <memory>
#include <utility>

namespace DalvLib::Sdk {

// A block a caching allocator hands out: it answers for the block it wraps and, when released, offers
// that block back to its owner, if the owner still lives, with the key it was handed out for.
// Owner::giveBack(block, key) takes the block (moves it out) when the key is still current; a block
// not taken goes with the wrapper, outside the owner's lock.
template <typename Owner, typename Key>
class ReturningMemoryBlock final : public UlvoImageSdk::Platform::IMemoryBlock {
public:
    ReturningMemoryBlock(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block, std::weak_ptr<Owner> owner,
                         Key key)
        : mBlock(std::move(block)), mOwner(std::move(owner)), mKey(key)
    {
    }

    ~ReturningMemoryBlock() override
    {
        if (const auto owner = mOwner.lock()) {
            owner->giveBack(mBlock, mKey);
        }
    }

    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return mBlock->interfaceId(); }
    UlvoImageSdk::Types::UUID platformId() const override { return mBlock->platformId(); }
    std::uint64_t size() const override { return mBlock->size(); }
    void* data() override { return const_cast<void*>(std::as_const(*mBlock).data()); }
    const void* data() const override { return std::as_const(*mBlock).data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID& platform) const override
    {
        return mBlock->nativeHandle(platform);
    }

private:
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> mBlock;
    std::weak_ptr<Owner> mOwner;
    Key mKey;
};

} // namespace DalvLib::Sdk

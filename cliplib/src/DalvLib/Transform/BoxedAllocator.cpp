/*
 * Hands out image memory that lies centred in a larger, already filled box, which gives the image
 * a border without a copy. prepareBox() must run first: it allocates and fills a box and puts it
 * in the cache. allocPitchedWithOffset() then takes a box from there and reports where the image
 * starts, and giveBack() returns released boxes to the cache. If image and box have the same size,
 * requests go straight to the base allocator. The mutex guards the cache and the pitch.
 */
#include "DalvLib/Transform/BoxedAllocator.h"

#include "DalvLib/ErrorValue.h"
#include "Transform/ReturningMemoryBlock.h"

#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

namespace DalvLib::Sdk {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Platform::ICommandQueue;
using UlvoImageSdk::Platform::IDevice;
using UlvoImageSdk::Platform::IMemoryAllocator;
using UlvoImageSdk::Platform::IMemoryBlock;
using UlvoImageSdk::Platform::ITaskFuture;

namespace {
const char* const kWidthError = "Unexpected image width for boxed allocator.";
const char* const kHeightError = "Unexpected image height for boxed allocator.";
} // namespace

// Held by a shared_ptr that is also passed to each block handed out, as blocks need it to return
// their box.
class BoxedAllocator::Impl {
public:
    // The box and image sizes a block was handed out for.
    struct Geometry {
        std::uint32_t boxWidth;
        std::uint32_t boxHeight;
        std::uint32_t imageWidth;
        std::uint32_t imageHeight;
        bool operator==(const Geometry&) const = default;
    };
    using BoxedMemoryBlock = ReturningMemoryBlock<Impl, Geometry>;

    // Both sizes must agree; an image as wide as the box but lower is still boxed.
    bool unboxed() const { return boxWidth == imageWidth && boxHeight == imageHeight; }

    // Takes a released box back while the geometry is unchanged.
    void giveBack(SharedPtr<IMemoryBlock>& box, const Geometry& geometry)
    {
        const std::lock_guard lock(mutex);
        if (geometry == Geometry{boxWidth, boxHeight, imageWidth, imageHeight}) {
            cache.push_back(std::move(box));
        }
    }

    std::vector<SharedPtr<IMemoryBlock>> cache;
    std::mutex mutex;
    SharedPtr<IMemoryAllocator> base;
    std::uint32_t boxWidth = 0;
    std::uint32_t boxHeight = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    // One value serves all cached boxes; it is the pitch the base allocator reported for the
    // latest one.
    std::uint64_t pitch = 0;
    std::uint64_t fillPattern = 0;
    std::uint8_t pixelSize = 0;
};

BoxedAllocator::BoxedAllocator(SharedPtr<IMemoryAllocator> base, std::uint32_t boxWidth, std::uint32_t boxHeight,
                               std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint8_t pixelSize,
                               std::uint64_t fillPattern)
    : mImpl(std::make_shared<Impl>())
{
    // The offset calculation subtracts image from box sizes as unsigned numbers, which would wrap
    // around if the image were larger.
    if (imageWidth > boxWidth) {
        throw Result(ErrorCode::Generic, kWidthError);
    }
    if (imageHeight > boxHeight) {
        throw Result(ErrorCode::Generic, kHeightError);
    }
    mImpl->base = std::move(base);
    mImpl->boxWidth = boxWidth;
    mImpl->boxHeight = boxHeight;
    mImpl->imageWidth = imageWidth;
    mImpl->imageHeight = imageHeight;
    mImpl->pixelSize = pixelSize;
    mImpl->fillPattern = fillPattern;
}

BoxedAllocator::~BoxedAllocator() = default;

// The base allocator is compared by address, so another allocator of the same kind doesn't match.
bool BoxedAllocator::matches(const SharedPtr<IMemoryAllocator>& base, std::uint32_t boxWidth, std::uint32_t boxHeight,
                             std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint8_t pixelSize) const
{
    const std::lock_guard lock(mImpl->mutex);
    return base.get() == mImpl->base.get() && boxWidth == mImpl->boxWidth && boxHeight == mImpl->boxHeight &&
           imageWidth == mImpl->imageWidth && imageHeight == mImpl->imageHeight && pixelSize == mImpl->pixelSize;
}

// Makes sure that at least one filled box is waiting. Errors are thrown here, whereas the
// allocation methods return them as a Result.
void BoxedAllocator::prepareBox(IDevice& device, ICommandQueue* queue, SharedPtr<ITaskFuture>& future)
{
    Impl& impl = *mImpl;
    const std::lock_guard lock(impl.mutex);
    // A returned box is reused without a new fill. Its border therefore stays as first filled only
    // while users write inside the image area.
    if (impl.unboxed() || !impl.cache.empty()) {
        return;
    }
    if (impl.pixelSize == 0) {
        DALV_THROW(UNKNOWN_ERROR, "Missing pixelSize in BoxedAllocator configuration.");
    }
    SharedPtr<IMemoryBlock> box;
    std::uint64_t pitch = 0;
    // The width is widened to 64 bits before it is multiplied: 4096 pixels of 8 bytes ask for rows
    // of 32768 bytes.
    const Result allocated = impl.base->allocPitched(std::uint64_t{impl.boxWidth} * impl.pixelSize,
                                                     impl.boxHeight, pitch, box);
    if (!allocated || !box) {
        DALV_THROW(MEMORY_ACCESS_ERROR, "Failed to allocate memory for boxed allocator: " << allocated.msg());
    }
    impl.pitch = pitch;
    if (impl.fillPattern != 0) {
        // The pattern is 8 bytes long and stands for one whole pixel, so other pixel sizes would
        // get it out of step.
        if (impl.pixelSize != 8) {
            DALV_THROW(NOT_IMPLEMENTED, "fillPattern only implemented for pitch with multiples of 8");
        }
        if (box->platformId() != UlvoImageSdk::Platform::Cpu::platformId() || !box->data()) {
            DALV_THROW(NOT_IMPLEMENTED, "fillPattern only implemented for Cpu");
        }
        auto* bytes = static_cast<unsigned char*>(box->data());
        // The fill runs over the whole block, padding at the row ends included. A rest of fewer
        // than 8 bytes stays unfilled: 100 bytes give 12 words, or 96 bytes.
        const std::uint64_t words = box->size() / 8;
        for (std::uint64_t i = 0; i < words; ++i) {
            // Copying bytes avoids any demand on the alignment of the box.
            std::memcpy(bytes + i * 8, &impl.fillPattern, 8);
        }
    } else if (device.platformId() == impl.base->platformId()) {
        // Box and device share a platform, so the caller's queue can do the fill, and the future
        // tells the caller when it is done.
        const Result filled = device.fill(*box, 0, queue, future);
        if (!filled) {
            DALV_THROW(MEMORY_ACCESS_ERROR, "Failed to zero-fill memory for boxed allocator: " << filled.msg());
        }
    } else {
        // The box lives on another platform than the caller's device, so a device and queue for
        // that platform are created just for this fill.
        SharedPtr<IDevice> other;
        const Result made = UlvoImageSdk::deviceManager().createDevice(impl.base->platformId(), 0, other);
        if (!made || !other) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't generate SDK device: " << made.msg());
        }
        SharedPtr<ICommandQueue> otherQueue;
        const Result queued = other->createCommandQueue(otherQueue);
        if (!queued || !otherQueue) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't generate SDK queue: " << queued.msg());
        }
        const Result filled = other->fill(*box, 0, otherQueue.get(), future);
        if (!filled) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't fill Buffer: " << filled.msg());
        }
        // The queue goes away at the end of this block, so the fill is waited for here.
        if (future) {
            future->wait();
        }
    }
    // Reached only if filling raised no error; otherwise the exception drops the box and the cache
    // stays empty.
    impl.cache.push_back(std::move(box));
    // A CPU caller gets no future to wait for. The early return above leaves the future as it was
    // passed in.
    if (device.platformId() == UlvoImageSdk::Platform::Cpu::platformId()) {
        future = nullptr;
    }
}

// The object deletes itself, so it must have been created with new and must not be used
// afterwards.
void BoxedAllocator::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID BoxedAllocator::interfaceId() const
{
    static const UlvoImageSdk::Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

UlvoImageSdk::Types::UUID BoxedAllocator::platformId() const
{
    return mImpl->base->platformId();
}

Result BoxedAllocator::alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block)
{
    const std::lock_guard lock(mImpl->mutex);
    if (!mImpl->unboxed()) {
        return Result(ErrorCode::Generic, "Didn't expect alloc to be called by SDK, as we are boxed.");
    }
    return mImpl->base->alloc(size, block);
}

Result BoxedAllocator::allocAligned(std::uint64_t size, std::uint64_t alignment, SharedPtr<IMemoryBlock>& block)
{
    const std::lock_guard lock(mImpl->mutex);
    if (!mImpl->unboxed()) {
        return Result(ErrorCode::Generic, "Didn't expect allocAligned to be called by SDK, as we are boxed.");
    }
    return mImpl->base->allocAligned(size, alignment, block);
}

// This call can't report an offset, so the caller wouldn't learn where in the box the image
// starts. alloc() and allocAligned() refuse for the same reason.
Result BoxedAllocator::allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                    SharedPtr<IMemoryBlock>& block)
{
    const std::lock_guard lock(mImpl->mutex);
    if (!mImpl->unboxed()) {
        return Result(ErrorCode::Generic, "Didn't expect allocPitched to be called by SDK, as we are boxed.");
    }
    return mImpl->base->allocPitched(widthBytes, rows, pitch, block);
}

Result BoxedAllocator::allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                              std::uint64_t& offset, SharedPtr<IMemoryBlock>& block)
{
    Impl& impl = *mImpl;
    // A unique_lock, because the mutex has to be released before the block is wrapped.
    std::unique_lock lock(impl.mutex);
    if (impl.unboxed()) {
        return impl.base->allocPitchedWithOffset(widthBytes, rows, pitch, offset, block);
    }
    // The request must be exactly the configured image; another size would not be centred by the
    // offset below.
    if (rows != impl.imageHeight) {
        return Result(ErrorCode::Generic, kHeightError);
    }
    if (impl.imageWidth > impl.boxWidth || impl.imageHeight > impl.boxHeight ||
        widthBytes != std::uint64_t{impl.imageWidth} * impl.pixelSize) {
        return Result(ErrorCode::Generic, kWidthError);
    }
    // Nothing is allocated here. While earlier boxes are still in use, prepareBox() has to supply
    // another before the next request.
    if (impl.cache.empty()) {
        return Result(ErrorCode::Generic, "Empty Boxed Cache.");
    }
    if (widthBytes > impl.pitch) {
        return Result(ErrorCode::Generic, kWidthError);
    }
    SharedPtr<IMemoryBlock> box = std::move(impl.cache.back());
    impl.cache.pop_back();
    pitch = impl.pitch;
    // Half the spare rows and half the spare columns come before the image. With a 1920x1080 box,
    // a 1900x1001 image, 8-byte pixels and a pitch of 15360, that is 39 * 15360 + 10 * 8 = 599120.
    // The odd spare row ends up below the image.
    offset = impl.pitch * ((impl.boxHeight - impl.imageHeight) / 2) +
             std::uint64_t{impl.pixelSize} * ((impl.boxWidth - impl.imageWidth) / 2);
    // Copied while locked, to be compared when the box comes back.
    const Impl::Geometry geometry{impl.boxWidth, impl.boxHeight, impl.imageWidth, impl.imageHeight};
    lock.unlock();
    // Made and handed out unlocked: a wrapper released here returns its box under the mutex.
    SharedPtr<IMemoryBlock> wrapped(new (std::nothrow) Impl::BoxedMemoryBlock(std::move(box), mImpl, geometry));
    // The box is then let go with the local pointer and doesn't return to the cache.
    if (!wrapped) {
        return Result(ErrorCode::OutOfMemory, "Out of memory for a boxed block.");
    }
    block = std::move(wrapped);
    return Result::success();
}

// Blocks go back by being released, which leads to giveBack().
Result BoxedAllocator::free(SharedPtr<IMemoryBlock>)
{
    return Result(ErrorCode::Generic, "BoxedAllocator::free mustn't be called");
}

// Keeps the cached boxes although it reports success: allocPitchedWithOffset() can't replace them
// by itself.
Result BoxedAllocator::releaseCache()
{
    return Result::success();
}

} // namespace DalvLib::Sdk

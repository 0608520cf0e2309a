/*
 * Presents a library allocator to the image SDK as one of its own memory allocators. The plain and
 * aligned requests end in alloc and the pitched ones in allocPitched; both check that the sizes
 * fit the host and then go through wrap, which runs the library call and puts the block into an
 * SdkMemBlock. Exceptions stop in wrap and become failed results, so SDK callers see only Result
 * values. Nothing is cached here, and a block lives as long as its references.
 */
#include "DalvLib/Transform/SdkAllocator.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/SdkMemBlock.h"
#include "DalvLib/Transform/SdkPlatform.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <limits>
#include <new>
#include <string>
#include <utility>

namespace DalvLib::Sdk {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Platform::IMemoryBlock;

namespace {

std::shared_ptr<IMemAllocator> checked(std::shared_ptr<IMemAllocator> allocator)
{
    // Checked while the members are initialised, because the next initialiser already calls
    // platform() on the pointer.
    if (!allocator) {
        DALV_THROW(INVALID_ARGUMENT, "dalvAllocator must not be nullptr.");
    }
    return allocator;
}

// Runs one library allocation and wraps its block; every failure becomes a failed result.
template <typename Allocate>
Result wrap(Allocate&& allocate, SharedPtr<IMemoryBlock>& out)
{
    try {
        std::unique_ptr<DalvLib::IMemBlock> block = allocate();
        if (!block) {
            return Result(ErrorCode::OutOfMemory, "The allocator gave no block.");
        }
        // The SdkMemBlock constructor can throw, for instance on a platform without an SDK id;
        // that too ends in the handlers below.
        SharedPtr<IMemoryBlock> wrapped(new SdkMemBlock(std::shared_ptr<DalvLib::IMemBlock>(std::move(block))));
        if (!wrapped) {
            return Result(ErrorCode::OutOfMemory, "Out of memory for a block reference.");
        }
        // Assigned only once everything has succeeded, so a failure leaves the caller's reference
        // as it was.
        out = std::move(wrapped);
        return Result::success();
    } catch (const ErrorValue& error) {
        return Result(std::string(error.message()));
    } catch (const std::bad_alloc&) {
        // Must be caught before std::exception, its base class, or the OutOfMemory code would be
        // lost.
        return Result(ErrorCode::OutOfMemory, "Out of memory.");
    } catch (const std::exception& error) {
        return Result(std::string(error.what()));
    } catch (...) {
        return Result(std::string("Unknown allocator failure."));
    }
}

bool fitsSize(std::uint64_t value)
{
    // Matters where size_t has 32 bits: 4294967296 is refused there, while the cast would turn it
    // into 0.
    return value <= std::numeric_limits<std::size_t>::max();
}

} // namespace

SdkAllocator::SdkAllocator(std::shared_ptr<IMemAllocator> allocator)
    : mAllocator(checked(std::move(allocator))),
      mPlatform(SdkPlatform::toSdkPlatformId(static_cast<std::uint8_t>(mAllocator->platform())))
{
}

SdkAllocator::~SdkAllocator() = default;

void SdkAllocator::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID SdkAllocator::interfaceId() const
{
    return defaultInterfaceId();
}

UlvoImageSdk::Types::UUID SdkAllocator::platformId() const
{
    return mPlatform;
}

Result SdkAllocator::alloc(std::uint64_t size, SharedPtr<IMemoryBlock>& block)
{
    if (!fitsSize(size)) {
        return Result(ErrorCode::OutOfMemory, "Requested size too large.");
    }
    return wrap([&] { return mAllocator->alloc(static_cast<std::size_t>(size)); }, block);
}

Result SdkAllocator::allocAligned(std::uint64_t size, std::uint64_t, SharedPtr<IMemoryBlock>& block)
{
    return alloc(size, block);
}

Result SdkAllocator::allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                  SharedPtr<IMemoryBlock>& block)
{
    if (!fitsSize(widthBytes) || !fitsSize(rows)) {
        return Result(ErrorCode::OutOfMemory, "Requested size too large.");
    }
    // The library writes a size_t and the SDK expects 64 bits, hence the local value. It is copied
    // out only on success, so a failed call leaves pitch untouched.
    std::size_t libraryPitch = 0;
    Result result = wrap(
        [&] {
            return mAllocator->allocPitched(static_cast<std::size_t>(widthBytes), static_cast<std::size_t>(rows),
                                            libraryPitch);
        },
        block);
    if (result) {
        pitch = libraryPitch;
    }
    return result;
}

Result SdkAllocator::allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                            std::uint64_t& offset, SharedPtr<IMemoryBlock>& block)
{
    // The image starts at the beginning of its block. The offset is set even when the allocation
    // then fails.
    offset = 0;
    return allocPitched(widthBytes, rows, pitch, block);
}

Result SdkAllocator::free(SharedPtr<IMemoryBlock>)
{
    // Only the reference passed in is dropped here; the memory goes when the last holder releases
    // the block.
    return Result::success();
}

Result SdkAllocator::releaseCache()
{
    return Result::success();
}

} // namespace DalvLib::Sdk

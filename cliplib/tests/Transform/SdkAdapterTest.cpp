/*
 * Checks the adapters that let the SDK work with the library's platform numbers, memory allocators
 * and groups of futures. Fakes with scripted answers stand in on the far side of an adapter, and
 * the expectations read what comes out on the near side. Library errors show up in two ways: the
 * platform mapping and the SdkAllocator constructor throw ErrorValue, while allocation calls turn
 * the same kind of error into a failed SDK Result. For futures, status 2 counts as finished and
 * the other numbers are reported to the caller.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/MultiFuture.h"
#include "DalvLib/Transform/SdkAllocator.h"
#include "DalvLib/Transform/SdkMemBlock.h"
#include "DalvLib/Transform/SdkPlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

namespace P = UlvoImageSdk::Platform;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;

// A block of plain memory that claims whatever platform it is given, so that a Metal block can be
// tested without a Metal device.
class VectorBlock final : public IMemBlock {
public:
    explicit VectorBlock(std::size_t size, Platform platform = Platform::CPU) : mBytes(size), mPlatform(platform) {}
    Platform platform() const override { return mPlatform; }
    ByteView<std::uint8_t> data() const override { return {mBytes.data(), mBytes.size()}; }
    ByteView<const std::uint8_t> constData() const override { return {mBytes.data(), mBytes.size()}; }
    // One byte past data(), so that a test can tell whether an adapter asked for the native handle
    // or simply returned the data pointer.
    void* nativeHandle() const override { return const_cast<std::uint8_t*>(mBytes.data() + 1); }

private:
    // Mutable because data() is const and yet hands out a writable view.
    mutable std::vector<std::uint8_t> mBytes;
    Platform mPlatform;
};

enum class Mode { Works, Throws, Null };

// Passes or fails on request: both allocation methods end in make(), which throws, returns null or
// builds a block according to the mode.
class FakeAllocator final : public IMemAllocator {
public:
    explicit FakeAllocator(Mode mode, Platform platform = Platform::CPU) : mMode(mode), mPlatform(platform) {}
    Platform platform() const override { return mPlatform; }
    std::unique_ptr<IMemBlock> alloc(std::size_t size) override { return make(size); }
    std::unique_ptr<IMemBlock> allocPitched(std::size_t width, std::size_t height, std::size_t& pitch) override
    {
        // Rounds the width up to the next multiple of 16: 20 gives 35 / 16 = 2, hence 32. The
        // pitch is written before make() runs, so it has changed even when the allocation then
        // fails.
        pitch = (width + 15) / 16 * 16;
        return make(pitch * height);
    }

private:
    std::unique_ptr<IMemBlock> make(std::size_t size)
    {
        if (mMode == Mode::Throws) {
            DALV_THROW(MEMORY_ACCESS_ERROR, "pool exhausted");
        }
        if (mMode == Mode::Null) {
            return nullptr;
        }
        return std::make_unique<VectorBlock>(size, mPlatform);
    }
    Mode mMode;
    Platform mPlatform;
};

TEST(SdkPlatformTest, MapsBothWays)
{
    // One row serves both directions, so a pair that is swapped in only one of the two mappings
    // fails here.
    const std::vector<std::pair<std::uint8_t, UlvoImageSdk::Types::UUID>> table = {
        {1, P::Cpu::platformId()},
        {2, P::OpenCl::platformId()},
        {3, P::Metal::platformId()},
        {4, P::Cuda::platformId()},
    };
    for (const auto& [number, id] : table) {
        EXPECT_EQ(SdkPlatform::toSdkPlatformId(number), id);
        EXPECT_EQ(SdkPlatform::toLibraryPlatform(id), number);
    }
}

TEST(SdkPlatformTest, RefusesUnknownValues)
{
    // Zero and an unlisted number are told apart by code and message: 0 is an invalid value, 5 is
    // merely not implemented. FAIL() leaves the test when nothing is thrown.
    try {
        SdkPlatform::toSdkPlatformId(0);
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_VALUE);
        EXPECT_STREQ(error.message(), "No Platform");
    }
    try {
        SdkPlatform::toSdkPlatformId(5);
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::NOT_IMPLEMENTED);
        EXPECT_STREQ(error.message(), "Unknown Platform");
    }
    try {
        SdkPlatform::toLibraryPlatform(UlvoImageSdk::Types::UUID());
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::NOT_IMPLEMENTED);
        EXPECT_STREQ(error.message(), "Unknown SDK Platform");
    }
}

TEST(SdkAllocatorTest, RefusesAnEmptyAllocator)
{
    try {
        SdkAllocator allocator(nullptr);
        FAIL();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::INVALID_ARGUMENT);
        EXPECT_STREQ(error.message(), "dalvAllocator must not be nullptr.");
    }
}

TEST(SdkAllocatorTest, WrapsLibraryBlocks)
{
    // Metal rather than the default CPU, so that an adapter which always answered CPU would be
    // caught.
    SharedPtr<P::IMemoryAllocator> allocator(new SdkAllocator(std::make_shared<FakeAllocator>(Mode::Works,
                                                                                              Platform::Metal)));
    EXPECT_EQ(allocator->platformId(), P::Metal::platformId());

    SharedPtr<P::IMemoryBlock> block;
    ASSERT_TRUE(allocator->allocAligned(100, 4096, block));
    ASSERT_TRUE(block);
    // The size reported is the 100 bytes asked for, not a size rounded up to the alignment of
    // 4096.
    EXPECT_EQ(block->size(), 100U);
    EXPECT_EQ(block->platformId(), P::Metal::platformId());
    EXPECT_EQ(block->data(), std::as_const(*block).data());
    // The fake's handle lies one byte after its data, so this holds only if the call reaches the
    // block's own nativeHandle().
    EXPECT_EQ(block->nativeHandle(P::Cpu::platformId()), static_cast<const std::uint8_t*>(block->data()) + 1);

    std::uint64_t pitch = 0;
    // Starts at a value other than 0, so that the check below proves the call wrote the offset.
    std::uint64_t offset = 77;
    SharedPtr<P::IMemoryBlock> pitched;
    ASSERT_TRUE(allocator->allocPitchedWithOffset(20, 3, pitch, offset, pitched));
    // The fake rounds the width of 20 up to 32, and three rows of 32 bytes make the 96 bytes
    // checked below.
    EXPECT_EQ(pitch, 32U);
    EXPECT_EQ(offset, 0U);
    EXPECT_EQ(pitched->size(), 96U);
    // Writes the whole block through the SDK interface, which shows that the adapter gives access
    // to all 96 bytes.
    std::memset(pitched->data(), 0xAB, 96);
    EXPECT_TRUE(allocator->free(pitched));
    EXPECT_TRUE(allocator->releaseCache());
}

// A library failure is a failed SDK result and never a success with an empty block.
TEST(SdkAllocatorTest, LibraryFailuresBecomeFailedResults)
{
    struct Case {
        Mode mode;
        const char* message;
    };
    const std::vector<Case> cases = {{Mode::Throws, "pool exhausted"}, {Mode::Null, "The allocator gave no block."}};
    for (const auto& c : cases) {
        SdkAllocator allocator(std::make_shared<FakeAllocator>(c.mode));
        SharedPtr<P::IMemoryBlock> block;
        Result plain = allocator.alloc(64, block);
        EXPECT_FALSE(plain);
        EXPECT_STREQ(plain.msg(), c.message);
        // The fake has already set its own pitch to 16 when it fails. The caller's 5 must survive,
        // so the adapter may hand the pitch on only after success.
        std::uint64_t pitch = 5;
        Result pitched = allocator.allocPitched(8, 8, pitch, block);
        EXPECT_FALSE(pitched);
        EXPECT_STREQ(pitched.msg(), c.message);
        EXPECT_EQ(pitch, 5U);
        EXPECT_FALSE(block);
    }
}

// Returns fixed answers for status, result and wait, and counts the waits. The three are
// independent, so a test can let wait() end in another status than status() reports. Since
// release() deletes the object, it has to be created with new.
class FakeFuture final : public P::ITaskFuture {
public:
    FakeFuture(std::uint32_t status, Result result, std::uint32_t waitStatus)
        : mStatus(status), mResult(std::move(result)), mWaitStatus(waitStatus)
    {
    }
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    std::uint32_t status() const override { return mStatus; }
    Result result() const override { return mResult; }
    std::uint32_t wait() override
    {
        ++waits;
        return mWaitStatus;
    }
    int waits = 0;

private:
    std::uint32_t mStatus;
    Result mResult;
    std::uint32_t mWaitStatus;
};

// By default the future has succeeded and its wait ends in 2, the finished status.
SharedPtr<P::ITaskFuture> future(std::uint32_t status, Result result = Result::success(), std::uint32_t wait = 2)
{
    return SharedPtr<P::ITaskFuture>(new FakeFuture(status, std::move(result), wait));
}

TEST(MultiFutureTest, FinishedWhenAllAreFinished)
{
    MultiFuture all({future(2), future(2)});
    EXPECT_EQ(all.status(), 2U);
    EXPECT_TRUE(all.result());
    EXPECT_EQ(all.wait(), 2U);
}

TEST(MultiFutureTest, ReportsTheFirstPendingAndTheFirstFailure)
{
    // The statuses are 2, 1, 4, and the first that is not 2 is reported, so 1. The first failed
    // result wins in the same way. The waits end in 2, 4, 2, which leaves 4.
    MultiFuture mixed({future(2), future(1, Result(UlvoImageSdk::ErrorCode::Generic, "first"), 4),
                       future(4, Result(UlvoImageSdk::ErrorCode::Generic, "second"), 2)});
    EXPECT_EQ(mixed.status(), 1U);
    EXPECT_FALSE(mixed.result());
    EXPECT_STREQ(mixed.result().msg(), "first");
    EXPECT_EQ(mixed.wait(), 4U);
}

TEST(MultiFutureTest, WaitsOnEveryFutureAndKeepsTheLastOtherStatus)
{
    auto a = future(4, Result::success(), 4);
    auto b = future(2, Result::success(), 1);
    auto c = future(2);
    MultiFuture all({a, b, c});
    // The waits end in 4, 1, 2. The 1 replaces the 4, but the final 2 does not replace the 1, so
    // the last status other than finished is kept.
    EXPECT_EQ(all.wait(), 1U);
    for (const auto& f : {a, b, c}) {
        // The early 4 from the first future must not cut the loop short: each one is waited on
        // exactly once. The cast is valid because future() creates nothing but FakeFuture objects.
        EXPECT_EQ(static_cast<FakeFuture*>(f.get())->waits, 1);
    }
}

} // namespace
} // namespace DalvLib::Sdk

/*
 * Exercises three allocators that hand out image memory and reuse it: one that places an image
 * inside a larger prefilled box, one that caches pitched blocks of the current size, and one that
 * recycles released blocks of several request forms and sizes. Most tests put them on top of a
 * counting base allocator and judge reuse by how often that base was asked and how many of its
 * blocks still exist. For a real box, prepareBox has to run before allocPitchedWithOffset, once
 * per block taken. Blocks go back when their last handle is dropped, not through free().
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/BoxedAllocator.h"
#include "DalvLib/Transform/CachedOutputAllocator.h"
#include "DalvLib/Transform/RecyclingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DalvLib::Sdk {
namespace {

namespace P = UlvoImageSdk::Platform;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;

// allocations goes up with each request to the base and tells whether a block was reused; live
// falls again in the block's destructor and tells whether memory is still held. Both are atomic
// because blocks may be released on another thread.
struct Counts {
    std::atomic<int> allocations{0};
    std::atomic<int> live{0};
};

// storage false: the block has its size but no bytes (data() null), for frames of gigabytes.
class CountedBlock final : public P::IMemoryBlock {
public:
    // mSize is kept apart from mBytes so that size() still reports the requested size when there
    // is no storage. With storage, the vector starts out zeroed.
    CountedBlock(std::shared_ptr<Counts> counts, std::uint64_t size, bool storage = true)
        : mCounts(std::move(counts)), mBytes(storage ? size : 0), mSize(size)
    {
        ++mCounts->live;
    }
    ~CountedBlock() override { --mCounts->live; }
    // The object deletes itself, so it has to come from new and must not be touched after this
    // call.
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return P::Cpu::platformId(); }
    std::uint64_t size() const override { return mSize; }
    void* data() override { return mBytes.data(); }
    const void* data() const override { return mBytes.data(); }
    void* nativeHandle(const UlvoImageSdk::Types::UUID&) const override { return nullptr; }

private:
    std::shared_ptr<Counts> mCounts;
    std::vector<unsigned char> mBytes;
    std::uint64_t mSize;
};

// CPU blocks with the pitch rounded up to 64 bytes; counts what it hands out.
class CountingAllocator final : public P::IMemoryAllocator {
public:
    explicit CountingAllocator(std::shared_ptr<Counts> counts, bool storage = true)
        : mCounts(std::move(counts)), mStorage(storage)
    {
    }
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return P::Cpu::platformId(); }
    Result alloc(std::uint64_t size, SharedPtr<P::IMemoryBlock>& block) override { return make(size, block); }
    // The alignment is ignored here: callers get whatever the vector provides, and the tests do
    // not check addresses.
    Result allocAligned(std::uint64_t size, std::uint64_t, SharedPtr<P::IMemoryBlock>& block) override
    {
        return make(size, block);
    }
    Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                        SharedPtr<P::IMemoryBlock>& block) override
    {
        // Rounds up to the next multiple of 64: 1000 gives 1063 / 64 = 16, so 1024, and 100 gives
        // 128. Tests that expect a pitch of 1024 or 128 rely on this.
        pitch = (widthBytes + 63) / 64 * 64;
        return make(pitch * rows, block);
    }
    Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                  std::uint64_t& offset, SharedPtr<P::IMemoryBlock>& block) override
    {
        // The base starts its images at byte 0, so a non-zero offset seen in a test was added by
        // the allocator above it.
        offset = 0;
        return allocPitched(widthBytes, rows, pitch, block);
    }
    // Does nothing, since a block goes away with its last handle. Success here also makes the
    // errors in FreeAnswersAnError attributable to the wrapping allocators.
    Result free(SharedPtr<P::IMemoryBlock>) override { return Result::success(); }
    Result releaseCache() override { return Result::success(); }

private:
    Result make(std::uint64_t size, SharedPtr<P::IMemoryBlock>& block)
    {
        ++mCounts->allocations;
        // The block gets its own share of the counts, so it can still lower live after this
        // allocator has been destroyed.
        block = SharedPtr<P::IMemoryBlock>(new CountedBlock(mCounts, size, mStorage));
        return Result::success();
    }
    std::shared_ptr<Counts> mCounts;
    bool mStorage;
};

class OutputAllocatorTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use the device and
    // queue without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(UlvoImageSdk::deviceManager().createDevice(P::Cpu::platformId(), 0, cpu));
        ASSERT_TRUE(cpu->createCommandQueue(cpuQueue));
    }

    // Makes a new allocator object on each call, while all of them add to the same counts. The
    // matches test depends on two calls giving two different bases.
    SharedPtr<P::IMemoryAllocator> base() { return SharedPtr<P::IMemoryAllocator>(new CountingAllocator(counts)); }
    // Blocks without bytes.
    SharedPtr<P::IMemoryAllocator> sizeOnlyBase()
    {
        return SharedPtr<P::IMemoryAllocator>(new CountingAllocator(counts, false));
    }

    // The defaults are 8 bytes per pixel and a zero fill. Box size comes first, then image size;
    // equal sizes give an allocator that only forwards.
    SharedPtr<BoxedAllocator> boxed(std::uint32_t bw, std::uint32_t bh, std::uint32_t iw, std::uint32_t ih,
                                    std::uint8_t pixelSize = 8, std::uint64_t fill = 0)
    {
        return SharedPtr<BoxedAllocator>(new BoxedAllocator(base(), bw, bh, iw, ih, pixelSize, fill));
    }

    void prepare(BoxedAllocator& allocator)
    {
        // Starts empty so that the check below sees only what prepareBox put there. No future may
        // come back here, which means the box can be used as soon as the call returns.
        SharedPtr<P::ITaskFuture> future;
        allocator.prepareBox(*cpu, cpuQueue.get(), future);
        EXPECT_FALSE(future);
    }

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    SharedPtr<P::IDevice> cpu;
    SharedPtr<P::ICommandQueue> cpuQueue;
};

struct OffsetCase {
    std::uint32_t boxWidth, boxHeight, imageWidth, imageHeight;
    std::uint64_t rows, bytes; // expected offset: rows × pitch + bytes
};

TEST_F(OutputAllocatorTest, BoxedOffsetCentresTheImage)
{
    // The border is split in two and rounded down: (1080 - 800) / 2 = 140 rows, and a box of 1081
    // rows still gives 140, the odd row going below the image. Sideways, (2048 - 1800) / 2 = 124
    // pixels of 8 bytes make 992.
    const std::vector<OffsetCase> cases = {
        {1920, 1080, 1920, 800, 140, 0},
        {1920, 1081, 1920, 800, 140, 0},
        {2048, 858, 1800, 858, 0, 992},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.boxWidth) + "x" + std::to_string(c.boxHeight));
        auto allocator = boxed(c.boxWidth, c.boxHeight, c.imageWidth, c.imageHeight);
        prepare(*allocator);
        std::uint64_t pitch = 0, offset = 0;
        SharedPtr<P::IMemoryBlock> block;
        ASSERT_TRUE(allocator->allocPitchedWithOffset(std::uint64_t{c.imageWidth} * 8, c.imageHeight, pitch, offset,
                                                      block));
        // The box widths are chosen so that their rows, 15360 and 16384 bytes, are already
        // multiples of 64 and the base adds no padding.
        EXPECT_EQ(pitch, std::uint64_t{c.boxWidth} * 8);
        EXPECT_EQ(offset, c.rows * pitch + c.bytes);
        // The block spans the whole box, borders included, although the request named just the
        // image's rows.
        EXPECT_EQ(block->size(), pitch * c.boxHeight);
    }
}

TEST_F(OutputAllocatorTest, BoxedAllocationRefusals)
{
    auto allocator = boxed(2048, 858, 1800, 800);
    std::uint64_t pitch = 0, offset = 0;
    SharedPtr<P::IMemoryBlock> first, second;
    // No box has been prepared yet, and allocation does not make one on demand.
    Result noBox = allocator->allocPitchedWithOffset(1800 * 8, 800, pitch, offset, first);
    EXPECT_STREQ(noBox.msg(), "Empty Boxed Cache.");
    prepare(*allocator);
    Result height = allocator->allocPitchedWithOffset(1800 * 8, 801, pitch, offset, first);
    EXPECT_EQ(height.code(), UlvoImageSdk::ErrorCode::Generic);
    EXPECT_STREQ(height.msg(), "Unexpected image height for boxed allocator.");
    // One pixel too many, the width of the box instead of the image, and a width given in pixels
    // instead of bytes: the request has to equal image width times pixel size exactly.
    for (std::uint64_t widthBytes : {std::uint64_t{1800 * 8 + 8}, std::uint64_t{2048 * 8}, std::uint64_t{1800}}) {
        Result width = allocator->allocPitchedWithOffset(widthBytes, 800, pitch, offset, first);
        EXPECT_EQ(width.code(), UlvoImageSdk::ErrorCode::Generic);
        EXPECT_STREQ(width.msg(), "Unexpected image width for boxed allocator.");
    }
    // Still succeeds after four refusals with a single prepareBox, so a refused request does not
    // use up the prepared box.
    ASSERT_TRUE(allocator->allocPitchedWithOffset(1800 * 8, 800, pitch, offset, first));
    // The box was taken by the request before, and each further block needs its own prepareBox.
    EXPECT_STREQ(allocator->allocPitchedWithOffset(1800 * 8, 800, pitch, offset, second).msg(),
                 "Empty Boxed Cache.");
    EXPECT_STREQ(allocator->alloc(16, second).msg(), "Didn't expect alloc to be called by SDK, as we are boxed.");
    EXPECT_FALSE(second);
}

TEST_F(OutputAllocatorTest, ImageWiderOrTallerThanTheBoxIsRefused)
{
    try {
        // The constructor itself refuses, and it throws a Result, whereas prepareBox reports its
        // refusals as ErrorValue.
        boxed(1800, 858, 2048, 858);
        FAIL() << "no refusal";
    } catch (const Result& refused) {
        EXPECT_STREQ(refused.msg(), "Unexpected image width for boxed allocator.");
    }
    EXPECT_THROW(boxed(1920, 800, 1920, 1080), Result);
}

TEST_F(OutputAllocatorTest, UnboxedForwardsEverythingAndPreparesNothing)
{
    // Box and image have the same size, so there is no border to fill. The requests below are far
    // from 640 x 480 and still pass, because in this mode sizes are not compared.
    auto allocator = boxed(640, 480, 640, 480);
    prepare(*allocator);
    EXPECT_EQ(counts->allocations, 0);
    SharedPtr<P::IMemoryBlock> block;
    // The offset starts at 7 to show that the forwarded call really writes the base's 0 into it.
    std::uint64_t pitch = 0, offset = 7;
    EXPECT_TRUE(allocator->alloc(100, block));
    EXPECT_TRUE(allocator->allocAligned(100, 64, block));
    EXPECT_TRUE(allocator->allocPitched(100, 2, pitch, block));
    EXPECT_TRUE(allocator->allocPitchedWithOffset(100, 2, pitch, offset, block));
    EXPECT_EQ(counts->allocations, 4);
    EXPECT_EQ(pitch, 128U);
    EXPECT_EQ(offset, 0U);
}

TEST_F(OutputAllocatorTest, FillPatternErrorsAndPattern)
{
    // An 8-byte pattern does not repeat in step with 6-byte pixels. The refusal comes from
    // prepareBox, not from the constructor, and applies to a non-zero fill.
    auto sixBytes = boxed(64, 64, 32, 32, 6, 0x1122334455667788ull);
    SharedPtr<P::ITaskFuture> future;
    try {
        sixBytes->prepareBox(*cpu, cpuQueue.get(), future);
        FAIL() << "no refusal";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::NOT_IMPLEMENTED);
        EXPECT_STREQ(error.message(), "fillPattern only implemented for pitch with multiples of 8");
    }

    SharedPtr<P::IDevice> metal;
    ASSERT_TRUE(UlvoImageSdk::deviceManager().createDevice(P::Metal::platformId(), 0, metal));
    SharedPtr<P::IMemoryAllocator> metalMemory;
    ASSERT_TRUE(metal->createMemoryAllocator(P::kRenderMemory, metalMemory));
    // The memory is on Metal while the device passed below is the CPU. With a zero fill this same
    // pairing is accepted, as BoxesAreZeroFilledOnTheirPlatform shows; a non-zero pattern is not.
    SharedPtr<BoxedAllocator> onDevice(new BoxedAllocator(metalMemory, 64, 64, 32, 32, 8, 0x1122334455667788ull));
    try {
        onDevice->prepareBox(*cpu, cpuQueue.get(), future);
        FAIL() << "no refusal";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::NOT_IMPLEMENTED);
        EXPECT_STREQ(error.message(), "fillPattern only implemented for Cpu");
    }

    const std::uint64_t pattern = 0x1122334455667788ull;
    auto patterned = boxed(4, 4, 2, 2, 8, pattern);
    prepare(*patterned);
    std::uint64_t pitch = 0, offset = 0;
    SharedPtr<P::IMemoryBlock> block;
    ASSERT_TRUE(patterned->allocPitchedWithOffset(16, 2, pitch, offset, block));
    const auto* bytes = static_cast<const unsigned char*>(std::as_const(*block).data());
    // Runs over the whole block, so the pattern is expected in the image area and in any row
    // padding as well as in the border.
    for (std::uint64_t i = 0; i < block->size() / 8; ++i) {
        std::uint64_t word = 0;
        // Copying into a word reads the bytes without assuming alignment or breaking the aliasing
        // rules.
        std::memcpy(&word, bytes + i * 8, 8);
        ASSERT_EQ(word, pattern) << i;
    }
}

TEST_F(OutputAllocatorTest, MissingPixelSize)
{
    // A pixel size of 0 gets through the constructor and is reported only when a box is to be
    // prepared, since the row length in bytes depends on it.
    auto allocator = boxed(64, 64, 32, 32, 0);
    SharedPtr<P::ITaskFuture> future;
    try {
        allocator->prepareBox(*cpu, cpuQueue.get(), future);
        FAIL() << "no refusal";
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
        EXPECT_STREQ(error.message(), "Missing pixelSize in BoxedAllocator configuration.");
    }
}

TEST_F(OutputAllocatorTest, FreeAnswersAnError)
{
    SharedPtr<CachedOutputAllocator> cached(new CachedOutputAllocator(base()));
    auto box = boxed(64, 64, 32, 32);
    SharedPtr<P::IMemoryBlock> block;
    std::uint64_t pitch = 0;
    ASSERT_TRUE(cached->allocPitched(64, 4, pitch, block));
    Result cachedFree = cached->free(block);
    EXPECT_EQ(cachedFree.code(), UlvoImageSdk::ErrorCode::Generic);
    EXPECT_STREQ(cachedFree.msg(), "CachedOutputAllocator::free() can never be called.");
    Result boxFree = box->free(block);
    EXPECT_EQ(boxFree.code(), UlvoImageSdk::ErrorCode::Generic);
    EXPECT_STREQ(boxFree.msg(), "BoxedAllocator::free mustn't be called");
    // Both refused calls leave the block intact; the handle held here is what keeps it alive.
    EXPECT_NE(std::as_const(*block).data(), nullptr);
    EXPECT_STREQ(cached->alloc(16, block).msg(), "Cached OutputAllocator knows only allocPitched or WithOffset.");
    // Unlike plain alloc, which answers with a message, this form is told apart by its error code.
    EXPECT_EQ(cached->allocAligned(16, 16, block).code(), UlvoImageSdk::ErrorCode::NotImplemented);
}

// Keeps inFlight blocks alive, replacing the oldest each cycle.
template <typename Allocate>
void cycle(int inFlight, int cycles, Allocate allocate)
{
    std::deque<SharedPtr<P::IMemoryBlock>> held;
    for (int i = 0; i < cycles; ++i) {
        // The oldest block is released before the next one is requested, so the allocator can hand
        // it straight out again. In the other order, one block more than inFlight would be needed.
        if (static_cast<int>(held.size()) == inFlight) {
            held.pop_front();
        }
        held.push_back(allocate());
        // Ends this helper on an empty block, but not the test that called it; the test's own
        // expectations still run.
        ASSERT_TRUE(held.back());
    }
}

TEST_F(OutputAllocatorTest, SteadyStateCachedAllocatesOnlyBlocksInFlight)
{
    SharedPtr<CachedOutputAllocator> cached(new CachedOutputAllocator(base()));
    cycle(3, 200, [&] {
        SharedPtr<P::IMemoryBlock> block;
        std::uint64_t pitch = 0, offset = 0;
        // The first three cycles go to the base and the other 197 take a block that was just
        // released. The pitch has to be reported for those too, since the caller gets it from
        // nowhere else.
        EXPECT_TRUE(cached->allocPitchedWithOffset(1000, 10, pitch, offset, block));
        EXPECT_EQ(pitch, 1024U);
        return block;
    });
    EXPECT_EQ(counts->allocations, 3);
}

TEST_F(OutputAllocatorTest, SteadyStateBoxedFillsEachBoxOnce)
{
    // The image starts at row 2, pixel 4 of the box, so byte 0 of the block lies in the border and
    // a caller writing just its image would leave it alone.
    auto allocator = boxed(16, 8, 8, 4);
    std::vector<const void*> seen;
    cycle(3, 200, [&] {
        // Needed in each cycle because every allocation takes a prepared box; preparing must pick
        // up a returned box without filling it again.
        prepare(*allocator);
        SharedPtr<P::IMemoryBlock> block;
        std::uint64_t pitch = 0, offset = 0;
        EXPECT_TRUE(allocator->allocPitchedWithOffset(64, 4, pitch, offset, block));
        auto* bytes = static_cast<unsigned char*>(block->data());
        // The first byte is border: a box that came back keeps the mark it got when first used.
        if (std::find(seen.begin(), seen.end(), block->data()) == seen.end()) {
            EXPECT_EQ(bytes[0], 0);
            bytes[0] = 0xAB;
            seen.push_back(block->data());
        } else {
            EXPECT_EQ(bytes[0], 0xAB);
        }
        return block;
    });
    EXPECT_EQ(counts->allocations, 3);
    EXPECT_EQ(seen.size(), 3U);
}

TEST_F(OutputAllocatorTest, SizeChangeDropsOldBlocks)
{
    SharedPtr<CachedOutputAllocator> cached(new CachedOutputAllocator(base()));
    std::uint64_t pitch = 0;
    SharedPtr<P::IMemoryBlock> oldSize, newSize, again;
    ASSERT_TRUE(cached->allocPitched(64, 4, pitch, oldSize));
    ASSERT_TRUE(cached->allocPitched(128, 4, pitch, newSize));
    EXPECT_EQ(counts->allocations, 2);
    // The cache now serves 128-byte rows, so a returning block of the old size is freed at once
    // instead of being kept.
    oldSize.reset();
    EXPECT_EQ(counts->live, 1);
    // newSize is still held at this point, so there is nothing to reuse and the base is asked a
    // third time. Once newSize is reset, the next request gets that block back and the count stays
    // at 3.
    ASSERT_TRUE(cached->allocPitched(128, 4, pitch, again));
    EXPECT_EQ(counts->allocations, 3);
    newSize.reset();
    ASSERT_TRUE(cached->allocPitched(128, 4, pitch, newSize));
    EXPECT_EQ(counts->allocations, 3);
    // Both blocks are still in use here. They are freed when their handles go, though the
    // allocator is still alive, so releaseCache also covers blocks that return later.
    EXPECT_TRUE(cached->releaseCache());
    again.reset();
    newSize.reset();
    EXPECT_EQ(counts->live, 0);
}

TEST_F(OutputAllocatorTest, BlocksOutliveTheirAllocators)
{
    SharedPtr<P::IMemoryBlock> cachedBlock, boxBlock;
    {
        SharedPtr<CachedOutputAllocator> cached(new CachedOutputAllocator(base()));
        std::uint64_t pitch = 0, offset = 0;
        ASSERT_TRUE(cached->allocPitched(64, 4, pitch, cachedBlock));
        auto allocator = boxed(16, 8, 8, 4);
        prepare(*allocator);
        ASSERT_TRUE(allocator->allocPitchedWithOffset(64, 4, pitch, offset, boxBlock));
    }
    // Both allocators are gone, yet their blocks remain valid. Returning them afterwards must free
    // them rather than reach for a cache that no longer exists.
    EXPECT_EQ(counts->live, 2);
    cachedBlock.reset();
    boxBlock.reset();
    EXPECT_EQ(counts->live, 0);
}

TEST_F(OutputAllocatorTest, BoxesAreZeroFilledOnTheirPlatform)
{
    SharedPtr<P::IDevice> metal;
    ASSERT_TRUE(UlvoImageSdk::deviceManager().createDevice(P::Metal::platformId(), 0, metal));
    SharedPtr<P::ICommandQueue> metalQueue;
    ASSERT_TRUE(metal->createCommandQueue(metalQueue));
    SharedPtr<P::IMemoryAllocator> metalMemory;
    ASSERT_TRUE(metal->createMemoryAllocator(P::kRenderMemory, metalMemory));

    // Same platform: the fill is queued and its completion handed back.
    SharedPtr<BoxedAllocator> onDevice(new BoxedAllocator(metalMemory, 64, 16, 32, 8, 8, 0));
    SharedPtr<P::ITaskFuture> future;
    onDevice->prepareBox(*metal, metalQueue.get(), future);
    ASSERT_TRUE(future);
    EXPECT_EQ(future->wait(), 2U);

    // Another platform than the device's: cleared synchronously on a device of the box's platform.
    SharedPtr<BoxedAllocator> fromCpu(new BoxedAllocator(metalMemory, 64, 16, 32, 8, 8, 0));
    // Cleared so that the future of the previous fill cannot be mistaken for one from this call.
    future = nullptr;
    fromCpu->prepareBox(*cpu, cpuQueue.get(), future);
    EXPECT_FALSE(future);

    // The reverse pairing: CPU boxes prepared while the caller works with a Metal device and
    // queue.
    auto hostBoxes = boxed(16, 8, 8, 4);
    future = nullptr;
    hostBoxes->prepareBox(*metal, metalQueue.get(), future);
    std::uint64_t pitch = 0, offset = 0;
    for (auto* allocator : {onDevice.get(), fromCpu.get()}) {
        SharedPtr<P::IMemoryBlock> block;
        EXPECT_TRUE(allocator->allocPitchedWithOffset(32 * 8, 8, pitch, offset, block));
        // Four border rows, (16 - 8) / 2, and 16 border pixels, (64 - 32) / 2, at 8 bytes each.
        // The pitch is left to the Metal allocator and is taken as reported.
        EXPECT_EQ(offset, 4 * pitch + 16 * 8);
    }
    SharedPtr<P::IMemoryBlock> block;
    ASSERT_TRUE(hostBoxes->allocPitchedWithOffset(64, 4, pitch, offset, block));
    // Just hostBoxes sits on the counting base; the other two take their memory from Metal.
    EXPECT_EQ(counts->allocations, 1);
}

TEST_F(OutputAllocatorTest, BlocksReleasedWhileTheAllocatorGoes)
{
    // Repeated because the order of the two threads varies: a block may come back before, during
    // or after the allocator's destruction, and in each case it has to be freed exactly once.
    for (int round = 0; round < 20; ++round) {
        SharedPtr<CachedOutputAllocator> cached(new CachedOutputAllocator(base()));
        std::vector<SharedPtr<P::IMemoryBlock>> blocks(32);
        std::uint64_t pitch = 0;
        for (auto& block : blocks) {
            ASSERT_TRUE(cached->allocPitched(64, 2, pitch, block));
        }
        std::thread releaser([&blocks] { blocks.clear(); });
        cached.reset();
        // The thread works on blocks by reference, so it must end before the vector goes out of
        // scope, and live is final only after it has.
        releaser.join();
        EXPECT_EQ(counts->live, 0);
    }
}

TEST_F(OutputAllocatorTest, MatchesComparesBaseAndSizesButNotPattern)
{
    auto memory = base();
    // The last argument, the fill of 5, has no counterpart in matches(), so an allocator with
    // another pattern would still count as a match.
    BoxedAllocator allocator(memory, 16, 8, 8, 4, 8, 5);
    EXPECT_TRUE(allocator.matches(memory, 16, 8, 8, 4, 8));
    // A base of the same kind but another object does not match: identity counts, not type.
    EXPECT_FALSE(allocator.matches(base(), 16, 8, 8, 4, 8));
    EXPECT_FALSE(allocator.matches(memory, 16, 8, 8, 4, 4));
    EXPECT_FALSE(allocator.matches(memory, 16, 8, 8, 2, 8));
}

// Each form of request served by the recycling allocator; the pitch and offset of a recycled block
// are those the base gave it.
struct RecyclingCase {
    const char* name;
    std::function<Result(P::IMemoryAllocator&, std::uint64_t&, std::uint64_t&, SharedPtr<P::IMemoryBlock>&)> allocate;
    std::uint64_t pitch;  // 0: the form gives none
    std::uint64_t offset; // 7: the form gives none (the value the test puts there)
};

// Builds one request per form, all derived from width: the plain forms ask for width * 4 bytes,
// the pitched ones for 4 rows of width. The lambdas capture width by value because they are called
// after this function has returned.
std::vector<RecyclingCase> recyclingCases(std::uint64_t width)
{
    return {
        {"alloc", [=](P::IMemoryAllocator& a, std::uint64_t&, std::uint64_t&, SharedPtr<P::IMemoryBlock>& b) {
             return a.alloc(width * 4, b);
         }, 0, 7},
        {"allocAligned", [=](P::IMemoryAllocator& a, std::uint64_t&, std::uint64_t&, SharedPtr<P::IMemoryBlock>& b) {
             return a.allocAligned(width * 4, 256, b);
         }, 0, 7},
        {"allocPitched", [=](P::IMemoryAllocator& a, std::uint64_t& pitch, std::uint64_t&, SharedPtr<P::IMemoryBlock>& b) {
             return a.allocPitched(width, 4, pitch, b);
         }, (width + 63) / 64 * 64, 7},
        {"allocPitchedWithOffset",
         [=](P::IMemoryAllocator& a, std::uint64_t& pitch, std::uint64_t& offset, SharedPtr<P::IMemoryBlock>& b) {
             return a.allocPitchedWithOffset(width, 4, pitch, offset, b);
         }, (width + 63) / 64 * 64, 0},
    };
}

TEST_F(OutputAllocatorTest, RecyclingServesAReleasedBlockAgainWithItsBytes)
{
    for (const RecyclingCase& c : recyclingCases(1000)) {
        SCOPED_TRACE(c.name);
        // The fixture's counts live through the whole loop, so they restart for each form.
        counts->allocations = 0;
        SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(base()));
        std::uint64_t pitch = 0, offset = 7;
        SharedPtr<P::IMemoryBlock> block;
        ASSERT_TRUE(c.allocate(*recycling, pitch, offset, block));
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_EQ(offset, c.offset);
        const void* bytes = block->data();
        // Marks the block. Finding the mark after the second request shows that recycled memory is
        // handed out as it was left, so users cannot expect it to be cleared.
        static_cast<unsigned char*>(block->data())[0] = 0x5C;
        block.reset();
        // Both start at 7 so that a recycled block must really report its pitch and offset again,
        // while forms that give none leave the 7 in place.
        pitch = offset = 7;
        ASSERT_TRUE(c.allocate(*recycling, pitch, offset, block));
        EXPECT_EQ(block->data(), bytes);
        EXPECT_EQ(static_cast<const unsigned char*>(block->data())[0], 0x5C);
        EXPECT_EQ(pitch, c.pitch == 0 ? 7 : c.pitch);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(counts->allocations, 1);
    }
}

TEST_F(OutputAllocatorTest, RecyclingMatchesTheFormAndTheSize)
{
    SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(base()));
    const auto narrow = recyclingCases(1000);
    const auto wide = recyclingCases(1064);
    // Holds all four blocks together, so that none can be reused while the others are being
    // requested.
    std::vector<SharedPtr<P::IMemoryBlock>> released(narrow.size());
    std::uint64_t pitch = 0, offset = 0;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        ASSERT_TRUE(narrow[i].allocate(*recycling, pitch, offset, released[i]));
    }
    released.clear();
    EXPECT_EQ(counts->live, 4);
    // Another size of each form, and each form of the other forms' sizes, comes from the base.
    SharedPtr<P::IMemoryBlock> block;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Assigning to block releases the previous one, so wide blocks join the idle narrow ones.
        // The narrow blocks must survive this for the last loop to run without asking the base.
        ASSERT_TRUE(wide[i].allocate(*recycling, pitch, offset, block));
    }
    EXPECT_EQ(counts->allocations, 8);
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        SCOPED_TRACE(narrow[i].name);
        ASSERT_TRUE(narrow[i].allocate(*recycling, pitch, offset, block));
    }
    EXPECT_EQ(counts->allocations, 8);
}

TEST_F(OutputAllocatorTest, SteadyStateRecyclingAllocatesOnlyBlocksInFlightAndKeepsABoundedFew)
{
    // At most two idle blocks. During the cycle just one is idle at a time, so this small bound
    // costs no extra allocation.
    SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(base(), 2));
    cycle(3, 200, [&] {
        SharedPtr<P::IMemoryBlock> block;
        EXPECT_TRUE(recycling->alloc(4096, block));
        return block;
    });
    EXPECT_EQ(counts->allocations, 3);
    // Three released at once: the oldest is dropped, two are kept.
    {
        std::vector<SharedPtr<P::IMemoryBlock>> held(3);
        for (auto& block : held) {
            ASSERT_TRUE(recycling->alloc(64, block));
        }
    }
    // The bound counts idle blocks of all sizes together: the two 4096-byte blocks left from the
    // cycle made way for the newer 64-byte ones.
    EXPECT_EQ(counts->live, 2);
    EXPECT_TRUE(recycling->releaseCache());
    EXPECT_EQ(counts->live, 0);
}

// Idle blocks are bounded in bytes as well as in number: a playback's blocks do not all stay, and a
// block larger than the whole bound is never kept.
TEST_F(OutputAllocatorTest, RecyclingKeepsIdleBlocksWithinItsByteBound)
{
    SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(base(), 8, 10000));
    std::uint64_t blockBytes = 0;
    {
        std::vector<SharedPtr<P::IMemoryBlock>> held(3);
        for (auto& block : held) {
            ASSERT_TRUE(recycling->alloc(4096, block));
            blockBytes = block->size();
        }
    }
    ASSERT_GE(blockBytes, 4096u);
    // With blocks of 4096 bytes, 10000 / 4096 = 2 fit, 8192 bytes in all; the third would bring
    // the total to 12288.
    const std::uint64_t fit = 10000 / blockBytes;
    EXPECT_EQ(counts->live, static_cast<int>(fit));
    EXPECT_EQ(recycling->idleBytes(), fit * blockBytes);
    EXPECT_LE(recycling->idleBytes(), 10000u);

    SharedPtr<P::IMemoryBlock> large;
    // The bound applies to idle blocks, not to requests, so a block twice its size is still handed
    // out.
    ASSERT_TRUE(recycling->alloc(20000, large));
    const int live = counts->live;
    large.reset();
    EXPECT_EQ(counts->live, live - 1) << "a block beyond the bound is freed at once";
    // The oversized block does not push out the ones already idle; they stay as they were.
    EXPECT_EQ(recycling->idleBytes(), fit * blockBytes);

    EXPECT_TRUE(recycling->releaseCache());
    EXPECT_EQ(recycling->idleBytes(), 0u);
    EXPECT_EQ(counts->live, 0);
}

// The default bounds hold a 4096 x 2160 chain's steady flow: three frames in flight, each with two float
// RGBA images between its transforms, handed back together (as when the reader waits for the display),
// serve the next three frames without a block asked of the base.
TEST_F(OutputAllocatorTest, RecyclingKeepsThreeFramesOfA4kChainByDefault)
{
    SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(sizeOnlyBase()));
    // A row takes 65536 bytes and an image 141557760, so the six images add up to 849346560 bytes,
    // which the default byte bound must be able to hold while idle.
    constexpr std::uint64_t kRowBytes = 4096 * 4 * sizeof(float);
    constexpr std::uint32_t kRows = 2160;
    constexpr int kFrames = 3;
    constexpr int kImagesPerFrame = 2;
    const auto takeFrames = [&] {
        std::vector<SharedPtr<P::IMemoryBlock>> held;
        for (int i = 0; i < kFrames * kImagesPerFrame; ++i) {
            std::uint64_t pitch = 0, offset = 0;
            SharedPtr<P::IMemoryBlock> block;
            // The lambda returns a value, which rules out ASSERT_TRUE, as that needs a function
            // returning void.
            EXPECT_TRUE(recycling->allocPitchedWithOffset(kRowBytes, kRows, pitch, offset, block));
            held.push_back(std::move(block));
        }
        return held;
    };
    // The returned vector is dropped at the end of this statement, which hands all six images back
    // together.
    takeFrames();
    EXPECT_EQ(counts->live, kFrames * kImagesPerFrame) << "every image handed back is kept";
    takeFrames();
    EXPECT_EQ(counts->allocations, kFrames * kImagesPerFrame) << "the second round needs no new image";
}

// A raw 4K playback while the log signal's listeners keep each frame's log image (4096 x 2160 float RGB) from
// the look up to the output: the frames waiting there swing between a few and a dozen as the pacing drops and
// catches up. With the default bounds the base is asked only while the flow first fills (the frames waiting and
// the one being made), not every few frames; a swing beyond the byte bound still frees the blocks past it.
TEST_F(OutputAllocatorTest, RecyclingKeepsALogImageFlowThatSwingsByDefault)
{
    constexpr std::uint64_t kLogRow = 4096 * 3 * sizeof(float);
    struct Case {
        const char* name;
        std::size_t fewest;
        std::size_t most;
        int period;
        // One more than the most waiting, because a frame's image is requested before the oldest
        // is let go: 8 + 1 = 9. In the last case 600 equals the number of frames and so sets no
        // real limit.
        int mostAllocations;
    };
    const Case cases[] = {
        {"steady, three waiting", 3, 3, 10, 4},
        {"three to eight", 3, 8, 20, 9},
        {"three to twelve", 3, 12, 24, 13},
        {"four to sixteen (beyond the byte bound)", 4, 16, 30, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counts->allocations = 0;
        SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(sizeOnlyBase()));
        std::deque<SharedPtr<P::IMemoryBlock>> waiting;
        for (int frame = 0; frame < 600; ++frame) {
            std::uint64_t pitch = 0, offset = 0;
            SharedPtr<P::IMemoryBlock> block;
            ASSERT_TRUE(recycling->allocPitchedWithOffset(kLogRow, 2160, pitch, offset, block));
            waiting.push_back(std::move(block));
            // The first half of each period drains the queue to the fewest, the second lets it
            // grow by one per frame up to the most. With a period of 20, the way from 3 to 8 takes
            // five frames.
            const std::size_t depth = frame % c.period < c.period / 2 ? c.fewest : c.most;
            while (waiting.size() > depth)
                waiting.pop_front();
            EXPECT_LE(recycling->idleBytes(), RecyclingAllocator::kDefaultIdleBytes);
        }
        EXPECT_LE(counts->allocations, c.mostAllocations);
        // Picks out cases whose waiting images together exceed the byte bound. The drop in depth
        // then returns more than may stay idle, so the next rise has to ask the base again.
        if (c.most * kLogRow * 2160 > RecyclingAllocator::kDefaultIdleBytes) {
            EXPECT_GT(counts->allocations, int(c.most)) << "the bytes past the bound are freed";
        }
    }
}

TEST_F(OutputAllocatorTest, RecycledBlocksOutliveTheirAllocatorAndFailuresPassThrough)
{
    SharedPtr<P::IMemoryBlock> block;
    {
        SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(base()));
        ASSERT_TRUE(recycling->alloc(64, block));
        // The platform is the base's own, passed through.
        EXPECT_EQ(recycling->platformId(), P::Cpu::platformId());
    }
    EXPECT_EQ(counts->live, 1);
    // With its allocator gone the block has no cache to return to, so it is freed here.
    block.reset();
    EXPECT_EQ(counts->live, 0);

    SharedPtr<P::IMemoryAllocator> cpuMemory;
    ASSERT_TRUE(cpu->createMemoryAllocator(0, cpuMemory));
    SharedPtr<RecyclingAllocator> recycling(new RecyclingAllocator(cpuMemory));
    // This base is the SDK's CPU allocator, which refuses a size of 0. Its code and message must
    // arrive unchanged, and the block must stay empty.
    const Result refused = recycling->alloc(0, block);
    EXPECT_EQ(refused.code(), UlvoImageSdk::ErrorCode::InvalidArgument);
    EXPECT_STREQ(refused.msg(), "alloc: size 0");
    EXPECT_FALSE(block);
}

} // namespace
} // namespace DalvLib::Sdk

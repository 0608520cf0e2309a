/*
 * Tests the frame cache from the inside out: the frames a prefetch plan picks, the pool of
 * reusable image buffers, and the caching source that joins direct reads with frames decoded
 * ahead. A read sets the current frame, the plan is made around it, and prefetch decodes into
 * cache items that later reads take, wait for or bypass. Scripted clips mark their bytes by side
 * and frame, so a test can tell which path served a read, and can hold or fail a chosen decode.
 * The last tests use real MXF files and refused thread starts.
 */
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/Caches/ExtendedClipSource.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/Caches/ForwardPrefetchStrategy.h"
#include "BoundaryLayer/Caches/FrameBufferPool.h"
#include "BoundaryLayer/Caches/FrameCache.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/MxfSource.h"
#include "Input/MxfClipSupport.h"
#include "ScriptedClipSource.h"
#include "ThreadStartRefusal.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <string>
#include <thread>

namespace {

using BoundaryTesting::ClipScript;
using DalvQt::CachingClipSource;
using Side = ClipScript::Side;

// The 64-bit type matters to the users of the constant: 2 * kGiB is 2^31, which a 32-bit int
// cannot hold.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// ---- the plan window

struct PlanCase {
    const char* name;
    int current;
    int count;
    // Counted in frames, not bytes: a budget of 3 yields three frame numbers.
    std::size_t budget;
    // The order counts too, since the vectors are compared element by element and prefetch works
    // through a plan from front to back.
    std::vector<int> plan;
};

class ForwardPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ForwardPlanTest, PlansTheWindow)
{
    // The strategy is built afresh for each case, so a plan depends on nothing but these three
    // arguments.
    const PlanCase& c = GetParam();
    EXPECT_EQ(DalvQt::ForwardPrefetchStrategy().plan(c.current, c.count, c.budget), c.plan);
}

// In NearTheIntLimit the window starts at kMax - 6, so its eighth frame would be kMax + 1 before
// wrapping. An int cannot hold that, so the sum must not be formed in plain int.
constexpr int kMax = std::numeric_limits<int>::max();

// The expected windows start five frames behind the current one, or count - 1 behind in a shorter
// clip, and wrap at the count. For 98 of 100 that is 93, and ten frames run on to 2. For 1 of 4 it
// is three behind, -2, which wraps to 2 and gives 2, 3, 0, 1. The budget is cut to the count, so
// no frame appears twice, and an invalid current frame, a missing count or a zero budget gives an
// empty plan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardPlanTest,
    ::testing::Values(PlanCase{"WrapsAtTheEnd", 98, 100, 10, {93, 94, 95, 96, 97, 98, 99, 0, 1, 2}},
                      PlanCase{"ShortClipOnce", 1, 4, 10, {2, 3, 0, 1}},
                      PlanCase{"SmallBudgetOnlyBehind", 50, 100, 3, {45, 46, 47}},
                      PlanCase{"FromTheFirstFrame", 0, 10, 4, {5, 6, 7, 8}},
                      PlanCase{"CurrentAtTheCount", 10, 10, 5, {}},
                      PlanCase{"CurrentBeyondTheCount", 11, 10, 5, {}},
                      PlanCase{"BudgetZero", 50, 100, 0, {}},
                      PlanCase{"NoFrameCountYet", 3, -1, 10, {}},
                      PlanCase{"NoCurrentFrame", -1, 10, 10, {}},
                      PlanCase{"OneFrame", 0, 1, 5, {0}},
                      PlanCase{"HugeBudgetHoldsTheClip", 2, 3, std::numeric_limits<std::size_t>::max(), {0, 1, 2}},
                      PlanCase{"NearTheIntLimit", kMax - 1, kMax, 8,
                               {kMax - 6, kMax - 5, kMax - 4, kMax - 3, kMax - 2, kMax - 1, 0, 1}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// ---- image buffers kept for reuse

// A kept buffer's bytes stay reserved until it is taken (the reservation passes on) or freed.
TEST(FrameBufferPoolTest, KeptBuffersStayReservedUntilTakenOrFreed)
{
    using DalvQt::FrameBufferPool;
    // The counter is shared with the pool, so the test can still read it after the pool is gone.
    const auto resident = std::make_shared<DalvQt::ResidentBytes>(1000);
    {
        FrameBufferPool pool(resident, 2);
        // The bytes are reserved before the buffers are handed over, because the pool gives back a
        // reservation when it frees a buffer.
        ASSERT_TRUE(resident->tryReserve(100 + 200 + 300));
        pool.give(FrameBufferPool::allocate(100), 100);
        pool.give(FrameBufferPool::allocate(200), 200);
        EXPECT_EQ(resident->resident(), 600u);
        // Beyond two, the oldest is freed.
        pool.give(FrameBufferPool::allocate(300), 300);
        // The 100-byte buffer went: 600 - 100 leaves 500 for the kept 200 and 300.
        EXPECT_EQ(resident->resident(), 500u);
        EXPECT_EQ(pool.keptCount(), 2u);
        // The 200 and 300 byte buffers would both be large enough for 100 bytes, yet neither is
        // handed out for that size.
        EXPECT_FALSE(pool.take(100));
        FrameBufferPool::Buffer taken = pool.take(300);
        EXPECT_TRUE(taken);
        EXPECT_EQ(pool.reusedCount(), 1u);
        // Taking a buffer leaves the count as it is: its 300 bytes now belong to the taker, who
        // need not reserve them again.
        EXPECT_EQ(resident->resident(), 500u);
        // Frees the 200-byte buffer, the last one kept. The remaining 300 bytes are those of the
        // taken buffer, so a second call finds nothing to free.
        EXPECT_TRUE(pool.freeOne());
        EXPECT_EQ(resident->resident(), 300u);
        EXPECT_FALSE(pool.freeOne());
        pool.give(std::move(taken), 300);
        EXPECT_EQ(resident->resident(), 300u);
    }
    // The pool's destructor frees what it still keeps and returns those bytes to the counter.
    EXPECT_EQ(resident->resident(), 0u);
    {
        // With a limit of zero a given buffer is freed at once, and its reservation goes with it.
        FrameBufferPool none(resident, 0);
        ASSERT_TRUE(resident->tryReserve(10));
        none.give(FrameBufferPool::allocate(10), 10);
        EXPECT_EQ(none.keptCount(), 0u);
        EXPECT_EQ(resident->resident(), 0u);
    }
}

// ---- the caching source over a scripted clip

struct Read {
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> audio;
    DalvLib::DynamicMetadata dm;
};

// Buffers are filled with this value before a read, so bytes the source did not write can be
// recognised afterwards.
constexpr std::uint8_t kUntouched = 0xEE;

// Reads one frame into fresh buffers of the sizes asked for, which need not match the source's own
// sizes; tests use this to provoke mismatches. An exception from the source passes through to the
// caller.
Read readFrame(DalvLib::Input::IClipSource& source, std::uint64_t frame, std::size_t imageBytes = 64,
               const std::vector<std::size_t>& audioBytes = {})
{
    Read r;
    r.image.assign(imageBytes, kUntouched);
    std::vector<DalvLib::span<std::uint8_t>> spans;
    for (const std::size_t bytes : audioBytes)
        r.audio.emplace_back(bytes, kUntouched);
    for (auto& a : r.audio)
        spans.emplace_back(a);
    source.readFrame(frame, r.image, spans, r.dm);
    return r;
}

// Checks the half-open range from .. to - 1. There is no bounds check, so to must not exceed the
// size; an empty range gives true.
bool allBytes(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to, std::uint8_t value)
{
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != value)
            return false;
    }
    return true;
}

// Polls for up to ten seconds.
bool eventually(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // After the deadline the condition is tried one last time, so a thread that slept past the
        // end does not report a failure for something that has since come true.
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CachingClipSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        BoundaryTesting::registerScriptedFactory();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name is built from suite and test, so scripts registered by different tests do not
        // share a path.
        path = std::string("/scripted-clips/") + info->test_suite_name() + "_" + info->name() + "_scripted.clip";
        script = std::make_shared<ClipScript>(20);
    }
    // The sources are locals of the test bodies and are gone by now, so no prefetch thread still
    // needs the registration.
    void TearDown() override { BoundaryTesting::unregisterScript(path); }

    // The direct side for the test, the prefetch side registered for the thread.
    std::unique_ptr<CachingClipSource> makeSource(double cacheSizeGiB = 1.0, bool registerPrefetch = true)
    {
        // This has to come before the source is built: the prefetch side opens its own source by
        // path and would not find the script otherwise.
        if (registerPrefetch)
            BoundaryTesting::registerScript(path, script);
        auto source = std::make_unique<CachingClipSource>(BoundaryTesting::makeScriptedSource(path, script),
                                                          cacheSizeGiB);
        // Connected without a receiver object, the lambda runs directly in the thread that emits.
        // The tests rely on this when they look at emitted right after a read, and the vector
        // therefore has no lock.
        QObject::connect(source.get(), &CachingClipSource::newDynamicMetadata,
                         [this](uint64_t frame, const DalvLib::DynamicMetadata& dm) {
                             emitted.emplace_back(frame, dm.frameNo);
                         });
        return source;
    }

    // Releases the frame's prefetch read after a pause, from another thread.
    std::thread releaseLater(std::uint64_t frame)
    {
        // The flag is set before the release, so a call that truly waited for the decode finds it
        // true on return, while one that came back early would most likely still see false. The
        // caller must join the thread, since it uses the fixture and a joinable std::thread ends
        // the process when destroyed.
        return std::thread([this, frame] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            released = true;
            script->release(Side::Prefetch, frame);
        });
    }

    std::string path;
    std::shared_ptr<ClipScript> script;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> emitted; // (signal frame, dm.frameNo)
    std::atomic<bool> released{false};
};

struct SizeCase {
    double gib;
    std::uint64_t bytes;
};

TEST_F(CachingClipSourceTest, TheCacheSizeIsTruncatedToWholeGiB)
{
    // Fractions are cut off, not rounded, so 2.9 gives 2 GiB. Negative sizes and NaN give 0, and a
    // size beyond 64 bits stops at the largest value. Converting such doubles straight to an
    // integer would be undefined in C++, so the range has to be checked first.
    const std::vector<SizeCase> cases = {
        {3.0, 3221225472u},
        {2.9, 2 * kGiB},
        {0.5, 0},
        {-1.0, 0},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const SizeCase& c : cases) {
        const auto source = makeSource(c.gib);
        EXPECT_EQ(source->frameCache().capacity(), c.bytes) << c.gib;
    }
}

TEST_F(CachingClipSourceTest, HalfAGiBCachesNothingAndEveryReadIsDirect)
{
    auto source = makeSource(0.5);
    // The second pass would find the frames in the cache if the first had stored them; the direct
    // mark shows that it did not.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint64_t f = 0; f < 4; ++f)
            EXPECT_EQ(readFrame(*source, f).image[0], ClipScript::mark(Side::Direct, f));
    }
    // Destroying the source ends its prefetch thread, so the counts read below can no longer
    // change.
    source.reset();
    for (std::uint64_t f = 0; f < 20; ++f)
        EXPECT_EQ(script->reads(Side::Prefetch, f), 0) << f;
    EXPECT_EQ(script->reads(Side::Direct, 3), 2);
}

TEST_F(CachingClipSourceTest, APendingFrameIsWaitedForAndANewOneIsReadDirectly)
{
    // The hold is set before the source exists, as the prefetch could otherwise be past frame 3 by
    // the time it takes effect.
    script->hold(Side::Prefetch, 3);
    const auto source = makeSource();
    // The plan starts five frames behind frame 0: 15 .. 19, 0, 1, 2, 3.
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadStart(Side::Prefetch, 3));
    // Not decoded yet (the prefetch thread is held at 3): read directly, without waiting.
    EXPECT_EQ(readFrame(*source, 10).image[0], ClipScript::mark(Side::Direct, 10));

    std::thread releaser = releaseLater(3);
    const Read pending = readFrame(*source, 3);
    EXPECT_TRUE(released);
    releaser.join();
    // The prefetch mark shows that the waiting reader was given the decoded frame rather than
    // reading a second copy itself.
    EXPECT_TRUE(allBytes(pending.image, 0, 64, ClipScript::mark(Side::Prefetch, 3)));
    EXPECT_EQ(pending.dm.frameNo, 3u);
    EXPECT_EQ(pending.dm.pitch, ClipScript::mark(Side::Prefetch, 3));
    EXPECT_EQ(script->reads(Side::Direct, 3), 0);
    // One signal per read, in the order of the reads and not of the decodes, whether the frame
    // came from the cache or directly.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 0}, {10, 10}, {3, 3}};
    EXPECT_EQ(emitted, expected);
}

TEST_F(CachingClipSourceTest, AFailedDecodeIsReadDirectlyAndPrefetchingGoesOn)
{
    BoundaryTesting::MessageLog log;
    // Holding the frame as well as failing it gives the reader time to start waiting before the
    // failure happens.
    script->hold(Side::Prefetch, 2);
    script->fail(Side::Prefetch, 2);
    const auto source = makeSource();
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadStart(Side::Prefetch, 2));

    // A reader waiting for the failing frame is woken and reads it directly.
    std::thread releaser = releaseLater(2);
    const Read failed = readFrame(*source, 2);
    EXPECT_TRUE(released);
    releaser.join();
    EXPECT_EQ(failed.image[0], ClipScript::mark(Side::Direct, 2));
    EXPECT_EQ(script->reads(Side::Direct, 2), 1);

    // The end of the scripted read comes before the cache can store the frame. A reader arriving
    // in between waits for it, so the next line gets the prefetch mark either way.
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 5));
    EXPECT_EQ(readFrame(*source, 5).image[0], ClipScript::mark(Side::Prefetch, 5));
    // A failure is not kept as a result: asking again still leads to a direct read.
    EXPECT_EQ(readFrame(*source, 2).image[0], ClipScript::mark(Side::Direct, 2));
    EXPECT_TRUE(eventually([&] {
        return log.debugs().filter(QStringLiteral("scripted failure of frame 2")).size() > 0;
    }));
}

// A clip whose files go while it plays keeps the frames it cached: they are still read from the cache.
TEST_F(CachingClipSourceTest, CachedFramesStayWhenTheClipCanNoLongerBeSized)
{
    BoundaryTesting::MessageLog log;
    // The script outlives this test body and its size function is also called from the prefetch
    // thread, so the flag is atomic and owned jointly by both.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    script->imageSize = [gone](std::uint64_t) -> std::size_t {
        if (*gone)
            DALV_THROW(FILE_IO_ERROR, "the clip's files went");
        return 64;
    };
    const auto source = makeSource();
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 3));
    *gone = true;
    // If the read at the end fell back to the direct side it would throw, so its success can come
    // from nothing but the cache.
    script->fail(Side::Direct, 3);
    // Counts the log lines written by plans that had to do without the clip's size, which makes
    // the progress of the planning visible from here.
    const auto budgetLines = [&] { return log.debugs().filter(QStringLiteral("The frame budget")).size(); };
    // Two plans made without the clip's size: the first is done once the second has begun. A read that
    // comes while a plan is being made asks for none (the next read asks), so frame 2 is read on as
    // playback would until the second plan begins.
    readFrame(*source, 1);
    ASSERT_TRUE(eventually([&] { return budgetLines() >= 1; }));
    ASSERT_TRUE(eventually([&] {
        readFrame(*source, 2);
        return budgetLines() >= 2;
    }));
    // The reader asks the size before the frame: the cache answers for the files that went.
    EXPECT_EQ(source->getImageSize(3), 64u);
    EXPECT_EQ(readFrame(*source, 3).image[0], ClipScript::mark(Side::Prefetch, 3));
}

TEST_F(CachingClipSourceTest, ACachedFrameFillsEachAudioSpanUpToTheSmallerSizeAndLeavesExtraAudioSpans)
{
    script->channels = 2;
    script->audioBytes = 16;
    const auto source = makeSource();
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 1));
    const std::uint8_t mark = ClipScript::mark(Side::Prefetch, 1);

    // The cached frame has two channels of 16 bytes. The span of 8 takes the first 8, the span of
    // 32 gets 16 and keeps its other 16 bytes untouched, and the third span has no channel to fill
    // it.
    const Read r = readFrame(*source, 1, 64, {8, 32, 16});
    EXPECT_EQ(script->reads(Side::Direct, 1), 0);
    EXPECT_TRUE(allBytes(r.image, 0, 64, mark));
    EXPECT_TRUE(allBytes(r.audio[0], 0, 8, mark + 1));
    EXPECT_TRUE(allBytes(r.audio[1], 0, 16, mark + 2));
    EXPECT_TRUE(allBytes(r.audio[1], 16, 32, kUntouched));
    EXPECT_TRUE(allBytes(r.audio[2], 0, 16, kUntouched));

    // Fewer spans than channels is accepted as well: the second channel is simply not copied.
    const Read small = readFrame(*source, 1, 64, {4});
    EXPECT_TRUE(allBytes(small.audio[0], 0, 4, mark + 1));
}

// The reader sizes its span for the frame as the file is now; a frame cached from an earlier version of
// the file (64 bytes) is refused rather than shown part old, part untouched.
TEST_F(CachingClipSourceTest, ACachedFrameOfAnotherSizeIsRefusedAsAReadError)
{
    const auto source = makeSource();
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 1));
    // Too large and too small are both refused. The image must match exactly, unlike the audio,
    // which is copied up to the smaller size.
    for (const std::size_t bytes : {96u, 10u}) {
        SCOPED_TRACE(bytes);
        // Drops the signal of the earlier read, of frame 0 or of the previous pass, so that the
        // check below sees just the refused one.
        emitted.clear();
        try {
            readFrame(*source, 1, bytes);
            ADD_FAILURE() << "a cached frame of 64 bytes filled a span of " << bytes;
        } catch (const DalvLib::ErrorValue& e) {
            EXPECT_EQ(e.code(), DalvLib::ResultCode::FILE_IO_ERROR);
            EXPECT_NE(std::string(e.message()).find("changed since it was cached: 64 bytes cached, " +
                                                    std::to_string(bytes) + " expected"),
                      std::string::npos)
                << e.message();
        }
        EXPECT_TRUE(emitted.empty());
        // The mismatch is reported and not hidden by a direct read of the same frame.
        EXPECT_EQ(script->reads(Side::Direct, 1), 0);
    }
}

TEST_F(CachingClipSourceTest, DestructionWaitsForTheDecodeInHand)
{
    script->hold(Side::Prefetch, 1);
    auto source = makeSource();
    readFrame(*source, 0);
    ASSERT_TRUE(script->waitForReadStart(Side::Prefetch, 1));
    std::thread releaser = releaseLater(1);
    // The destructor returns after the release about 100 ms later. Returning sooner would leave a
    // thread decoding into a cache that no longer exists.
    source.reset();
    EXPECT_TRUE(released);
    releaser.join();
    EXPECT_TRUE(script->waitForReadEnd(Side::Prefetch, 1));
    // Frame 2 follows 1 in the plan; its count of zero shows that the thread stops between frames
    // instead of finishing the plan.
    EXPECT_EQ(script->reads(Side::Prefetch, 2), 0);
}

// Frame 0 stands for every frame in the frame budget (16 frames of 64 KiB in 1 MiB); frame f has
// 64 + 32 f KiB, so only the resident bytes keep the cache within its capacity.
TEST_F(CachingClipSourceTest, GrowingFramesStayWithinTheCapacity)
{
    constexpr std::size_t kKiB = 1024;
    // A size of 11 .. 14 asked: the one prefetch thread works on the second plan (the first has none of
    // them), in frame order, past 8 (a decode asks its frame's size first).
    const auto pastEight = std::make_shared<std::atomic<bool>>(false);
    script->imageSize = [pastEight](std::uint64_t f) {
        if (f >= 11 && f <= 14)
            pastEight->store(true);
        return (64 + 32 * static_cast<std::size_t>(f)) * kKiB;
    };
    BoundaryTesting::registerScript(path, script);
    // A single prefetch thread makes the frames come in plan order, which the sums below depend
    // on.
    DalvQt::FrameCache cache(DalvQt::FrameCache::Bytes{1024 * kKiB}, QString::fromStdString(path), 1,
                             std::make_unique<DalvQt::ForwardPrefetchStrategy>());
    // Plan 15 .. 19, 0 .. 10: 15 (544 KiB) and 0 .. 3 (448 KiB) fit, the others not.
    cache.getFrame(0);
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 3));
    // Frame 16 has 576 KiB, and beside the 544 of frame 15 that makes 1120, more than the 1024
    // allowed. A frame without room is passed over before it is read, and smaller ones later in
    // the plan still get their turn.
    EXPECT_EQ(script->reads(Side::Prefetch, 16), 0);
    EXPECT_EQ(script->reads(Side::Prefetch, 4), 0);
    EXPECT_LE(cache.peakResidentBytes(), cache.capacity());

    // Plan 3 .. 18: 0, 1 and 2 are evicted and give their room to 4 (192 KiB); 5 (224 KiB) does not fit
    // beside 15, 3 and 4.
    const std::shared_ptr<DalvQt::CacheItem> eight = cache.getFrame(8);
    ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, 4));
    // Evicting 0, 1 and 2 frees 288 of the 992 KiB and leaves 704; frame 4 brings that to 896.
    // Adding 5 would make 1120. The value is polled because eviction and decoding happen in the
    // prefetch thread.
    EXPECT_TRUE(eventually([&] { return cache.residentBytes() == (544 + 160 + 192) * kKiB; })) << cache.residentBytes();
    EXPECT_EQ(script->reads(Side::Prefetch, 5), 0);
    // 8 (320 KiB) does not fit either: it is pending only while its room is looked for (the first plan tries
    // it too), and new again once the prefetch has gone past it.
    EXPECT_TRUE(eventually([&] { return pastEight->load(); }));
    {
        // The prefetch thread changes the state too, so it is read under the item's mutex.
        std::lock_guard lock(eight->mutex);
        EXPECT_EQ(eight->state, DalvQt::CacheItem::New);
    }
    EXPECT_EQ(script->reads(Side::Prefetch, 8), 0);
    EXPECT_LE(cache.peakResidentBytes(), cache.capacity());
    // 544 + 448 = 992: the first plan did fill the cache that far, so the upper bounds above were
    // really put to the test.
    EXPECT_GE(cache.peakResidentBytes(), std::uint64_t{992} * kKiB);
}

TEST_F(CachingClipSourceTest, ItemsOfReadsNoPlanCoversAreDropped)
{
    // Half a GiB truncates to a capacity of 0, so nothing is prefetched. The items created by the
    // reads would pile up to 20 if they were not dropped.
    const auto source = makeSource(0.5);
    for (std::uint64_t f = 0; f < 20; ++f)
        readFrame(*source, f);
    readFrame(*source, 7);
    // One item may remain for the frame last read. The count is polled, as the others may go only
    // after the read has returned.
    EXPECT_TRUE(eventually([&] { return source->frameCache().itemCount() <= 1; }))
        << source->frameCache().itemCount();
}

struct CountCase {
    int frames;
    std::int64_t duration;
    int lastPrefetched; // the plan from frame 0 ends here
};

TEST_F(CachingClipSourceTest, PrefetchReadsNoFurtherThanTheFrameCountAndTheDuration)
{
    // The smaller of frame count and duration limits the plan. With 8 and 100 the window starts
    // five behind frame 0, at 3, and runs 3 .. 7, 0, 1, 2. With 8 and 4 it starts three behind, at
    // 1, and runs 1, 2, 3, 0.
    for (const CountCase& c : {CountCase{8, 100, 2}, CountCase{8, 4, 0}}) {
        script = std::make_shared<ClipScript>(c.frames);
        script->clipDuration = c.duration;
        auto source = makeSource();
        readFrame(*source, 0);
        ASSERT_TRUE(script->waitForReadEnd(Side::Prefetch, static_cast<std::uint64_t>(c.lastPrefetched)));
        source.reset();
        EXPECT_EQ(script->readsBeyondEnd(), 0);
        const int prefetched = static_cast<int>(std::min<std::int64_t>(c.frames, c.duration));
        // With a duration of 4 this checks frames 4 .. 7, which exist but lie past the duration.
        // With 100 the loop has nothing to do, and readsBeyondEnd covers the case.
        for (int f = prefetched; f < c.frames; ++f)
            EXPECT_EQ(script->reads(Side::Prefetch, static_cast<std::uint64_t>(f)), 0) << f;
        // The next pass registers a new script under the same path, so the old one is removed
        // first.
        BoundaryTesting::unregisterScript(path);
    }
}

struct PrefetchFailureCase {
    bool registered;
    bool brokenStatic;
    const char* line;
};

TEST_F(CachingClipSourceTest, WithoutAPrefetchSourceEveryReadIsDirect)
{
    // The first case leaves the path unregistered, so the thread gets no source at all. In the
    // second the source is registered but its script has brokenStatic set, and the prefetch loop
    // shuts down.
    for (const PrefetchFailureCase& c : {PrefetchFailureCase{false, false, "Prefetch clip source could not be created."},
                                         PrefetchFailureCase{true, true, "Shutdown prefetchLoop"}}) {
        BoundaryTesting::MessageLog log;
        script = std::make_shared<ClipScript>(20);
        script->brokenStatic = c.brokenStatic;
        auto source = makeSource(1.0, c.registered);
        // Waiting for the line puts the reads below after the point where prefetching gave up.
        // They must not wait for a decode that will not come.
        EXPECT_TRUE(eventually([&] { return log.debugs().filter(QString::fromLatin1(c.line)).size() == 1; }))
            << c.line << ": " << log.debugs().join(QStringLiteral(" | ")).toStdString();
        for (std::uint64_t f = 0; f < 3; ++f)
            EXPECT_EQ(readFrame(*source, f).image[0], ClipScript::mark(Side::Direct, f));
        source.reset();
        EXPECT_EQ(script->reads(Side::Prefetch, 1), 0);
        BoundaryTesting::unregisterScript(path);
    }
}

TEST_F(CachingClipSourceTest, FramesBeyondTheIntRangeAreReadDirectlyWithTheirNumber)
{
    script->directAnyFrame = true;
    const auto source = makeSource();
    // 2^31 + 5 does not fit the int that FrameCache works with. Narrowed, it would become another
    // frame's number, so such a read has to go around the cache with its 64-bit number intact.
    const std::uint64_t frame = (std::uint64_t{1} << 31) + 5;
    const Read r = readFrame(*source, frame);
    EXPECT_EQ(script->lastDirectFrame(), frame);
    EXPECT_EQ(r.dm.frameNo, frame);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, frame);
}

// With a capacity of 0 the direct side is the one way to the frame, so its error reaches the
// caller, and the signal must not come before the read has succeeded.
TEST_F(CachingClipSourceTest, AFailingDirectReadPropagatesAndEmitsNothing)
{
    script->fail(Side::Direct, 4);
    const auto source = makeSource(0.5);
    EXPECT_THROW(readFrame(*source, 4), DalvLib::ErrorValue);
    EXPECT_TRUE(emitted.empty());
}

// ---- the caching source over an MXF clip

// Counts the frame reads that reach the wrapped source.
class CountingSource : public DalvLib::Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;
    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                   DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& dm) override
    {
        // Counted before the call is passed on, so a read that throws is counted as well.
        ++frameReads;
        ClipSourceDecorator::readFrame(frame, image, audio, dm);
    }
    std::atomic<int> frameReads{0};
};

// Asks the source itself for the image and audio sizes of this frame, which gives the exact fit
// that a cached image requires.
Read readWhole(DalvLib::Input::IClipSource& source, std::uint64_t frame)
{
    std::vector<std::size_t> audio;
    for (std::uint16_t c = 0; c < source.getAudioChannelCount(); ++c)
        audio.push_back(source.getAudioDataSize(frame, c));
    return readFrame(source, frame, source.getImageSize(frame), audio);
}

TEST(CachingClipSourceMxfTest, CachedFramesEqualDirectReadsAndEveryReadAnnouncesItsMetadata)
{
    BoundaryTesting::ensureCoreApplication();
    const BoundaryTesting::ScratchFolder dir("cachingmxf");
    const QString path = dir.file(QStringLiteral("Aufnahme ñ.mxf"));
    constexpr std::uint64_t kFrames = 8;
    DalvLib::Testing::writeMxfClip(path.toStdString(),
                                   DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 2, 3, kFrames));

    // A separate source on the same file supplies the expected frames without touching the cache
    // or its counter.
    DalvLib::Input::MxfSource oracle(path.toStdString());
    std::vector<Read> expected;
    // Image and audio bytes both count towards the cache's resident bytes, so reaching this sum
    // means that the eight frames are in.
    std::uint64_t totalBytes = 0;
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        expected.push_back(readWhole(oracle, f));
        totalBytes += expected.back().image.size();
        for (const auto& a : expected.back().audio)
            totalBytes += a.size();
    }
    ASSERT_EQ(oracle.getAudioChannelCount(), 2);

    // The counter wraps the direct side alone; the prefetch opens the clip by its path, and its
    // reads do not show up here.
    auto counting = std::make_shared<CountingSource>(
        std::shared_ptr<DalvLib::Input::IClipSource>(DalvQt::DalvLibUtils::createClipSource(path)));
    CachingClipSource source(std::make_shared<DalvQt::ExtendedClipSource>(counting), 3.0);
    std::vector<std::pair<std::uint64_t, DalvLib::DynamicMetadata>> direct;
    QObject::connect(&source, &CachingClipSource::newDynamicMetadata,
                     [&](uint64_t frame, const DalvLib::DynamicMetadata& dm) { direct.emplace_back(frame, dm); });
    QObject receiver;
    std::vector<std::uint64_t> queued;
    // The second connection is queued to an object in this thread, so its calls arrive when events
    // are processed, not during the read. The same signals are thus checked for both kinds of
    // delivery.
    QObject::connect(&source, &CachingClipSource::newDynamicMetadata, &receiver,
                     [&](uint64_t frame, const DalvLib::DynamicMetadata&) { queued.push_back(frame); },
                     Qt::QueuedConnection);

    // Frame 0 is the current frame; the whole clip fits, so every frame is decoded ahead.
    const Read first = readWhole(source, 0);
    EXPECT_EQ(first.image, expected[0].image);
    ASSERT_TRUE(eventually([&] { return source.frameCache().residentBytes() == totalBytes; }))
        << source.frameCache().residentBytes() << " of " << totalBytes;
    const int directReads = counting->frameReads;
    // The first read of frame 0 is direct unless the prefetch has already taken the frame in hand,
    // hence 0 or 1.
    EXPECT_LE(directReads, 1);

    std::vector<std::uint64_t> order;
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        const Read cached = readWhole(source, f);
        EXPECT_EQ(cached.image, expected[f].image) << f;
        EXPECT_EQ(cached.audio, expected[f].audio) << f;
        EXPECT_EQ(cached.dm, expected[f].dm) << f;
        order.push_back(f);
    }
    // The count has not moved through eight reads, so they were served from the cache.
    EXPECT_EQ(counting->frameReads, directReads);

    // Nine signals: the first read of frame 0 and then the loop over 0 .. 7, which is why the
    // checks below look at f + 1.
    ASSERT_EQ(direct.size(), kFrames + 1);
    EXPECT_EQ(direct[0].first, 0u);
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        EXPECT_EQ(direct[f + 1].first, f);
        EXPECT_EQ(direct[f + 1].second, expected[f].dm) << f;
    }
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return queued.size() == kFrames + 1; }));
    order.insert(order.begin(), 0);
    EXPECT_EQ(queued, order);
}

// A budget of eight frames over 24 distinct pictures: each step evicts a frame whose image buffer the
// next decode reuses. The reused buffers hold each frame's bytes as the clip has them, and the resident
// bytes (frames and kept buffers) never pass the capacity.
TEST(CachingClipSourceMxfTest, ReusedBuffersHoldEachFramesBytesWithinTheBudget)
{
    BoundaryTesting::ensureCoreApplication();
    const BoundaryTesting::ScratchFolder dir("reusedmxf");
    const QString path = dir.file(QStringLiteral("reused.mxf"));
    constexpr std::uint64_t kFrames = 24;
    DalvLib::Testing::writeMxfClip(path.toStdString(),
                                   DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 2, 3, kFrames));
    DalvLib::Input::MxfSource oracle(path.toStdString());
    std::uint64_t frameBytes = oracle.getImageSize(0);
    for (std::uint16_t c = 0; c < oracle.getAudioChannelCount(); ++c)
        frameBytes += oracle.getAudioDataSize(0, c);

    // The capacity is exactly eight frames including audio, which leaves no spare room: a kept
    // buffer has to be reused or freed before another frame fits.
    DalvQt::FrameCache cache(DalvQt::FrameCache::Bytes{8 * frameBytes}, path, 1,
                             std::make_unique<DalvQt::ForwardPrefetchStrategy>());
    // Going from frame 10 to 11 moves the window from 5 .. 12 to 6 .. 13, so 5 is evicted and 13
    // decoded. Running through the clip twice also takes the window across the wrap from 23 to 0.
    for (std::uint64_t step = 0; step < 2 * kFrames; ++step) {
        const std::uint64_t f = step % kFrames;
        std::shared_ptr<DalvQt::CacheItem> item;
        // Asked again until decoded: a read during a replan requests nothing.
        ASSERT_TRUE(eventually([&] {
            item = cache.getFrame(static_cast<int>(f));
            std::lock_guard lock(item->mutex);
            return item->state == DalvQt::CacheItem::Ready;
        })) << f;
        const Read expected = readWhole(oracle, f);
        std::shared_ptr<DalvQt::FrameData> data;
        {
            // Copying the shared pointer under the lock keeps the frame alive for the comparisons,
            // which then run without holding up the prefetch thread.
            std::lock_guard lock(item->mutex);
            data = item->data;
        }
        ASSERT_TRUE(data);
        // The four-iterator form of std::equal also fails when the lengths differ, as they would
        // if a reused buffer were exposed with a wrong size.
        EXPECT_TRUE(std::equal(expected.image.begin(), expected.image.end(), data->image().begin(),
                               data->image().end()))
            << f;
        EXPECT_EQ(data->audio, expected.audio) << f;
        EXPECT_EQ(data->metadata, expected.dm) << f;
        EXPECT_LE(cache.residentBytes(), cache.capacity());
    }
    // The 48 steps must bring at least 24 reuses; otherwise the byte comparisons would say little
    // about reused buffers.
    EXPECT_GE(cache.reusedBufferCount(), kFrames);
    EXPECT_LE(cache.peakResidentBytes(), cache.capacity());
}

// A prefetch thread the system refuses to start (out of threads or memory) is an error of the cache; the
// threads it had started end with it, and the next cache starts as usual.
TEST(FrameCacheStart, ARefusedPrefetchThreadIsAnErrorAndTheStartedOnesEnd)
{
    if (!ThreadStartRefusal::available()) {
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    }
    constexpr std::size_t kThreads = 3;
    // No clip is needed: the cache is built without an error from the path, and opening it is left
    // to the prefetch side.
    const QString path = QStringLiteral("/nonexistent/A001C001.mxf");
    // Refusing the first, second and third start in turn leaves zero, one and two threads running.
    // The constructor has to end those itself, since the destructor does not run for an object
    // whose constructor throws.
    for (int nth = 1; nth <= int(kThreads); ++nth) {
        SCOPED_TRACE("thread " + std::to_string(nth));
        {
            // Declared before the cache so that it covers the thread starts in the constructor,
            // and closed with its block so that the second cache starts its threads unhindered.
            const ThreadStartRefusal refusal(nth);
            try {
                DalvQt::FrameCache cache(DalvQt::FrameCache::Bytes{1024 * 1024}, path, kThreads,
                                         std::make_unique<DalvQt::ForwardPrefetchStrategy>());
                ADD_FAILURE() << "a cache without all its prefetch threads";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again) << e.what();
            }
            EXPECT_TRUE(refusal.refused());
            // The number of starts equals the refused one, so the cache gives up at the first
            // refusal and does not try the remaining threads.
            EXPECT_EQ(refusal.starts(), nth);
        }
        DalvQt::FrameCache cache(DalvQt::FrameCache::Bytes{1024 * 1024}, path, kThreads,
                                 std::make_unique<DalvQt::ForwardPrefetchStrategy>());
        EXPECT_EQ(cache.itemCount(), 0u);
    }
}

} // namespace

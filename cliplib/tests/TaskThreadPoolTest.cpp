/*
 * Tests the task thread pool and the parallel std::for_each that runs on it: how items are split
 * into chunks, how many workers start, where exceptions end up and what happens to queued tasks on
 * destruction. Where a test needs a certain order, it holds a task on a shared future and releases
 * it through the promise. Counters touched by several workers are atomic or guarded by a mutex.
 */
#include "DalvLib/PoolStl.h"

#include <DalvCpus/AvailableCpus.h>
#include <DalvCpus/PinnedCpus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// chunkSizes holds the expected split, with the full chunk size first because the test reads it
// through front(). The size is items divided by workers, rounded up: 10 items on 4 workers give 3,
// 3, 3 and 1, while 3 items on 8 workers give three chunks of 1.
struct ChunkCase {
    unsigned workers;
    unsigned items;
    std::vector<unsigned> chunkSizes;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the case in
// its output.
void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << c.workers << " workers, " << c.items << " items";
}

class ParallelLoopChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(ParallelLoopChunks, OneChunkPerWorkerOfCeilingSize)
{
    const ChunkCase& c = GetParam();
    task_thread_pool::task_thread_pool pool(c.workers);
    ASSERT_EQ(pool.thread_count(), c.workers);
    std::mutex mutex;
    std::map<std::thread::id, std::vector<unsigned>> seen; // guarded by mutex
    // One counter per item, so that a skipped item shows as 0 and a repeated one as 2.
    std::vector<std::atomic<int>> visits(c.items);
    std::for_each(poolstl::execution::parallel_policy{&pool}, poolstl::iota_iter<unsigned>(0),
                  poolstl::iota_iter<unsigned>(c.items), [&](unsigned i) {
                      visits[i]++;
                      // Workers insert into the same map, so both the lookup and the push need the
                      // lock.
                      const std::lock_guard<std::mutex> lock(mutex);
                      seen[std::this_thread::get_id()].push_back(i);
                  });
    for (unsigned i = 0; i < c.items; ++i)
        EXPECT_EQ(visits[i].load(), 1) << i;
    // Each chunk is a contiguous run starting at a multiple of the chunk size.
    std::multiset<unsigned> sizes;
    // The loop has returned, so the map is read without the lock. A fast worker may have run
    // several chunks, so one thread's list can hold more than one run.
    for (auto& [id, items] : seen) {
        std::sort(items.begin(), items.end());
        std::size_t start = 0;
        // k goes one past the last index so that the final run is closed too; the size check comes
        // first in the condition, which keeps items[k] in range.
        for (std::size_t k = 1; k <= items.size(); ++k) {
            // A run ends at a gap or at a multiple of the chunk size. A worker that ran the first
            // two chunks of size 3 holds 0 to 5 without a gap; the cut at 3 still yields sizes 3
            // and 3.
            if (k == items.size() || items[k] != items[k - 1] + 1 ||
                (c.chunkSizes.empty() ? false : items[k] % c.chunkSizes.front() == 0)) {
                sizes.insert(static_cast<unsigned>(k - start));
                start = k;
            }
        }
    }
    EXPECT_EQ(sizes, std::multiset<unsigned>(c.chunkSizes.begin(), c.chunkSizes.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelLoopChunks,
                         testing::Values(ChunkCase{4, 10, {3, 3, 3, 1}}, ChunkCase{8, 3, {1, 1, 1}},
                                         ChunkCase{1, 5, {5}}, ChunkCase{3, 0, {}}));

TEST(TaskThreadPool, ZeroWorkersTakesTheAvailableCpus)
{
    task_thread_pool::task_thread_pool pool(0);
    EXPECT_EQ(pool.thread_count(), DalvCpus::availableCpus());
    EXPECT_EQ(poolstl::execution::par.pool().thread_count(), pool.thread_count());
}

// As under taskset: the CPUs the process may run on, not all of the machine's.
TEST(TaskThreadPool, ZeroWorkersOnTwoPinnedCpusStartsTwo)
{
    // Declared before the pool, so the pinning is in force when the pool counts its CPUs and lasts
    // until the pool is gone.
    const DalvCpus::PinnedCpus pinned(2);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 2 CPUs to pin to";
    task_thread_pool::task_thread_pool pool(0);
    EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(TaskThreadPool, PostedTaskReportsItsException)
{
    task_thread_pool::task_thread_pool pool(2);
    auto ok = pool.post_task([](int a, int b) { EXPECT_EQ(a + b, 3); }, 1, 2);
    auto bad = pool.post_task([] { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(ok.get());
    EXPECT_THROW(bad.get(), std::runtime_error);
    // The worker survived the failing task.
    EXPECT_NO_THROW(pool.post_task([] {}).get());
}

TEST(TaskThreadPool, DestructorRunsEveryQueuedTask)
{
    std::atomic<int> ran{0};
    {
        task_thread_pool::task_thread_pool pool(1);
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        // This holds the only worker, so the 20 tasks pile up behind it. The future is captured by
        // value because gate and open are destroyed before the pool, whose destructor may still be
        // running the task.
        pool.post_task([open] { open.wait(); });
        for (int i = 0; i < 20; ++i)
            pool.post_task([&ran] { ran++; });
        gate.set_value();
    }
    // Read after the inner block, once the pool's destructor has returned.
    EXPECT_EQ(ran.load(), 20);
}

TEST(ParallelLoop, RethrowsTheFirstFailingChunkAfterAllFinished)
{
    // 8 items on 4 workers give chunks of 2. Items 2 and 6 throw as the first of their chunks, so
    // 3 and 7 do not run, and items 0, 1, 4 and 5 make up the 4 finished ones. With a worker per
    // chunk, the wait in chunk 0 does not hold up the others.
    task_thread_pool::task_thread_pool pool(4);
    std::atomic<int> finished{0};
    std::promise<void> lateGate;
    std::shared_future<void> late = lateGate.get_future().share();
    std::thread opener([&] {
        // Let chunk 0 stay running while the failing chunks finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lateGate.set_value();
    });
    try {
        std::for_each(poolstl::execution::parallel_policy{&pool}, poolstl::iota_iter<int>(0),
                      poolstl::iota_iter<int>(8), [&](int i) {
                          if (i == 0)
                              late.wait();
                          if (i == 2)
                              throw std::runtime_error("chunk 1");
                          if (i == 6)
                              throw std::logic_error("chunk 3");
                          finished++;
                      });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 1");
        // Chunks 0 (items 0, 1) and 2 (items 4, 5) completed before the rethrow.
        EXPECT_EQ(finished.load(), 4);
    }
    // A std::thread that is still joinable when destroyed ends the program.
    opener.join();
}

} // namespace

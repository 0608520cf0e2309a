/*
 * Tests the task executor from enqueue to shutdown: how outcomes reach a future, how many threads
 * it runs and at what priority, and who may drop the last reference. Tasks go in through
 * enqueue(), which hands back a future whose wait() returns the final status. Where timing
 * matters, a gate holds a worker inside a task while the test arranges the queue or the
 * references. In these tests status 0 means queued, 1 running, 2 succeeded and 4 failed or
 * cancelled.
 */
#include "SdkSession.h"
#include "ThreadStartRefusal.h"

#include <DalvCpus/AvailableCpus.h>
#include <DalvCpus/PinnedCpus.h>
#include <DalvCpus/WorkerPriority.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace UlvoImageSdk;
using SdkTest::makeTask;
using Platform::ITaskFuture;

class TaskExecutorTest : public SdkTest::SdkSession {};

// A gate a task waits at until the test opens it.
struct Gate {
    // Guards both flags, which the worker and the test thread read and write from different sides.
    std::mutex mutex;
    std::condition_variable cv;
    // Neither flag is ever set back, so a gate serves one crossing and later calls to pass() go
    // straight through.
    bool open = false;
    bool reached = false;
    // Called inside the task. It announces its arrival before it blocks, so the test can rely on
    // the task having started.
    void pass()
    {
        std::unique_lock lock(mutex);
        reached = true;
        cv.notify_all();
        // The condition is checked before sleeping and after each wake-up, so a gate opened early
        // or a spurious wake-up does no harm.
        cv.wait(lock, [&] { return open; });
    }
    // Called by the test. Once it returns, the worker is inside the task and cannot take another
    // one until release().
    void waitReached()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return reached; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// One task body with the status, code and message its future must report.
struct OutcomeCase {
    const char* name;
    std::function<Result()> body;
    // Compared with both wait() and status(): 2 for success, 4 for a failed or thrown result.
    std::uint32_t status;
    ErrorCode code;
    const char* message;
};

TEST_F(TaskExecutorTest, EveryTaskOutcomeEndsItsFutureAndTheWorkerLivesOn)
{
    const std::vector<OutcomeCase> cases = {
        {"success", [] { return Result::success(); }, 2, ErrorCode::Success, ""},
        {"failed result", [] { return Result(ErrorCode::NoData, "nothing there"); }, 4, ErrorCode::NoData,
         "nothing there"},
        {"thrown result", []() -> Result { throw Result(ErrorCode::Index, "index 9"); }, 4, ErrorCode::Index, "index 9"},
        {"standard exception", []() -> Result { throw std::runtime_error("disk on fire"); }, 4, ErrorCode::Generic,
         "task threw an exception: disk on fire"},
        {"other exception", []() -> Result { throw 42; }, 4, ErrorCode::Generic, "task threw a non-standard exception"},
    };
    // One thread: a worker that died on a case would leave every later case unanswered.
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(1);
    ASSERT_TRUE(executor);
    for (const OutcomeCase& c : cases) {
        SharedPtr<ITaskFuture> future;
        ASSERT_TRUE(executor->enqueue(makeTask(c.body), 0, future)) << c.name;
        EXPECT_EQ(future->wait(), c.status) << c.name;
        EXPECT_EQ(future->status(), c.status) << c.name;
        const Result r = future->result();
        EXPECT_EQ(r.code(), c.code) << c.name;
        EXPECT_STREQ(r.msg(), c.message) << c.name;
    }
}

TEST_F(TaskExecutorTest, ThreadCounts)
{
    // Zero asks for the default size, the number of CPUs this process may use.
    EXPECT_EQ(Threading::makeTaskExecutor(0)->threadCount(), DalvCpus::availableCpus());
    EXPECT_EQ(Threading::makeTaskExecutor(3)->threadCount(), 3u);
    // A count this large is refused with an empty pointer rather than being cut down to a limit.
    EXPECT_FALSE(Threading::makeTaskExecutor(100000));
}

// The threads of this process, as /proc lists them.
std::size_t processThreads()
{
    // Passing an error code makes the directory calls report failure instead of throwing. A
    // failure ends the loop with the count reached so far.
    std::error_code error;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++n;
    return n;
}

// Each of an executor's thread starts refused in turn: no executor is made, the threads started before the
// refusal end on their own (they hold the pool they serve), and the next executor is whole.
TEST_F(TaskExecutorTest, AThreadStartRefusedMakesNoExecutorAndTheThreadsStartedEnd)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    constexpr std::uint32_t kThreads = 4;
    // Taken before this test makes an executor, so threads that already exist are not mistaken for
    // leftovers.
    const std::size_t before = processThreads();
    // The refused start moves from the first to the last. With nth at 3, two threads are already
    // running when the third start fails, and those two must end.
    for (int nth = 1; nth <= static_cast<int>(kThreads); ++nth) {
        SCOPED_TRACE("start " + std::to_string(nth) + " refused");
        {
            // The inner scope ends the refusal before the whole executor is made further down.
            const ThreadStartRefusal refusal(nth);
            EXPECT_FALSE(Threading::makeTaskExecutor(kThreads));
            EXPECT_TRUE(refusal.refused());
        }
        // The started threads end in their own time, so the count is polled for up to 10 seconds
        // instead of being read once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (processThreads() > before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(processThreads(), before) << "a thread started before the refusal is left running";
        // This executor is dropped at the end of the round, and the polling of the next round then
        // waits for its threads as well.
        const auto whole = Threading::makeTaskExecutor(kThreads);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->threadCount(), kThreads);
    }
}

// Pixel work weighs less than the threads the user waits on (GUI, pacing, display), which keep theirs.
TEST_F(TaskExecutorTest, WorkersRunAtThePixelWorkerWeightAndLeaveTheCallersAlone)
{
    // On Linux a thread id given with PRIO_PROCESS reads the nice value of that one thread, so
    // caller and worker can be told apart.
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(2);
    ASSERT_TRUE(executor);
    // Lies outside the nice range of -20 to 19, so a task that never stored its value cannot pass
    // by chance.
    std::atomic<int> workerNice{-100};
    SharedPtr<ITaskFuture> future;
    ASSERT_TRUE(executor->enqueue(makeTask([&] {
        workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        return Result::success();
    }),
                                  0, future));
    // The wait comes before the value is read, so the task has stored it by then.
    ASSERT_EQ(future->wait(), 2u);
    // A higher nice value means less weight. Taking the larger of the two means that a caller
    // already below the worker weight does not get workers that outrank it.
    EXPECT_EQ(workerNice.load(), std::max(callerNice, DalvCpus::kPixelWorkerNice));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callerNice);
}

// As under taskset: the default is the CPUs the process may run on, not all of the machine's.
TEST_F(TaskExecutorTest, DefaultThreadCountIsTheAffinityCount)
{
    // Has to stay in scope while both counts below are taken, since they depend on the affinity it
    // sets.
    const DalvCpus::PinnedCpus pinned(2);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 2 CPUs to pin to";
    // Confirms first that the pin is visible, so a failure on the next line points at the
    // executor.
    EXPECT_EQ(DalvCpus::availableCpus(), 2u);
    EXPECT_EQ(Threading::makeTaskExecutor(0)->threadCount(), 2u);
}

TEST_F(TaskExecutorTest, EnqueueRefusesAnEmptyTaskAndUnknownFlags)
{
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(1);
    SharedPtr<ITaskFuture> future;
    EXPECT_EQ(executor->enqueue({}, 0, future).code(), ErrorCode::InvalidArgument);
    EXPECT_EQ(executor->enqueue(makeTask([] { return Result::success(); }), 1, future).code(),
              ErrorCode::InvalidArgument);
    // Neither refusal may leave a future behind, or a caller could wait on a task that was not
    // accepted.
    EXPECT_FALSE(future);
}

TEST_F(TaskExecutorTest, EightThreadsEnqueueingRunEveryTaskOnce)
{
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(4);
    constexpr int kThreads = 8, kPerThread = 200;
    // One counter per task, 8 * 200 = 1600 in all, each starting at zero. A lost task would leave
    // 0 and a repeated one 2.
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    std::vector<std::thread> producers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            // Sized in advance so that each enqueue writes its future into a slot of its own.
            std::vector<SharedPtr<ITaskFuture>> futures(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each task a distinct index: producer 3 with i = 5 gets 3 * 200 + 5 = 605.
                const int id = t * kPerThread + i;
                if (!executor->enqueue(makeTask([&runs, id] {
                        runs[id].fetch_add(1);
                        return Result::success();
                    }),
                                       0, futures[i])) {
                    // Failures are counted and checked after the join, because a fatal assertion
                    // in here would leave just this lambda.
                    failures.fetch_add(1);
                }
            }
            // Each producer waits for its own tasks, so once the producers are joined the counters
            // are final.
            for (auto& f : futures) {
                if (!f || f->wait() != 2) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& p : producers) {
        p.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    }
}

TEST_F(TaskExecutorTest, UninitializeCancelsQueuedTasksLetsTheRunningOneEndAndJoins)
{
    // With a single thread, the gated task keeps the five queued ones from starting.
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(1);
    Gate gate;
    std::atomic<int> ran{0};
    SharedPtr<ITaskFuture> running;
    ASSERT_TRUE(executor->enqueue(makeTask([&] {
                                      gate.pass();
                                      ran.fetch_add(1);
                                      return Result::success();
                                  }),
                                  0, running));
    gate.waitReached();
    std::vector<SharedPtr<ITaskFuture>> queued(5);
    for (auto& f : queued) {
        ASSERT_TRUE(executor->enqueue(makeTask([&] {
                                          ran.fetch_add(1);
                                          return Result::success();
                                      }),
                                      0, f));
        EXPECT_EQ(f->status(), 0u);
    }
    EXPECT_EQ(running->status(), 1u);
    // uninitialize() blocks until the running task ends, so another thread has to open the gate.
    // The 20 ms give the shutdown time to cancel the queue first; a gate opened earlier could let
    // the worker start a queued task.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.release();
    });
    uninitialize();
    opener.join();
    EXPECT_EQ(running->status(), 2u);
    for (auto& f : queued) {
        // Cancelled tasks still end their futures, so a waiter gets a failure with a message
        // instead of hanging.
        EXPECT_EQ(f->wait(), 4u);
        EXPECT_STREQ(f->result().msg(), "task executor was shut down before the task ran");
    }
    // The gated task accounts for the one run; a higher count would mean that a cancelled task
    // ran.
    EXPECT_EQ(ran.load(), 1);
    SharedPtr<ITaskFuture> late;
    // The test's pointer keeps the executor object alive after shutdown, but it now refuses work.
    EXPECT_EQ(executor->enqueue(makeTask([] { return Result::success(); }), 0, late).code(), ErrorCode::MissingData);
    // A new session gets a new process executor.
    ASSERT_TRUE(initialize(nullptr, 0, {}, "again"));
    SharedPtr<ITaskFuture> again;
    // This wait ends with success only if the default executor is a live one, not the one shut
    // down above. TearDown closes the session opened here.
    ASSERT_TRUE(Threading::makeTaskExecutor(0)->enqueue(makeTask([] { return Result::success(); }), 0, again));
    EXPECT_EQ(again->wait(), 2u);
}

TEST_F(TaskExecutorTest, DroppingTheFutureOfARunningTaskWaitsForIt)
{
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(1);
    Gate gate;
    std::atomic<bool> finished{false};
    SharedPtr<ITaskFuture> future;
    ASSERT_TRUE(executor->enqueue(makeTask([&] {
                                      gate.pass();
                                      // Keeps the task running well past the opening of the gate,
                                      // so a reset that did not wait would find finished still
                                      // false.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                      finished = true;
                                      return Result::success();
                                  }),
                                  0, future));
    gate.waitReached();
    gate.release();
    // The task refers to locals of this test, which is why letting go of its future has to block
    // until it is done. The gate must already be open, or this would never return.
    future.reset();
    EXPECT_TRUE(finished.load());
}

TEST_F(TaskExecutorTest, ReleasingTheLastReferenceOnItsOwnWorkerDoesNotHang)
{
    SharedPtr<Threading::ITaskExecutor> executor = Threading::makeTaskExecutor(2);
    // A second reference on the heap, which the task can destroy from inside the worker.
    auto* holder = new SharedPtr<Threading::ITaskExecutor>(executor);
    Gate gate;
    SharedPtr<ITaskFuture> future;
    ASSERT_TRUE(executor->enqueue(makeTask([holder, &gate] {
                                      gate.pass();
                                      delete holder; // the last reference: released on this worker
                                      return Result::success();
                                  }),
                                  0, future));
    gate.waitReached();
    // Happens while the task is held at the gate, so the holder is the sole reference left when
    // the task deletes it. A thread cannot join itself, so teardown on this worker must not try
    // to.
    executor.reset();
    gate.release();
    EXPECT_EQ(future->wait(), 2u);
}

TEST_F(TaskExecutorTest, CpuQueuesShareTheProcessExecutor)
{
    SharedPtr<Platform::IDevice> device;
    ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, device));
    SharedPtr<Platform::ICommandQueue> a, b;
    ASSERT_TRUE(device->createCommandQueue(a));
    ASSERT_TRUE(device->createCommandQueue(b));
    // The static casts below check nothing at run time, so the interface id has to confirm the
    // type first.
    ASSERT_EQ(a->interfaceId(), Types::UUID("353ffc1d-3e6b-4075-9462-b38db743cd1d"));
    auto* pa = static_cast<Platform::Cpu::IQueueProvider*>(a.get());
    auto* pb = static_cast<Platform::Cpu::IQueueProvider*>(b.get());
    EXPECT_EQ(pa->taskExecutor(), pb->taskExecutor());
    // Asking for zero threads returns the shared executor of the process, the same object the
    // queues use.
    EXPECT_EQ(pa->taskExecutor(), Threading::makeTaskExecutor(0).get());
    EXPECT_EQ(pa->taskExecutor()->threadCount(), DalvCpus::availableCpus());
}

} // namespace

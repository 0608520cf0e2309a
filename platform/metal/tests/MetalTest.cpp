/*
 * Drives the Metal layer from library text to finished command buffers, with kernels written as
 * plain host functions. MetalFixture registers them and builds a new device, queue and library for
 * each test, and pipeline() turns a kernel name and two constants into a pipeline state. Kernels
 * run on the queue's worker and the device's threads, so the tests commit, wait, and only then
 * read what the kernels left in buffers or in gThreads. Other tests cover storage modes, blits,
 * events, injected failures, malformed libraries and the lifetime of a queue.
 */
#include "Metal/Metal.h"
#include "ThreadStartRefusal.h"

#include <DalvCpus/AvailableCpus.h>
#include <DalvCpus/PinnedCpus.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using MTL::Ref;

// Writes 1 + (the grid index) into a uint32 per thread of a width x height grid (buffer 0), and
// counts the threads that ran beyond the grid in buffer 1.
void markGrid(const MTL::KernelInvocation& inv)
{
    auto* out = reinterpret_cast<uint32_t*>(inv.buffers[0].data);
    auto* beyond = reinterpret_cast<uint32_t*>(inv.buffers[1].data);
    const uint64_t gridW = inv.constants->value(0), gridH = inv.constants->value(1);
    for (uint64_t ty = 0; ty < inv.threadsPerThreadgroup.height; ++ty) {
        for (uint64_t tx = 0; tx < inv.threadsPerThreadgroup.width; ++tx) {
            // The position is scaled by the full group size, not the trimmed one. An edge group at
            // position 2 with full width 2, trimmed to 1, starts at 2 * 2 = 4; the trimmed width
            // would put it at 2.
            const uint64_t x = inv.threadgroupPosition.width * inv.threadsPerThreadgroupFull.width + tx;
            const uint64_t y = inv.threadgroupPosition.height * inv.threadsPerThreadgroupFull.height + ty;
            if (x >= gridW || y >= gridH) {
                // Atomic because threadgroups on several host threads share this one counter.
                __atomic_fetch_add(beyond, 1, __ATOMIC_RELAXED);
                continue;
            }
            // Adds instead of assigning, so a grid thread that ran twice leaves twice its value.
            // Different grid threads write different elements, which is why no atomic is needed
            // here.
            out[y * gridW + x] += static_cast<uint32_t>(1 + y * gridW + x);
        }
    }
}

// Appends its constant 0 to a log in buffer 0 (entry 0 is the count).
void appendLog(const MTL::KernelInvocation& inv)
{
    auto* log = reinterpret_cast<uint32_t*>(inv.buffers[0].data);
    // The count is not atomic, so this kernel is only fit for dispatches of one threadgroup in
    // command buffers that run one after another.
    log[1 + log[0]++] = inv.constants->value(0);
}

// The host threads (by their system ids) that ran threadgroups.
std::mutex gThreadsMutex;
std::set<long> gThreads; // guarded by gThreadsMutex

// Uses no buffer, so its dispatches need no bindings. The set keeps one entry per thread however
// many groups that thread ran.
void recordThread(const MTL::KernelInvocation&)
{
    const long id = syscall(SYS_gettid);
    std::lock_guard lock(gThreadsMutex);
    gThreads.insert(id);
}

// Lets an exception leave a kernel, to show that it ends as the command buffer's error and not on
// the worker.
void throwInGroup(const MTL::KernelInvocation&)
{
    throw std::runtime_error("the kernel failed");
}

// The library line comes first because kernels are looked up under its name. Both constants are
// required for all four kernels, so even record_thread needs them set.
const char kBlob[] = "DALVMETALLIB 1\n"
                     "library metaltest\n"
                     "kernel mark_grid\n"
                     "kernel append_log\n"
                     "kernel record_thread\n"
                     "kernel throw_in_group\n"
                     "constant 0 gridW ushort\n"
                     "constant 1 gridH ushort\n";

// Common ground of the tests. Registering the kernels again for each test only replaces the same
// entries.
struct MetalFixture : testing::Test {
    void SetUp() override
    {
        MTL::registerKernel("metaltest", "mark_grid", markGrid);
        MTL::registerKernel("metaltest", "append_log", appendLog);
        MTL::registerKernel("metaltest", "record_thread", recordThread);
        MTL::registerKernel("metaltest", "throw_in_group", throwInGroup);
        device = Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
        queue = Ref<MTL::CommandQueue>::adopt(device->newCommandQueue());
        MTL::Error* error = nullptr;
        // The - 1 leaves out the terminating zero, which would otherwise count as one more line
        // with an unknown keyword.
        library = Ref<MTL::Library>::adopt(device->newLibrary(kBlob, sizeof kBlob - 1, &error));
        ASSERT_TRUE(library) << (error ? error->localizedDescription() : "");
    }

    // Passes a and b as constants 0 and 1, in the ushort type the blob declares. The returned
    // state holds the function itself, so the local references may go at the end.
    Ref<MTL::ComputePipelineState> pipeline(const char* name, uint16_t a, uint16_t b)
    {
        auto values = Ref<MTL::FunctionConstantValues>::adopt(new MTL::FunctionConstantValues());
        values->setConstantValue(&a, MTL::DataType::UShort, 0);
        values->setConstantValue(&b, MTL::DataType::UShort, 1);
        MTL::Error* error = nullptr;
        auto fn = Ref<MTL::Function>::adopt(library->newFunction(name, values.get(), &error));
        EXPECT_TRUE(fn);
        auto desc = Ref<MTL::ComputePipelineDescriptor>::adopt(new MTL::ComputePipelineDescriptor());
        desc->setComputeFunction(fn.get());
        return Ref<MTL::ComputePipelineState>::adopt(device->newComputePipelineState(desc.get(), &error));
    }

    // Its threads start with the first dispatch of several threadgroups, so a test can still pin
    // CPUs before that. Tests that need unstarted threads again replace device and queue.
    Ref<MTL::Device> device;
    Ref<MTL::CommandQueue> queue;
    Ref<MTL::Library> library;
};

// One grid and group size. uniform selects dispatchThreadgroups, whose whole groups may overrun
// the grid; otherwise dispatchThreads trims them.
struct GridCase {
    bool uniform;
    uint64_t gridW, gridH, groupW, groupH;
};

class GridTest : public MetalFixture, public testing::WithParamInterface<GridCase> {};

TEST_P(GridTest, EveryGridThreadRunsOnce)
{
    const GridCase& c = GetParam();
    auto state = pipeline("mark_grid", static_cast<uint16_t>(c.gridW), static_cast<uint16_t>(c.gridH));
    auto out = Ref<MTL::Buffer>::adopt(device->newBuffer(c.gridW * c.gridH * 4, MTL::StorageMode::Shared));
    auto beyond = Ref<MTL::Buffer>::adopt(device->newBuffer(4, MTL::StorageMode::Shared));
    auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    auto* enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(state.get());
    enc->setBuffer(out.get(), 0, 0);
    enc->setBuffer(beyond.get(), 0, 1);
    const MTL::Size group{c.groupW, c.groupH, 1};
    uint32_t expectedBeyond = 0;
    if (c.uniform) {
        // Rounds up so the groups cover the grid: 5 x 7 in groups of 2 x 4 takes 3 x 2 groups.
        const MTL::Size groups{(c.gridW + c.groupW - 1) / c.groupW, (c.gridH + c.groupH - 1) / c.groupH, 1};
        enc->dispatchThreadgroups(groups, group);
        // All threads of all groups less those inside the grid: 3 * 2 * 2 * 4 - 5 * 7 = 48 - 35 =
        // 13.
        expectedBeyond = static_cast<uint32_t>(groups.width * c.groupW * groups.height * c.groupH - c.gridW * c.gridH);
    } else {
        // Edge groups are trimmed here, so expectedBeyond stays 0.
        enc->dispatchThreads({c.gridW, c.gridH, 1}, group);
    }
    enc->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    ASSERT_EQ(cb->status(), MTL::CommandBufferStatus::Completed);
    const auto* v = static_cast<const uint32_t*>(out->contents());
    // The buffer starts zeroed and the kernel adds, so i + 1 means exactly one run: 0 would be a
    // thread left out and 2 * (i + 1) one that ran twice.
    for (uint64_t i = 0; i < c.gridW * c.gridH; ++i)
        ASSERT_EQ(v[i], i + 1) << i;
    EXPECT_EQ(*static_cast<const uint32_t*>(beyond->contents()), expectedBeyond);
}

// Covers groups cut off in both directions, a grid smaller than its only group, an overrun in
// height alone (64 x 3 in groups of 4 x 8), and a last column of groups 100 - 96 = 4 threads wide.
INSTANTIATE_TEST_SUITE_P(Grids, GridTest,
                         testing::Values(GridCase{false, 5, 7, 2, 4}, GridCase{true, 5, 7, 2, 4},
                                         GridCase{false, 1, 1, 4, 8}, GridCase{true, 64, 3, 4, 8},
                                         GridCase{false, 100, 33, 32, 1}));

// The two counts together show whether threads are reused: threads started anew for each dispatch
// would raise all but not most.
struct DispatchThreads {
    std::size_t most = 0; // in one dispatch
    std::size_t all = 0;  // over all dispatches
};

// Eight dispatches of many threadgroups on a new device and queue: the threads that ran them.
DispatchThreads threadsOfDispatches(MetalFixture& f)
{
    // A new device has not started its threads yet, so they start under whatever CPU pinning the
    // calling test has set up.
    f.device = Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    f.queue = Ref<MTL::CommandQueue>::adopt(f.device->newCommandQueue());
    auto state = f.pipeline("record_thread", 0, 0);
    DispatchThreads counted;
    std::set<long> all;
    for (int i = 0; i < 8; ++i) {
        {
            // The lock has to be gone before the wait below, because recordThread takes the same
            // mutex on the threads being waited for.
            std::lock_guard lock(gThreadsMutex);
            gThreads.clear();
        }
        auto cb = Ref<MTL::CommandBuffer>::adopt(f.queue->commandBuffer());
        auto* enc = cb->computeCommandEncoder();
        enc->setComputePipelineState(state.get());
        // 256 one-thread groups give the pool plenty to split, so each of its threads can get a
        // range.
        enc->dispatchThreadgroups({256, 1, 1}, {1, 1, 1});
        enc->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        EXPECT_EQ(cb->status(), MTL::CommandBufferStatus::Completed);
        std::lock_guard lock(gThreadsMutex);
        counted.most = std::max(counted.most, gThreads.size());
        all.insert(gThreads.begin(), gThreads.end());
    }
    counted.all = all.size();
    return counted;
}

// Started once per device, not per dispatch: all dispatches together run on no more threads than CPUs.
TEST_F(MetalFixture, DispatchesShareTheDevicesThreads)
{
    const DispatchThreads threads = threadsOfDispatches(*this);
    // Only one thread is certain: the dispatching thread may take all the parts before another
    // wakes.
    EXPECT_GE(threads.most, 1u);
    // The queue's worker counts as one of the device's threads, so it adds nothing to the limit.
    EXPECT_LE(threads.all, DalvCpus::availableCpus());
}

// As under taskset: as many threads as CPUs the process may run on.
TEST_F(MetalFixture, DispatchesOnTwoPinnedCpusUseTwoThreads)
{
    // Pinned before threadsOfDispatches() makes its device, whose pool is sized by the available
    // CPUs.
    const DalvCpus::PinnedCpus pinned(2);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 2 CPUs to pin to";
    const DispatchThreads threads = threadsOfDispatches(*this);
    EXPECT_GE(threads.most, 1u);
    EXPECT_LE(threads.most, 2u);
    // Holds over all eight dispatches, so the second thread must be the same one each time.
    EXPECT_LE(threads.all, 2u);
}

// Every part of the dispatch throws, on the device's threads and on the dispatching one: the command buffer
// fails with the kernel's text once no part runs any more, and the device's threads serve the next one.
TEST_F(MetalFixture, AThrowingKernelFailsItsCommandBufferAndTheThreadsGoOn)
{
    // The fixture's device already exists, but its threads start with the first dispatch below and
    // so see two CPUs.
    const DalvCpus::PinnedCpus pinned(2);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 2 CPUs to pin to";
    // The order matters: the throwing kernel goes first, and the second round then uses the same
    // queue and threads.
    for (const char* name : {"throw_in_group", "record_thread"}) {
        SCOPED_TRACE(name);
        auto state = pipeline(name, 1, 1);
        auto commands = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        auto* enc = commands->computeCommandEncoder();
        enc->setComputePipelineState(state.get());
        enc->dispatchThreadgroups({64, 1, 1}, {1, 1, 1});
        enc->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        if (std::string(name) == "throw_in_group") {
            ASSERT_EQ(commands->status(), MTL::CommandBufferStatus::Error);
            ASSERT_NE(commands->error(), nullptr);
            // Searched for, not compared, because the queue puts its own words in front of the
            // exception's text.
            EXPECT_NE(std::string(commands->error()->localizedDescription()).find("the kernel failed"), std::string::npos)
                << commands->error()->localizedDescription();
        } else {
            EXPECT_EQ(commands->status(), MTL::CommandBufferStatus::Completed);
        }
    }
}

// The device's threads start on the first dispatch of many threadgroups, on the queue's worker. Each start
// the system refuses fails that command buffer with the system's reason; the threads started before it end,
// and the next dispatch starts them all and completes.
TEST_F(MetalFixture, ARefusedThreadStartFailsTheDispatchAndTheNextOneRuns)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    const DalvCpus::PinnedCpus pinned(3);
    if (!pinned.ok())
        GTEST_SKIP() << "fewer than 3 CPUs to pin to";
    // Three CPUs: two threads of the device beside the dispatching one.
    for (int nth : {1, 2}) {
        // With nth = 1 no thread of the pool is running yet when a start is refused; with nth = 2
        // one already is and has to be joined before the error leaves the pool.
        SCOPED_TRACE(nth);
        // A device starts its threads once, so each round needs a device that has not dispatched
        // yet.
        device = Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
        queue = Ref<MTL::CommandQueue>::adopt(device->newCommandQueue());
        auto state = pipeline("record_thread", 0, 0);
        // Armed and disarmed on the queue's worker, which starts the device's threads.
        std::unique_ptr<ThreadStartRefusal> refusal;
        bool refused = false;
        auto arm = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        arm->addCompletedHandler([&](MTL::CommandBuffer*) { refusal = std::make_unique<ThreadStartRefusal>(nth); });
        // No wait is needed: the queue runs in commit order, so the handler has armed the refusal
        // before the dispatch below starts.
        arm->commit();
        const auto dispatch = [&] {
            {
                std::lock_guard lock(gThreadsMutex);
                gThreads.clear();
            }
            auto commands = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
            auto* enc = commands->computeCommandEncoder();
            enc->setComputePipelineState(state.get());
            enc->dispatchThreadgroups({64, 1, 1}, {1, 1, 1});
            enc->endEncoding();
            // Handlers finish before waitUntilCompleted() returns, so refused can be read
            // afterwards without a lock. In the second dispatch refusal is already empty and
            // refused keeps its value.
            commands->addCompletedHandler([&](MTL::CommandBuffer*) {
                if (refusal) {
                    refused = refusal->refused();
                    refusal.reset();
                }
            });
            commands->commit();
            commands->waitUntilCompleted();
            return commands;
        };
        // The refused start throws out of the pool's constructor, through execute(), and the
        // queue's worker turns it into this buffer's error.
        const auto failed = dispatch();
        ASSERT_TRUE(refused);
        ASSERT_EQ(failed->status(), MTL::CommandBufferStatus::Error);
        ASSERT_NE(failed->error(), nullptr);
        // The text the system gives for EAGAIN, the error of a refused thread start.
        EXPECT_NE(std::string(failed->error()->localizedDescription()).find("Resource temporarily unavailable"),
                  std::string::npos)
            << failed->error()->localizedDescription();
        // The failed start left the device without a pool, so this dispatch builds one from
        // scratch.
        const auto next = dispatch();
        EXPECT_EQ(next->status(), MTL::CommandBufferStatus::Completed);
        std::lock_guard lock(gThreadsMutex);
        EXPECT_GE(gThreads.size(), 1u);
        // At most the queue's worker and the pool's two threads.
        EXPECT_LE(gThreads.size(), 3u);
    }
}

TEST_F(MetalFixture, CommandBuffersRunInCommitOrderAndReportCompletion)
{
    // Room for the count and 63 entries, of which the test uses 20.
    auto log = Ref<MTL::Buffer>::adopt(device->newBuffer(4 * 64, MTL::StorageMode::Shared));
    std::vector<Ref<MTL::CommandBuffer>> buffers;
    std::atomic<int> handled{0};
    for (uint16_t i = 0; i < 20; ++i) {
        // Each command buffer gets its own pipeline, whose constant 0 is the number append_log
        // writes. The log therefore shows the order in which they ran.
        auto state = pipeline("append_log", i, 0);
        auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        EXPECT_EQ(cb->status(), MTL::CommandBufferStatus::NotEnqueued);
        auto* enc = cb->computeCommandEncoder();
        enc->setComputePipelineState(state.get());
        enc->setBuffer(log.get(), 0, 0);
        enc->dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
        enc->endEncoding();
        // The handler captures locals by reference, which holds because the test waits for each
        // buffer before they go.
        cb->addCompletedHandler([&](MTL::CommandBuffer* b) {
            EXPECT_EQ(b->status(), MTL::CommandBufferStatus::Completed);
            ++handled;
        });
        cb->commit();
        buffers.push_back(cb);
    }
    // One wait is enough before reading the log, since the queue finishes buffers in commit order.
    buffers.back()->waitUntilCompleted();
    const auto* v = static_cast<const uint32_t*>(log->contents());
    ASSERT_EQ(v[0], 20u);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(v[1 + i], i);
    for (auto& b : buffers) {
        b->waitUntilCompleted();
        EXPECT_EQ(b->status(), MTL::CommandBufferStatus::Completed);
        EXPECT_EQ(b->error(), nullptr);
    }
    // Exact without further waiting: each buffer was waited for, and a wait returns only after the
    // handlers ran.
    EXPECT_EQ(handled.load(), 20);
}

TEST_F(MetalFixture, TestHooksFailOneCommandBufferAndDelayCompletion)
{
    // Armed before the commit; the next buffer the worker takes uses it up, so slow further down
    // completes normally.
    queue->failNextCommandBuffer("injected failure");
    auto failing = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    failing->commit();
    failing->waitUntilCompleted();
    EXPECT_EQ(failing->status(), MTL::CommandBufferStatus::Error);
    ASSERT_NE(failing->error(), nullptr);
    // An injected message is reported as given, with no prefix.
    EXPECT_EQ(failing->error()->localizedDescription(), "injected failure");

    queue->setCompletionDelay(std::chrono::milliseconds(50));
    std::atomic<bool> done{false};
    auto slow = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    slow->addCompletedHandler([&](MTL::CommandBuffer*) { done = true; });
    slow->commit();
    // The worker sleeps 50 ms between running the buffer and calling its handlers, which leaves
    // time to see done still unset.
    EXPECT_FALSE(done.load());
    slow->waitUntilCompleted();
    EXPECT_EQ(slow->status(), MTL::CommandBufferStatus::Completed);
    queue->setCompletionDelay(std::chrono::milliseconds(0));
}

TEST_F(MetalFixture, UnendedEncoderAndOversizedThreadgroupFail)
{
    auto open = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    // Never ended, so execute() gives up before any command and the buffer fails.
    open->computeCommandEncoder();
    open->commit();
    // Waited for before big is committed: a failure discards what is queued behind it, and big
    // would then fail without its size being looked at.
    open->waitUntilCompleted();
    EXPECT_EQ(open->status(), MTL::CommandBufferStatus::Error);

    auto state = pipeline("mark_grid", 1, 1);
    auto out = Ref<MTL::Buffer>::adopt(device->newBuffer(4, MTL::StorageMode::Shared));
    auto big = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    auto* enc = big->computeCommandEncoder();
    enc->setComputePipelineState(state.get());
    enc->setBuffer(out.get(), 0, 0);
    enc->setBuffer(out.get(), 0, 1);
    // The limit applies to the group size asked for, 64 * 32 = 2048 threads, although the grid
    // would trim the group to a single one.
    enc->dispatchThreads({1, 1, 1}, {64, 32, 1});
    enc->endEncoding();
    big->commit();
    big->waitUntilCompleted();
    EXPECT_EQ(big->status(), MTL::CommandBufferStatus::Error);
}

TEST_F(MetalFixture, StorageModes)
{
    auto shared = Ref<MTL::Buffer>::adopt(device->newBuffer(16, MTL::StorageMode::Shared));
    auto managed = Ref<MTL::Buffer>::adopt(device->newBuffer(16, MTL::StorageMode::Managed));
    auto priv = Ref<MTL::Buffer>::adopt(device->newBuffer(16, MTL::StorageMode::Private));
    // Shared storage is one block under both pointers, managed storage is two blocks, and private
    // storage has no host pointer.
    EXPECT_EQ(shared->contents(), shared->gpuContents());
    EXPECT_NE(managed->contents(), managed->gpuContents());
    EXPECT_EQ(priv->contents(), nullptr);
    // A zero length gives null, so there is nothing to adopt or release.
    EXPECT_EQ(device->newBuffer(0, MTL::StorageMode::Shared), nullptr);
    EXPECT_EQ(priv->storageMode(), MTL::StorageMode::Private);

    // Host writes reach the GPU copy of a managed buffer only through didModifyRange.
    std::memset(managed->contents(), 7, 16);
    EXPECT_EQ(managed->gpuContents()[3], 0);
    // Copies bytes 2 to 5 only, so bytes 1 and 6 on either side keep their zeros.
    managed->didModifyRange({2, 4});
    EXPECT_EQ(managed->gpuContents()[1], 0);
    EXPECT_EQ(managed->gpuContents()[3], 7);
    EXPECT_EQ(managed->gpuContents()[6], 0);

    // GPU writes reach the host copy only through a blit's synchronizeResource.
    managed->gpuContents()[10] = 42;
    // Still the 7 from the memset above, as the write went to the GPU copy alone.
    EXPECT_EQ(static_cast<uint8_t*>(managed->contents())[10], 7);
    auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    auto* blit = cb->blitCommandEncoder();
    blit->synchronizeResource(managed.get());
    blit->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(static_cast<uint8_t*>(managed->contents())[10], 42);
}

TEST_F(MetalFixture, BuffersStartOnPageBoundariesAndAreZeroed)
{
    // Heap storage below 1 MiB, mapped storage from there on (huge pages from 2 MiB); a buffer of a size
    // that was just written and released is zeroed again.
    for (uint64_t length : {uint64_t{1}, uint64_t{4095}, uint64_t{4096}, uint64_t{12289}, (uint64_t{1} << 20) - 4097,
             (uint64_t{1} << 20) - 1, uint64_t{1} << 20, (uint64_t{2} << 20) + 1}) {
        // With 4096-byte pages, 1 MiB - 4097 rounds up to 255 pages and stays on the heap, while 1
        // MiB - 1 rounds up to 256 and is mapped. Private is left out because it has no contents()
        // to look at.
        for (MTL::StorageMode mode : {MTL::StorageMode::Shared, MTL::StorageMode::Managed}) {
            for (int round = 0; round < 2; ++round) {
                auto buffer = Ref<MTL::Buffer>::adopt(device->newBuffer(length, mode));
                ASSERT_TRUE(buffer);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->gpuContents()) % 4096, 0u) << length;
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->contents()) % 4096, 0u) << length;
                const uint8_t* gpu = buffer->gpuContents();
                const auto* host = static_cast<const uint8_t*>(buffer->contents());
                EXPECT_TRUE(std::all_of(gpu, gpu + length, [](uint8_t b) { return b == 0; })) << length << " round " << round;
                EXPECT_TRUE(std::all_of(host, host + length, [](uint8_t b) { return b == 0; })) << length << " round " << round;
                // Dirties both copies so that zeros in the next round must come from a new
                // clearing, even if the same memory is handed out again.
                std::memset(buffer->gpuContents(), 0xA5, length);
                std::memset(buffer->contents(), 0x5A, length);
            }
        }
    }
}

// mode is compared only where made is true; in the refused case it is just a filler.
struct OptionCase {
    MTL::ResourceOptions options;
    bool made;
    MTL::StorageMode mode;
};

TEST_F(MetalFixture, ResourceOptionsChooseTheStorageAndCopiesArePageAligned)
{
    // Bits 4 to 7 of these values hold 0, 1, 2 and 3; the last stands for no storage mode and must
    // give no buffer.
    const std::vector<OptionCase> cases = {{0, true, MTL::StorageMode::Shared},
                                           {16, true, MTL::StorageMode::Managed},
                                           {32, true, MTL::StorageMode::Private},
                                           {48, false, MTL::StorageMode::Shared}};
    for (const OptionCase& c : cases) {
        auto buffer = Ref<MTL::Buffer>::adopt(device->newBuffer(5000, c.options));
        ASSERT_EQ(bool(buffer), c.made) << c.options;
        if (!buffer)
            continue;
        EXPECT_EQ(buffer->storageMode(), c.mode);
        EXPECT_EQ(buffer->length(), 5000u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->gpuContents()) % 4096, 0u);
        // Private buffers return null here and have only the GPU address to check.
        if (buffer->contents()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->contents()) % 4096, 0u);
        }
    }
    // Managed storage keeps two real copies.
    auto managed = Ref<MTL::Buffer>::adopt(device->newBuffer(64, MTL::ResourceStorageModeManaged));
    EXPECT_NE(managed->contents(), managed->gpuContents());
}

TEST_F(MetalFixture, UnifiedMemoryIsTheDefault)
{
    EXPECT_TRUE(device->hasUnifiedMemory());
    // Starts from the same defaults the fixture's device was made with, so unifiedMemory is the
    // only difference.
    MTL::DeviceProperties discrete;
    discrete.unifiedMemory = false;
    auto other = Ref<MTL::Device>::adopt(MTL::Device::create(discrete));
    EXPECT_FALSE(other->hasUnifiedMemory());
}

TEST_F(MetalFixture, EventIsSignalledInCommandBufferOrder)
{
    auto event = Ref<MTL::Event>::adopt(device->newEvent());
    EXPECT_EQ(event->signaledValue(), 0u);
    EXPECT_EQ(event->device(), device.get());
    // The delay falls after a buffer's commands and before its completion, so an event can be
    // signalled while its command buffer is still unfinished.
    queue->setCompletionDelay(std::chrono::milliseconds(30));
    auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    cb->encodeSignalEvent(event.get(), 1);
    cb->commit();
    auto later = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    later->encodeSignalEvent(event.get(), 2);
    later->commit();
    cb->waitUntilCompleted();
    // At least 1, not exactly: once cb is finished the worker goes straight on and may already
    // have signalled 2.
    EXPECT_GE(event->signaledValue(), 1u);
    later->waitUntilCompleted();
    EXPECT_EQ(event->signaledValue(), 2u);
    queue->setCompletionDelay(std::chrono::milliseconds(0));
}

TEST_F(MetalFixture, FailureDiscardsTheWorkQueuedBehindIt)
{
    // The worker is held inside the first command buffer's handler until all three are queued.
    std::mutex m;
    std::condition_variable cv;
    // held tells the test that the worker is inside the handler; go lets the worker leave it. Both
    // are guarded by m.
    bool go = false, held = false;
    auto blocker = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    // Handlers run with no lock of the queue held, so the commits below go through while the
    // worker is stuck here.
    blocker->addCompletedHandler([&](MTL::CommandBuffer*) {
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    });
    blocker->commit();
    {
        std::unique_lock lock(m);
        // Once held is set, blocker has left the queue, and the failure armed below can no longer
        // hit it.
        cv.wait(lock, [&] { return held; });
    }
    auto failing = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    auto behind = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    auto event = Ref<MTL::Event>::adopt(device->newEvent());
    behind->encodeSignalEvent(event.get(), 1);
    failing->commit();
    behind->commit();
    // Used up by the next buffer the worker takes, which is failing, as it was committed first.
    queue->failNextCommandBuffer("device lost");
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    // behind is finished last of the three, so the other two have their final status by now.
    behind->waitUntilCompleted();
    EXPECT_EQ(blocker->status(), MTL::CommandBufferStatus::Completed);
    EXPECT_EQ(failing->status(), MTL::CommandBufferStatus::Error);
    EXPECT_EQ(behind->status(), MTL::CommandBufferStatus::Error);
    ASSERT_NE(behind->error(), nullptr);
    // The discarded buffer carries the text of the failure that took it down, after the queue's
    // own prefix.
    EXPECT_EQ(behind->error()->localizedDescription(),
              "discarded after an earlier command buffer of the queue failed: device lost");
    // The signal was encoded in behind, whose commands never ran.
    EXPECT_EQ(event->signaledValue(), 0u);

    // Work committed after the failure runs again.
    auto after = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    // The queue emptied its pending list before the failure became visible, so this commit is not
    // swept away with it.
    after->commit();
    after->waitUntilCompleted();
    EXPECT_EQ(after->status(), MTL::CommandBufferStatus::Completed);
}

TEST_F(MetalFixture, BlitFillSetsTheRangeClippedToTheBuffer)
{
    struct Case {
        MTL::Range range;
        uint64_t firstSet, endSet; // bytes [firstSet, endSet) become the value
    };
    // {10, 100} is cut at byte 16, {16, 4} starts right at the end and sets nothing, and {5, 0} is
    // empty. Cases that set nothing have firstSet equal to endSet.
    const std::vector<Case> cases = {
        {{0, 16}, 0, 16}, {{3, 5}, 3, 8}, {{10, 100}, 10, 16}, {{16, 4}, 0, 0}, {{5, 0}, 0, 0}};
    for (const Case& c : cases) {
        auto buffer = Ref<MTL::Buffer>::adopt(device->newBuffer(16, MTL::StorageMode::Shared));
        auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        auto* blit = cb->blitCommandEncoder();
        // Any nonzero value would do, as a new buffer is zeroed and untouched bytes must still
        // read 0.
        blit->fillBuffer(buffer.get(), c.range, 0xA5);
        blit->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        ASSERT_EQ(cb->status(), MTL::CommandBufferStatus::Completed);
        const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
        for (uint64_t i = 0; i < 16; ++i) {
            const bool set = i >= c.firstSet && i < c.endSet;
            EXPECT_EQ(bytes[i], set ? 0xA5 : 0) << "range " << c.range.location << "+" << c.range.length << " byte " << i;
        }
    }
}

TEST_F(MetalFixture, DevicesAndFamilies)
{
    MTL::DeviceProperties props;
    // Replaces the default families instead of adding to them, which is why Common3 is refused
    // further down.
    props.families = {MTL::GPUFamily::Mac2};
    auto other = Ref<MTL::Device>::adopt(MTL::Device::create(props));
    EXPECT_NE(other->registryID(), device->registryID());
    EXPECT_TRUE(device->supportsFamily(MTL::GPUFamily::Common3));
    EXPECT_TRUE(device->supportsFamily(MTL::GPUFamily::Apple4));
    EXPECT_FALSE(other->supportsFamily(MTL::GPUFamily::Common3));
    EXPECT_TRUE(other->supportsFamily(MTL::GPUFamily::Mac2));
}

// name becomes the suffix of the test's name; blob is handed over with its size and without a
// terminating zero.
struct BlobCase {
    const char* name;
    std::string blob;
};

class BlobTest : public MetalFixture, public testing::WithParamInterface<BlobCase> {};

TEST_P(BlobTest, MalformedLibrariesAreRefused)
{
    MTL::Error* error = nullptr;
    const std::string& blob = GetParam().blob;
    // Null is all the caller gets, so a library that was partly parsed has to be freed inside
    // newLibrary.
    EXPECT_EQ(device->newLibrary(blob.data(), blob.size(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->localizedDescription().empty());
    // The Error was created for the caller, who holds its only reference.
    error->release();
}

// Each blob trips a different check: size, header line, registered code, library before kernel,
// constant type, constant index and keyword. The lambda names the tests, and GoogleTest takes only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Blobs, BlobTest,
    testing::Values(BlobCase{"Empty", ""}, BlobCase{"NoMagic", "library metaltest\nkernel mark_grid\n"},
                    BlobCase{"UnknownKernel", "DALVMETALLIB 1\nlibrary metaltest\nkernel nothing\n"},
                    BlobCase{"KernelBeforeLibrary", "DALVMETALLIB 1\nkernel mark_grid\n"},
                    BlobCase{"BadConstantType", "DALVMETALLIB 1\nlibrary metaltest\nconstant 0 a double\n"},
                    BlobCase{"BadConstantIndex", "DALVMETALLIB 1\nlibrary metaltest\nconstant x a uint\n"},
                    BlobCase{"UnknownKeyword", "DALVMETALLIB 1\nlibrary metaltest\nshader x\n"}),
    [](const testing::TestParamInfo<BlobCase>& info) { return info.param.name; });

TEST_F(MetalFixture, FunctionsNeedEveryConstantWithItsType)
{
    MTL::Error* error = nullptr;
    auto values = Ref<MTL::FunctionConstantValues>::adopt(new MTL::FunctionConstantValues());
    const uint16_t one = 1;
    values->setConstantValue(&one, MTL::DataType::UShort, 0);
    // Constant 1 is still missing, and the library asks for both.
    EXPECT_EQ(library->newFunction("mark_grid", values.get(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    error->release();
    error = nullptr;
    const uint32_t wide = 1;
    // The value is right but the type is uint where the blob says ushort, and no conversion is
    // made.
    values->setConstantValue(&wide, MTL::DataType::UInt, 1);
    EXPECT_EQ(library->newFunction("mark_grid", values.get(), &error), nullptr);
    error->release();
    error = nullptr;
    // Setting an index again replaces both type and value, so the set is now complete.
    values->setConstantValue(&one, MTL::DataType::UShort, 1);
    auto fn = Ref<MTL::Function>::adopt(library->newFunction("mark_grid", values.get(), &error));
    EXPECT_TRUE(fn);
    // The name is checked before the constants, so a full set does not help.
    EXPECT_EQ(library->newFunction("missing", values.get(), &error), nullptr);
    error->release();

    auto same = Ref<MTL::FunctionConstantValues>::adopt(new MTL::FunctionConstantValues());
    // Set in the reverse order on purpose: entries are keyed by index, so the order of the calls
    // must not matter.
    same->setConstantValue(&one, MTL::DataType::UShort, 1);
    same->setConstantValue(&one, MTL::DataType::UShort, 0);
    EXPECT_TRUE(same->isEqual(values.get()));
    const uint16_t two = 2;
    same->setConstantValue(&two, MTL::DataType::UShort, 1);
    EXPECT_FALSE(same->isEqual(values.get()));
    EXPECT_FALSE(same->isEqual(nullptr));
}

} // namespace

namespace {

// Covers both ways a queue can end: on its own worker, which cannot join itself and is detached,
// and released by the caller while work is pending.
TEST(CommandQueueTest, TheLastReferenceMayGoOnTheWorkerOrWithWorkPending)
{
    auto device = Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    // The caller lets go of both while the command buffer runs: the worker drops the last
    // references of the command buffer and with it the queue's.
    std::mutex m;
    std::condition_variable cv;
    bool handled = false;
    {
        auto queue = Ref<MTL::CommandQueue>::adopt(device->newCommandQueue());
        // Keeps the command buffer unfinished for 10 ms, so the caller's references go at the end
        // of this block while it is still in the worker's hands.
        queue->setCompletionDelay(std::chrono::milliseconds(10));
        auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
        cb->addCompletedHandler([&](MTL::CommandBuffer*) {
            std::lock_guard lock(m);
            handled = true;
            cv.notify_all();
        });
        cb->commit();
    }
    {
        std::unique_lock lock(m);
        // m, cv and handled live outside the block because the handler uses them after queue and
        // cb have left it.
        cv.wait(lock, [&] { return handled; });
    }
    // Released by the caller while a slow command buffer is still pending: it still completes.
    auto queue = Ref<MTL::CommandQueue>::adopt(device->newCommandQueue());
    queue->setCompletionDelay(std::chrono::milliseconds(20));
    auto cb = Ref<MTL::CommandBuffer>::adopt(queue->commandBuffer());
    cb->commit();
    // Drops only the caller's reference. cb holds the queue too, so the worker keeps running and
    // the wait below ends.
    queue = Ref<MTL::CommandQueue>();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), MTL::CommandBufferStatus::Completed);
}

} // namespace

// The default clip writer's frame workers when the system refuses to start one of their threads.
#include "FrameWorkers.h"
#include "ThreadStartRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Every start refused in turn, and every frame still coded exactly once, on the threads that started or
// on the caller; a frame that fails is told once all ended.
TEST(FrameWorkers, ARefusedThreadStartLeavesEveryFrameCodedOnce)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    constexpr std::uint32_t kFrames = 48;
    for (const unsigned workers : {1u, 4u}) {
        for (unsigned nth = 0; nth <= workers; ++nth) {
            SCOPED_TRACE(std::to_string(workers) + " workers, start " + std::to_string(nth) + " refused");
            auto coded = std::make_unique<std::atomic<int>[]>(kFrames);
            {
                const ThreadStartRefusal refusal(static_cast<int>(nth));
                EXPECT_NO_THROW(forEachFrame(kFrames, workers, [&](std::uint32_t n) { ++coded[n]; }));
                EXPECT_EQ(refusal.refused(), nth > 0);
            }
            for (std::uint32_t n = 0; n < kFrames; ++n)
                ASSERT_EQ(coded[n].load(), 1) << "frame " << n;
            const ThreadStartRefusal refusal(static_cast<int>(nth));
            EXPECT_THROW(forEachFrame(kFrames, workers, [](std::uint32_t n) {
                if (n == 7)
                    throw std::runtime_error("frame 7");
            }), std::runtime_error);
        }
    }
}

} // namespace

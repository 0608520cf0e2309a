#include "DalvLib/Semaphore.h"

#include "DalvLib/ErrorValue.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace DalvLib {
namespace {

using namespace std::chrono_literals;

TEST(Semaphore, FourthAcquireBlocksUntilRelease)
{
    Semaphore s(3);
    s.acquire();
    s.acquire();
    s.acquire();
    std::promise<void> started;
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        started.set_value();
        s.acquire();
        acquired = true;
    });
    started.get_future().wait();
    EXPECT_FALSE(acquired);  // holds whatever the scheduling: no slot is free yet
    s.release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(Semaphore, CloseEndsABlockedAcquire)
{
    Semaphore s(0);
    std::thread waiter([&] {
        try {
            s.acquire();
            ADD_FAILURE() << "acquired from a closed semaphore";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::END_OF_LIFE);
            EXPECT_STREQ(e.message(), "semaphore: closed");
        }
    });
    s.close();
    waiter.join();
    EXPECT_THROW(s.acquire(), ErrorValue);
}

TEST(Semaphore, MovedTokenReleasesExactlyOnce)
{
    Semaphore s(1);
    {
        Semaphore::SlotToken a = s.acquireSlot();
        Semaphore::SlotToken b(std::move(a));
        EXPECT_FALSE(a);
        Semaphore::SlotToken c;
        c = std::move(b);
        EXPECT_TRUE(c);
    }
    s.acquire();  // the one slot is back, and only one: a second acquire would block
    Semaphore::SlotToken empty;
    empty.reset();
    s.close();
    EXPECT_THROW(s.acquire(), ErrorValue);
}

TEST(Semaphore, TokenReleaseWakesAWaiter)
{
    Semaphore s(1);
    auto token = s.acquireSlot();
    std::thread waiter([&] { s.acquire(); });
    token.reset();
    waiter.join();
}

// A wait with a deadline: nothing free gives an empty token at the deadline, a slot released meanwhile is
// taken (and held by the token), a closed semaphore ends it as acquire does.
TEST(Semaphore, AcquireUntilADeadline)
{
    Semaphore s(1);
    Semaphore::SlotToken held = s.acquireSlot();
    const auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.acquireSlotUntil(from + 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - from, 20ms);
    std::thread releaser([&] { held.reset(); });
    Semaphore::SlotToken got = s.acquireSlotUntil(std::chrono::steady_clock::now() + 60s);
    releaser.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(s.acquireSlotUntil(std::chrono::steady_clock::now()));  // the token holds the one slot
    got.reset();
    EXPECT_TRUE(s.acquireSlotUntil(std::chrono::steady_clock::now()));
    s.close();
    EXPECT_THROW(s.acquireSlotUntil(std::chrono::steady_clock::now() + 60s), ErrorValue);
}

} // namespace
} // namespace DalvLib

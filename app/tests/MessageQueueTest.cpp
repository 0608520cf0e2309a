/*
 * Exercises a blocking queue that keeps at most two messages: a push onto a full one drops a
 * message, pop waits while there is none, and close turns pops into an END_OF_LIFE error. Tests of
 * the blocking put the consumer on a second thread, check that it is still waiting after 20 ms,
 * then push or close from the test's own thread. Watches through weak_ptr show when the queue lets
 * go of a message. The parameterised test passes push a predicate that decides what a full queue
 * drops.
 */
#include "Utils/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// An exception of another type passes through to the caller. FAIL returns from this function
// alone, so the calling test goes on after it.
void expectClosedError(const std::function<void()>& call)
{
    try {
        call();
        FAIL() << "pop did not throw";
    } catch (const DalvQt::DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), DalvQt::ErrorCode::END_OF_LIFE);
        EXPECT_STREQ(e.message(), "pop: queue closed");
        EXPECT_STREQ(e.hint(), "");
    }
}

TEST(MessageQueueTest, KeepsTheTwoNewestMessages)
{
    MessageQueue<std::shared_ptr<int>> queue;
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> firstWatch = first;
    queue.push(std::move(first));
    queue.push(std::make_shared<int>(2));
    // The test moved its own pointer into the queue, so the queue alone keeps the first message
    // alive here.
    EXPECT_FALSE(firstWatch.expired());
    queue.push(std::make_shared<int>(3));
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_EQ(*queue.pop(), 2);
    EXPECT_EQ(*queue.pop(), 3);
}

TEST(MessageQueueTest, PopBlocksUntilAPushOnAnotherThread)
{
    MessageQueue<int> queue;
    auto popped = std::async(std::launch::async, [&] { return queue.pop(); });
    EXPECT_EQ(popped.wait_for(20ms), std::future_status::timeout);
    queue.push(7);
    EXPECT_EQ(popped.get(), 7);
}

TEST(MessageQueueTest, CloseWakesABlockedPop)
{
    MessageQueue<int> queue;
    auto popped = std::async(std::launch::async, [&] { expectClosedError([&] { queue.pop(); }); });
    EXPECT_EQ(popped.wait_for(20ms), std::future_status::timeout);
    queue.close();
    // get() also rethrows an exception that escaped the consumer's task.
    popped.get();
}

TEST(MessageQueueTest, ClosedQueueHandsOutNothingEvenWithMessages)
{
    MessageQueue<int> queue;
    queue.push(1);
    queue.close();
    expectClosedError([&] { queue.pop(); });
    queue.push(2); // accepted, never handed out
    expectClosedError([&] { queue.pop(); });
}

TEST(MessageQueueTest, ClearThenCloseLeavesNoMessageAlive)
{
    MessageQueue<std::shared_ptr<int>> queue;
    auto message = std::make_shared<int>(1);
    std::weak_ptr<int> watch = message;
    queue.push(std::move(message));
    queue.clear();
    EXPECT_TRUE(watch.expired());
    // The close may come before or after the consumer starts to wait; both orders must end in the
    // closed error.
    auto consumer = std::async(std::launch::async, [&] { expectClosedError([&] { queue.pop(); }); });
    queue.close();
    consumer.get();
}

TEST(MessageQueueTest, ConsumerAlwaysGetsTheNewestMessageInOrder)
{
    MessageQueue<int> queue;
    std::vector<int> received;
    std::atomic<int> lastSeen{0};
    std::atomic<bool> closedSeen{false};
    // received is a plain vector that the consumer alone touches until join; the test's thread
    // polls the atomic lastSeen meanwhile.
    std::thread consumer([&] {
        try {
            for (;;) {
                received.push_back(queue.pop());
                lastSeen = received.back();
            }
        } catch (const DalvQt::DalvQtErrorValue&) {
            closedSeen = true;
        }
    });
    constexpr int kLast = 10000;
    for (int i = 1; i <= kLast; ++i) {
        queue.push(i);
    }
    // The newest message is never dropped, so the consumer reaches it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lastSeen.load() != kLast && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Closed after kLast was seen or the deadline passed, since a closed queue would withhold the
    // newest message. The close also ends the consumer's endless loop, without which join would
    // hang.
    queue.close();
    consumer.join();
    EXPECT_TRUE(closedSeen.load());
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), kLast);
    for (std::size_t i = 1; i < received.size(); ++i) {
        // Gaps are allowed, as a full queue drops messages; a repeated or reordered one is not.
        EXPECT_LT(received[i - 1], received[i]);
    }
}

TEST(MessageQueueTest, EmptyFollowsPushesAndPops)
{
    MessageQueue<int> queue;
    EXPECT_TRUE(queue.empty());
    queue.push(1);
    EXPECT_FALSE(queue.empty());
    queue.pop();
    EXPECT_TRUE(queue.empty());
}

// Messages of two kinds: the sign tells the kind.
struct KindCase {
    std::vector<int> pushes;
    std::vector<int> kept;
};

class MessageQueueKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(MessageQueueKindTest, AFullQueueDropsTheOldestOfTheNewKindElseTheOldest)
{
    MessageQueue<int> queue;
    const auto sameKind = [](int queued, int message) { return (queued < 0) == (message < 0); };
    for (int message : GetParam().pushes) {
        queue.push(message, sameKind);
    }
    std::vector<int> kept;
    // pop would block on an empty queue, so empty() is asked first.
    while (!queue.empty()) {
        kept.push_back(queue.pop());
    }
    EXPECT_EQ(kept, GetParam().kept);
}

// In the fifth case -1 and -2 fill the queue. 3 finds none of its kind and drops the oldest, -1; 4
// drops 3; -5 drops -2, which leaves 4 and -5.
INSTANTIATE_TEST_SUITE_P(Kinds, MessageQueueKindTest,
                         ::testing::Values(KindCase{{1, 2, 3}, {2, 3}},
                                           KindCase{{-1, 2, 3}, {-1, 3}},
                                           KindCase{{1, -2, 3}, {-2, 3}},
                                           KindCase{{1, 2, -3}, {2, -3}},
                                           KindCase{{-1, -2, 3, 4, -5}, {4, -5}},
                                           KindCase{{1}, {1}}));

} // namespace

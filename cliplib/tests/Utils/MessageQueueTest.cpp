#include "DalvLib/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace DalvLib {
namespace {

void expectEndOfLife(const std::function<void()>& call, const char* message)
{
    try {
        call();
        FAIL() << "no error, expected " << message;
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::END_OF_LIFE);
        EXPECT_STREQ(e.message(), message);
    }
}

TEST(MessageQueue, PopsInOrder)
{
    MessageQueue<int> q;
    q.push(1);
    q.push(2);
    EXPECT_EQ(q.pop(), 1);
    EXPECT_EQ(q.pop(), 2);
}

TEST(MessageQueue, ClosedQueueRefusesPopAlthoughElementsRemainAndRefusesPush)
{
    MessageQueue<int> q;
    q.push(1);
    q.close();
    expectEndOfLife([&] { q.pop(); }, "pop: queue closed");
    expectEndOfLife([&] { q.push(2); }, "push: queue closed");
}

TEST(MessageQueue, BlockedPopEndsWhenAnotherThreadCloses)
{
    MessageQueue<int> q;
    std::atomic<bool> ended{false};
    std::thread consumer([&] {
        expectEndOfLife([&] { q.pop(); }, "pop: queue closed");
        ended = true;
    });
    q.close();
    consumer.join();
    EXPECT_TRUE(ended);
}

TEST(MessageQueue, BlockedPopTakesAnElementPushedByAnotherThread)
{
    MessageQueue<std::unique_ptr<int>> q;
    std::thread producer([&] { q.push(std::make_unique<int>(7)); });
    EXPECT_EQ(*q.pop(), 7);
    producer.join();
}

TEST(MessageQueue, ClearHasDestroyedTheElementsWhenItReturns)
{
    MessageQueue<std::shared_ptr<int>> q;
    auto element = std::make_shared<int>(1);
    std::weak_ptr<int> watch = element;
    q.push(std::move(element));
    q.clear();
    EXPECT_TRUE(watch.expired());
    q.push(std::make_shared<int>(2));
    EXPECT_EQ(*q.pop(), 2);
}

} // namespace
} // namespace DalvLib

// The look library's worker threads when the system refuses to start one (out of threads or memory).
#include "BoundaryTestSupport.h"
#include "TestHome.h"
#include "ThreadStartRefusal.h"

#include "Managers/LookLibraryWorkers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

using BoundaryTesting::processEventsUntil;

// Holds the work that waits on it until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> waiting{0};

    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        opened.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        --waiting;
    }
    void letGo()
    {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// A refused start is warned, throws nothing out of post, and the work still runs and is delivered once a
// thread can start: with no thread alive, and beside a thread busy with other work.
TEST(LookLibraryWorkersTest, WorkPostedWhenAThreadStartIsRefusedIsDeliveredLaterAndTheEndWaitsForNothing)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    // The program's widget tests need the application to be a QApplication.
    ensureApplication();
    struct Case {
        const char* name;
        int maxThreads;
        bool busyBeside; // a thread already runs work held by a gate
    };
    for (const Case c : {Case{"one thread, none running", 1, false}, Case{"two threads, none running", 2, false},
             Case{"two threads, one busy", 2, true}}) {
        SCOPED_TRACE(c.name);
        BoundaryTesting::MessageLog log;
        auto workers = std::make_unique<LookLibraryWorkers>(c.maxThreads);
        Gate gate;
        int delivered = 0;
        if (c.busyBeside) {
            workers->post([&gate, &delivered] {
                gate.pass();
                return std::function<void()>([&delivered] { ++delivered; });
            });
            ASSERT_TRUE(processEventsUntil([&] { return gate.waiting.load() == 1; }));
        }
        std::atomic<bool> ran{false};
        bool refusedAsked = false;
        {
            const ThreadStartRefusal refusal(1);
            EXPECT_NO_THROW(workers->post([&ran, &delivered] {
                ran = true;
                return std::function<void()>([&delivered] { ++delivered; });
            }));
            refusedAsked = refusal.refused();
        }
        ASSERT_TRUE(refusedAsked) << "no thread start was asked for";
        ASSERT_FALSE(log.warnings().isEmpty()) << "the refused start was not warned";
        EXPECT_TRUE(log.warnings().front().contains(QStringLiteral("could not start")))
            << log.warnings().front().toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return ran.load(); })) << "the work never ran";
        gate.letGo();
        const int expected = c.busyBeside ? 2 : 1;
        EXPECT_TRUE(processEventsUntil([&] { return delivered == expected && workers->pending() == 0; }))
            << delivered << " delivered, " << workers->pending() << " pending";
        QElapsedTimer clock;
        clock.start();
        workers.reset();
        EXPECT_LT(clock.elapsed(), 500) << "the end waited for a thread that never started";
        EXPECT_EQ(log.warnings().filter(QStringLiteral("does not end")).size(), 0);
    }
}

} // namespace

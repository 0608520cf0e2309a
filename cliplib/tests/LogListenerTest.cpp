#include "DalvLib/ILogListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingListener : public DalvLib::ILogListener {
public:
    struct Entry {
        DalvLib::LogLevel level;
        std::string message;
        std::string file;
        int line;
    };

    void log(DalvLib::LogLevel level, const char* message, const char* sourceFile, std::int32_t line) override
    {
        std::lock_guard lock(mMutex);
        mEntries.push_back({level, message, sourceFile, line});
    }

    std::vector<Entry> entries()
    {
        std::lock_guard lock(mMutex);
        return mEntries;
    }

private:
    std::mutex mMutex;
    std::vector<Entry> mEntries;
};

struct ListenerGuard {
    ~ListenerGuard() { DalvLib::resetLogListener(); }
};

TEST(LogListenerTest, NullUntilSetAndAfterReset)
{
    ListenerGuard guard;
    EXPECT_EQ(DalvLib::getLogListener(), nullptr);
    RecordingListener listener;
    DalvLib::setLogListener(&listener);
    EXPECT_EQ(DalvLib::getLogListener(), &listener);
    DalvLib::resetLogListener();
    EXPECT_EQ(DalvLib::getLogListener(), nullptr);
}

TEST(LogListenerTest, MessagesCarryPrefixLevelAndPlace)
{
    ListenerGuard guard;
    RecordingListener listener;
    DalvLib::setLogListener(&listener);
    DALV_LOG(Warning, "frame " << 3 << " is short");
    const auto entries = listener.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, DalvLib::LogLevel::Warning);
    EXPECT_EQ(entries[0].message, "[DalvLib] frame 3 is short");
    EXPECT_NE(entries[0].file.find("LogListenerTest.cpp"), std::string::npos);
    EXPECT_GT(entries[0].line, 0);
    EXPECT_EQ(static_cast<int>(DalvLib::LogLevel::Error), 1);
    EXPECT_EQ(static_cast<int>(DalvLib::LogLevel::Debug), 8);
}

TEST(LogListenerTest, WithoutListenerTheMessageIsNotBuilt)
{
    ListenerGuard guard;
    int built = 0;
    auto expensive = [&] {
        ++built;
        return "text";
    };
    DALV_LOG(Error, expensive());
    EXPECT_EQ(built, 0);
}

TEST(LogListenerTest, ResetWhileOtherThreadsLogIsSafe)
{
    ListenerGuard guard;
    static RecordingListener listener; // outlives the loggers, as the application's does
    DalvLib::setLogListener(&listener);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                DALV_LOG(Info, "tick");
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DalvLib::resetLogListener();
    const auto countAtReset = listener.entries().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    // A logger that loaded the pointer just before the reset may still finish its call.
    EXPECT_LE(listener.entries().size(), countAtReset + threads.size());
}

} // namespace

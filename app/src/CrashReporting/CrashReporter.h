#pragma once

#include <atomic>
#include <thread>

// Starts crash reporting for the life of the composition root and applies the stored consent; once
// it runs, a thread of its own sends a few kept support messages. GUI thread.
class CrashReporter {
public:
    // Kept support messages sent per start; the rest wait for the next.
    static constexpr int kMaxKeptMessagesPerStart = 5;

    CrashReporter();
    ~CrashReporter();

    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // True when the client started (it does not without a valid service address).
    bool isOpen() const { return mOpen; }
    // Waits until the kept messages of this start are handed to the client.
    void waitForKeptMessages();

private:
    bool mOpen = false;
    std::atomic<bool> mStopping{false};
    std::thread mKeptSender;
};

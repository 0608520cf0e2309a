/*
 * Collects log lines in a mutex-guarded vector that callers search or drain.
 */
#include "support/RecordingListener.h"

#include <algorithm>
#include <utility>

namespace UlvoVulkanLibTest {

void RecordingListener::log(UlvoVulkanLib::LogLevel level, const char* message, const char* file, int line)
{
    std::lock_guard lock(mMutex);
    // Copies both texts, so the caller's pointers need not outlive the call.
    mEntries.push_back({level, message, file, line});
}

std::vector<LogEntry> RecordingListener::take()
{
    std::lock_guard lock(mMutex);
    // Reading and emptying under one lock drops no concurrently logged line.
    return std::exchange(mEntries, {});
}

bool RecordingListener::contains(UlvoVulkanLib::LogLevel level, const std::string& message) const
{
    std::lock_guard lock(mMutex);
    // Needs the whole message to match; entries already taken are not found.
    return std::any_of(
        mEntries.begin(), mEntries.end(), [&](const LogEntry& e) { return e.level == level && e.message == message; });
}

} // namespace UlvoVulkanLibTest

#pragma once

#include "UlvoVulkanLib/Config/ILogListener.h"

#include <mutex>
#include <string>
#include <vector>

namespace UlvoVulkanLibTest {

struct LogEntry {
    UlvoVulkanLib::LogLevel level;
    std::string message;
    std::string file;
    int line;
};

// Keeps every log line; validation messages may arrive on other threads.
class RecordingListener : public UlvoVulkanLib::ILogListener {
public:
    void log(UlvoVulkanLib::LogLevel level, const char* message, const char* file, int line) override;

    // Everything logged since the last take, in order; the record is emptied.
    std::vector<LogEntry> take();
    bool contains(UlvoVulkanLib::LogLevel level, const std::string& message) const;

private:
    mutable std::mutex mMutex; // guards mEntries
    std::vector<LogEntry> mEntries;
};

} // namespace UlvoVulkanLibTest

/*
 * Gathers log calls into a list that a test can read while other threads may still be logging. The
 * mutex guards every access to that list.
 */
#pragma once

#include "DalvLib/ILogListener.h"

#include <mutex>
#include <string>
#include <vector>

namespace DalvLibTest {

// Records what the library logs while it is alive; installed as the process-wide listener.
class LogCapture : public DalvLib::ILogListener {
public:
    struct Entry {
        DalvLib::LogLevel level;
        std::string message;
    };

    LogCapture() { DalvLib::setLogListener(this); }
    ~LogCapture() override { DalvLib::resetLogListener(); }
    // A copy would reset the process-wide listener in its own destructor and so cut off the
    // original.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void log(DalvLib::LogLevel level, const char* message, const char*, std::int32_t) override
    {
        std::lock_guard lock(mMutex);
        mEntries.push_back({level, message});
    }

    std::vector<Entry> entries()
    {
        // Returns a copy, so callers can walk through it without holding the lock.
        std::lock_guard lock(mMutex);
        return mEntries;
    }

    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const Entry& e : entries())
            out.push_back(e.message);
        return out;
    }

private:
    std::mutex mMutex;
    std::vector<Entry> mEntries;
};

} // namespace DalvLibTest

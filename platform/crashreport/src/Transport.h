#pragma once

#include "Dsn.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Sends envelopes from the outbox folder on one worker thread. Every envelope is written to the
// outbox (temporary file, then rename) before it is sent; a 2xx deletes it, another 4xx drops it with
// a log line, anything else keeps it for the next start.
class Transport {
public:
    using Logger = std::function<void(const std::string&)>;

    static constexpr std::size_t kMaxOutboxFiles = 200;
    // The largest envelope the worker reads back; larger ones are not stored.
    static constexpr std::size_t kMaxEnvelopeBytes = 128u * 1024u * 1024u;
    static constexpr auto kMaxAge = std::chrono::hours(24 * 30);

    Transport(Dsn dsn, std::filesystem::path outbox, Logger log);
    ~Transport();

    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Drops envelopes older than kMaxAge, then starts sending what the outbox holds.
    void start();
    // False (with a log line) when the envelope could not be stored.
    bool submit(const std::string& envelope);
    // Stores an envelope that is not sent until release(); the handle is empty (with a log line) when
    // it could not be stored. One left held by an earlier run is sent at the next start.
    std::string hold(const std::string& envelope);
    // Makes a held envelope sendable, replaced by `replacement` when that is given. When the
    // replacement cannot be stored, the held envelope is dropped as well and the result is false.
    bool release(const std::string& handle, const std::string* replacement);
    // Sends until the outbox has nothing new or the deadline passes, aborting a transfer in flight.
    void close(std::chrono::milliseconds deadline);

private:
    enum class Outcome { Delivered, Rejected, Failed };

    // Writes the bytes under the name (temporary file, then rename) and wakes the worker; `replaced`
    // files about to go do not count against the outbox limit.
    bool store(const std::string& name, const std::string& bytes, std::size_t replaced = 0);
    void wake();
    void run();
    Outcome send(const std::string& body);
    std::filesystem::path nextPending();
    void pruneOutbox();
    bool pastDeadline() const;

    Dsn mDsn;
    std::filesystem::path mOutbox;
    Logger mLog;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::set<std::string> mAttempted;
    bool mStopping = false;
    std::atomic<bool> mDeadlineSet{false};
    std::atomic<std::chrono::steady_clock::rep> mDeadline{0};
    std::thread mWorker;
    unsigned mSequence = 0;
};

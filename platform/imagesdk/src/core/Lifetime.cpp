/*
 * Holds the library's process-wide state: whether it is initialized, the log listener and the
 * hooks to run at shutdown. initialize() installs the listener, log calls then reach it through
 * logMessage(), and uninitialize() runs the hooks before it takes the listener away. One mutex
 * guards this state, and hasListener mirrors the listener in an atomic so that the check before
 * each log message needs no lock.
 */
#include "UlvoImageSdk/Lifetime.h"

#include "core/LifetimeHooks.h"
#include "core/Log.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace UlvoImageSdk {

namespace {

// Guards the listener; log() copies it under the lock and calls it outside.
struct LifetimeState {
    std::mutex mutex;
    bool initialized = false;
    SharedPtr<ILogListener> listener;
    std::atomic<bool> hasListener{false};
    std::vector<void (*)()> hooks;
};

LifetimeState& state()
{
    static LifetimeState* instance = new LifetimeState;  // never destroyed: logging may outlive statics
    return *instance;
}

} // namespace

namespace detail {

void addUninitializeHook(void (*hook)())
{
    std::lock_guard lock(state().mutex);
    for (auto* h : state().hooks) {
        if (h == hook) {
            return;
        }
    }
    state().hooks.push_back(hook);
}

bool hasLogListener() noexcept { return state().hasListener.load(std::memory_order_acquire); }

void logMessage(int level, const std::string& message, const char* sourceFile, int line)
{
    // The local copy keeps the listener alive through the call even if uninitialize() drops it
    // meanwhile. It is empty if the listener went away after hasLogListener() said yes, and the
    // message is then discarded.
    SharedPtr<ILogListener> listener;
    {
        std::lock_guard lock(state().mutex);
        listener = state().listener;
    }
    if (listener) {
        listener->log(level, message.c_str(), sourceFile, line);
    }
}

} // namespace detail

Result initialize(const Types::UUID* features, std::size_t featureCount, SharedPtr<ILogListener> listener,
                  const char* information)
{
    if (featureCount > 0 && !features) {
        return Result(ErrorCode::InvalidArgument, "initialize: feature list is null");
    }
    // No feature id is known, so a non-empty list is refused, naming its first entry.
    if (featureCount > 0) {
        return Result(ErrorCode::Unsupported,
                      std::string("initialize: unknown feature ") + features[0].toString().data());
    }
    {
        std::lock_guard lock(state().mutex);
        if (state().initialized) {
            return Result(ErrorCode::MissingData, "initialize: UlvoImageSdk is already initialized");
        }
        state().initialized = true;
        state().listener = std::move(listener);
        state().hasListener.store(static_cast<bool>(state().listener), std::memory_order_release);
    }
    // Logged after the lock is released: logMessage() takes the same mutex, which is not
    // recursive.
    ULVO_SDK_LOG(LogInfo, "UlvoImageSdk " << versionString() << " (stand-in) initialized"
                                          << (information && *information ? ": " : "")
                                          << (information ? information : ""));
    return Result::success();
}

void uninitialize()
{
    // Declared outside the locked blocks so that flush() and the release of this reference happen
    // without the mutex held.
    SharedPtr<ILogListener> listener;
    std::vector<void (*)()> hooks;
    {
        std::lock_guard lock(state().mutex);
        if (!state().initialized) {
            return;
        }
        // A copy, so the hooks stay registered for a later initialize() and uninitialize() cycle.
        // The listener is still installed while they run.
        hooks = state().hooks;
    }
    // Outside the lock: the hooks stop threads whose tasks may log.
    for (auto* hook : hooks) {
        hook();
    }
    {
        std::lock_guard lock(state().mutex);
        // The lock was open while the hooks ran, so another thread may have finished the shutdown
        // by now. Only the one that still finds the flag set takes the listener and flushes it.
        if (!state().initialized) {
            return;
        }
        state().initialized = false;
        state().hasListener.store(false, std::memory_order_release);
        listener = std::move(state().listener);
        state().listener.reset();
    }
    if (listener) {
        listener->flush();
    }
}

bool isInitialized() noexcept
{
    std::lock_guard lock(state().mutex);
    return state().initialized;
}

const char* versionString() noexcept { return ULVO_IMAGE_SDK_VERSION; }

} // namespace UlvoImageSdk

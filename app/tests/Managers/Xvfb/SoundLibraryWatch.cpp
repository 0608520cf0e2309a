/*
 * Defines PulseAudio's own function names in the test program, so calls land here first, are noted
 * in shared tables and go on to the library's definition. A loop's life, its api and its lock are
 * followed through their wrappers; the api then ties a new context to its loop. Disconnecting a
 * context compares the calling thread with those records, and the functions at the end sum them up
 * for the tests. One mutex guards the tables and is not held across the forwarded calls that may
 * block.
 */
#include "SoundLibraryWatch.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
}

namespace {

constexpr int kReady = 4; // the library's "ready" context state

template <class F>
F real(const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one; a plain lookup by name could return
    // the wrapper itself and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A slot is free while its loop is null.
struct Loop {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    bool running = false;
    std::thread::id holder;
    // The library's lock is recursive: after two locks and one unlock the depth is 1 and the
    // holder still stands.
    int depth = 0;
};

struct Context {
    pa_context* context = nullptr;
    pa_threaded_mainloop* loop = nullptr;
};

// Fixed tables, never destroyed: they are used until the process's last moment.
struct Tables {
    std::mutex mutex;
    std::array<Loop, 16> loops{};
    std::array<Context, 16> contexts{};
};

Tables& tables()
{
    static auto* t = new Tables;
    return *t;
}

// Atomic because it is raised after the tables' mutex has been released.
std::atomic<int> gUnlocked{0};

// Call with the tables' mutex held; passing null finds a free slot, or null when all 16 are taken.
Loop* loopOf(Tables& t, pa_threaded_mainloop* m)
{
    for (Loop& l : t.loops)
        if (l.loop == m)
            return &l;
    return nullptr;
}

void say(const char* text)
{
    const ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

} // namespace

extern "C" {

pa_threaded_mainloop* pa_threaded_mainloop_new()
{
    static const auto next = real<pa_threaded_mainloop* (*)()>("pa_threaded_mainloop_new");
    pa_threaded_mainloop* m = next();
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // A loop that finds no free slot goes unrecorded, and the other wrappers then merely forward
    // its calls.
    if (Loop* free = loopOf(t, nullptr); free != nullptr && m != nullptr) {
        *free = Loop{};
        free->loop = m;
    }
    return m;
}

void pa_threaded_mainloop_free(pa_threaded_mainloop* m)
{
    static const auto next = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_free");
    {
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        // Cleared before the real free: afterwards a new loop could get the same address, and its
        // fresh record would be wiped.
        if (Loop* l = loopOf(t, m))
            *l = Loop{};
    }
    next(m);
}

pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* m)
{
    static const auto next = real<pa_mainloop_api* (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_get_api");
    pa_mainloop_api* api = next(m);
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (Loop* l = loopOf(t, m))
        l->api = api;
    return api;
}

int pa_threaded_mainloop_start(pa_threaded_mainloop* m)
{
    static const auto next = real<int (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_start");
    const int result = next(m);
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (Loop* l = loopOf(t, m); l != nullptr && result == 0)
        l->running = true;
    return result;
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop* m)
{
    static const auto next = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_stop");
    // Stopping waits for the loop's thread, whose callbacks may enter these wrappers, so the
    // tables' mutex is taken only afterwards.
    next(m);
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (Loop* l = loopOf(t, m))
        l->running = false;
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop* m)
{
    static const auto next = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_lock");
    // This may block until another thread unlocks, which itself needs the tables' mutex; taking
    // that first would deadlock.
    next(m);
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (Loop* l = loopOf(t, m)) {
        l->holder = std::this_thread::get_id();
        ++l->depth;
    }
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop* m)
{
    static const auto next = real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_unlock");
    {
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        // Noted before the real unlock, since the next owner could otherwise record itself and
        // then be erased here.
        if (Loop* l = loopOf(t, m); l != nullptr && l->depth > 0 && --l->depth == 0)
            l->holder = std::thread::id();
    }
    next(m);
}

pa_context* pa_context_new(pa_mainloop_api* api, const char* name)
{
    static const auto next = real<pa_context* (*)(pa_mainloop_api*, const char*)>("pa_context_new");
    pa_context* c = next(api, name);
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    pa_threaded_mainloop* owner = nullptr;
    for (const Loop& l : t.loops)
        if (l.loop != nullptr && l.api == api)
            owner = l.loop;
    // Entries stay after a disconnect, so a reused address meets its old entry before any empty
    // slot and replaces it.
    for (Context& slot : t.contexts)
        if (slot.context == nullptr || slot.context == c) {
            slot = Context{c, owner};
            break;
        }
    return c;
}

void pa_context_disconnect(pa_context* c)
{
    static const auto next = real<void (*)(pa_context*)>("pa_context_disconnect");
    static const auto inThread = real<int (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_in_thread");
    bool raced = false;
    {
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        for (const Context& slot : t.contexts) {
            if (slot.context != c || slot.loop == nullptr)
                continue;
            const Loop* l = loopOf(t, slot.loop);
            // With the loop running, a call from the main thread counts as raced if the holder is
            // empty or another thread, but not between its own lock and unlock.
            raced = l != nullptr && l->running && inThread(slot.loop) == 0 && l->holder != std::this_thread::get_id();
        }
    }
    if (raced) {
        ++gUnlocked;
        // Written before the real disconnect, so the line is out even if that call aborts the
        // process.
        say("sound library: a context was disconnected outside its running loop's lock\n");
    }
    next(c);
}

} // extern "C"

namespace SoundLibraryWatch {

int loopsRunning()
{
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    int n = 0;
    for (const Loop& l : t.loops)
        n += l.loop != nullptr && l.running ? 1 : 0;
    return n;
}

int contextsReady()
{
    static const auto state = real<int (*)(pa_context*)>("pa_context_get_state");
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    int n = 0;
    for (const Context& c : t.contexts)
        n += c.context != nullptr && state(c.context) == kReady ? 1 : 0;
    return n;
}

int unlockedDisconnects()
{
    return gUnlocked.load();
}

} // namespace SoundLibraryWatch

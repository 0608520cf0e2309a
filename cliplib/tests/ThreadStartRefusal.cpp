#include "ThreadStartRefusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DALV_THREAD_REFUSAL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DALV_THREAD_REFUSAL 0
#endif
#endif
#ifndef DALV_THREAD_REFUSAL
#define DALV_THREAD_REFUSAL 1
#endif

namespace {

// The calling thread's refusal: armed, the start to refuse, the starts counted.
thread_local bool tArmed = false;
thread_local int tRefuseAt = 0;
thread_local int tStarts = 0;
thread_local bool tRefused = false;

} // namespace

#if DALV_THREAD_REFUSAL
using StartFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Every start of the program comes here (the program's own definition comes first); all but the refused
// one go on to the C library's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument)
{
    static std::atomic<StartFunction> next{nullptr};
    StartFunction start = next.load(std::memory_order_acquire);
    if (start == nullptr) {
        start = reinterpret_cast<StartFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
        next.store(start, std::memory_order_release);
    }
    if (tArmed) {
        ++tStarts;
        if (tStarts == tRefuseAt) {
            tRefused = true;
            return EAGAIN;
        }
    }
    return start(thread, attributes, run, argument);
}
#endif

ThreadStartRefusal::ThreadStartRefusal(int nth)
{
    tArmed = true;
    tRefuseAt = nth;
    tStarts = 0;
    tRefused = false;
}

ThreadStartRefusal::~ThreadStartRefusal() { tArmed = false; }

int ThreadStartRefusal::starts() const { return tStarts; }

bool ThreadStartRefusal::refused() const { return tRefused; }

bool ThreadStartRefusal::available() { return DALV_THREAD_REFUSAL != 0; }

// The scheduling weight of the threads that do bulk pixel work.
#pragma once

#if defined(__linux__)
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace DalvCpus {

// How much less than the process's other threads a pixel worker weighs: at nice 10 a woken GUI,
// pacing or display thread gets a core from the workers at once and about nine tenths of it while
// they stay busy, so a frame's decode never holds up what the user sees. Workers still take every
// cycle nobody else wants.
constexpr int kPixelWorkerNice = 10;

// Lowers the calling thread's weight to kPixelWorkerNice, never raising it (a thread may always lower
// its own; a failure changes nothing). Call first thing on a pool's worker thread.
inline void lowerToPixelWorkerPriority()
{
#if defined(__linux__)
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < kPixelWorkerNice)
        (void)setpriority(PRIO_PROCESS, self, kPixelWorkerNice);
#endif
}

} // namespace DalvCpus

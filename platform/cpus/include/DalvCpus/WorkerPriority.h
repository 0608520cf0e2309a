// The scheduling weight of the threads that do bulk pixel work.
#pragma once

#if defined(__linux__)
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace DalvCpus {

// How much less than the process's other threads a pixel worker weighs: none. At nice 10 the workers gave
// way to every other process of the user as well, and 4K playback beside a nice-0 load on the same cores
// fell from 10.2 to 2.1 fps while the GUI thread's longest pass stayed under 3 ms either way (the loop
// bench, README). A thread that already runs at a higher nice keeps it.
constexpr int kPixelWorkerNice = 0;

// How much less than playback a thread that measures the frames shown weighs (the scopes, false colour, the
// pixel probe): on cores that playback fills, it falls behind the frames rather than taking them from playback.
constexpr int kMeasuringNice = 10;

// Lowers the calling thread's weight to nice, never raising it (a thread may always lower its own; a failure
// changes nothing).
inline void lowerThisThreadTo(int nice)
{
#if defined(__linux__)
    const id_t self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now < nice)
        (void)setpriority(PRIO_PROCESS, self, nice);
#else
    (void)nice;
#endif
}

// To kPixelWorkerNice; first thing on a pool's worker thread.
inline void lowerToPixelWorkerPriority() { lowerThisThreadTo(kPixelWorkerNice); }

// To kMeasuringNice; first thing on a measuring thread.
inline void lowerToMeasuringPriority() { lowerThisThreadTo(kMeasuringNice); }

} // namespace DalvCpus

#pragma once

#include <QtGlobal>

#include <sys/types.h>

#include <map>
#include <string>

// The time each thread of this process had spent runnable but waiting for a CPU (the kernel's schedstat)
// when this was made, so that a test can leave out of a delay what the threads that made it only waited
// for a CPU (a loaded machine), as HeldClock does for the thread that reads it.
class ThreadCpuWaits {
public:
    ThreadCpuWaits();

    // The thread's wait in nanoseconds when this was made; 0 for a thread started since.
    qint64 atStartNs(pid_t thread) const;
    // The most any thread of the name (as the kernel shows it) has waited since this was made.
    qint64 longestSinceNs(const std::string& name) const;

    // The calling thread's id and its wait so far.
    static pid_t currentThread();
    static qint64 currentWaitNs();

private:
    std::map<pid_t, qint64> mAtStart;
};

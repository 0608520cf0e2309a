#pragma once

#include <sys/types.h>

#include <optional>

// What the kernel counts of a thread's time on a CPU (/proc/self/task/<tid>/schedstat). A thread held in a
// call that a file system never answers does not run at all; one whose requests are answered, however
// slowly, or that only waited for a CPU, runs between them: two traces that differ tell it ran. Any thread.
struct ThreadCpuTrace {
    unsigned long long runNs = 0;
    unsigned long long timesRun = 0;

    bool operator==(const ThreadCpuTrace&) const = default;

    // The thread of this process with the kernel thread id `thread`; none when it cannot be read.
    static std::optional<ThreadCpuTrace> of(pid_t thread);
};

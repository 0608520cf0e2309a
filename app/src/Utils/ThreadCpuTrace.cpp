#include "Utils/ThreadCpuTrace.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

std::optional<ThreadCpuTrace> ThreadCpuTrace::of(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[128] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    // "<ns on a CPU> <ns waiting for one> <times put on one>"
    unsigned long long waitNs = 0;
    ThreadCpuTrace trace;
    if (std::sscanf(text, "%llu %llu %llu", &trace.runNs, &waitNs, &trace.timesRun) != 3)
        return std::nullopt;
    return trace;
}

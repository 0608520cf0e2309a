/*
 * Measures work in a forked process, so that its peak memory is separate from the parent's later
 * allocations and from other runs.
 */
#include "support/ChildRun.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace BenchSupport {

ChildRun inChild(const std::function<int()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    ChildRun run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux gives ru_maxrss in KiB: 2048 becomes 2 MiB.
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

} // namespace BenchSupport

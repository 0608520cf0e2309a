/*
 * Reads waiting times from each thread's schedstat under /proc/self/task. The constructor stores a
 * baseline per thread, and longestSinceNs subtracts it from a fresh reading, so an object must be
 * made before the stretch it measures.
 */
#include "ThreadCpuWaits.h"

#include "GuiHeartbeat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A small file of /proc/self/task/<thread>/; empty when it cannot be read.
std::string taskFile(pid_t thread, const char* name)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// "<time on a CPU> <time waiting for one> <slices>", in nanoseconds; -1 when not told.
qint64 waitOf(pid_t thread)
{
    unsigned long long onCpu = 0;
    unsigned long long waiting = 0;
    // An unreadable file comes as empty text, which fills no field and so gives -1 too.
    if (std::sscanf(taskFile(thread, "schedstat").c_str(), "%llu %llu", &onCpu, &waiting) != 2)
        return -1;
    return static_cast<qint64>(waiting);
}

std::vector<pid_t> threadsOfProcess()
{
    std::vector<pid_t> threads;
    DIR* folder = ::opendir("/proc/self/task");
    if (!folder)
        return threads;
    while (const dirent* entry = ::readdir(folder)) {
        // The entries "." and ".." convert to 0 and are left out.
        const long id = std::strtol(entry->d_name, nullptr, 10);
        if (id > 0)
            threads.push_back(static_cast<pid_t>(id));
    }
    ::closedir(folder);
    return threads;
}

} // namespace

ThreadCpuWaits::ThreadCpuWaits()
{
    // A failed reading is stored as 0, since -1 would add a nanosecond to later differences.
    for (pid_t thread : threadsOfProcess())
        mAtStart[thread] = std::max<qint64>(waitOf(thread), 0);
}

qint64 ThreadCpuWaits::atStartNs(pid_t thread) const
{
    const auto found = mAtStart.find(thread);
    return found == mAtStart.end() ? 0 : found->second;
}

qint64 ThreadCpuWaits::longestSinceNs(const std::string& name) const
{
    qint64 longest = 0;
    for (pid_t thread : threadsOfProcess()) {
        std::string comm = taskFile(thread, "comm");
        // The kernel ends the name with a newline. It also keeps only 15 characters, so a longer
        // name never matches.
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name)
            continue;
        // A thread may end after it was listed; its -1 is skipped. Waits are not summed: threads
        // that went from 5 to 12 ms and from 0 to 3 ms give 7 ms.
        const qint64 now = waitOf(thread);
        if (now >= 0)
            longest = std::max(longest, now - atStartNs(thread));
    }
    return longest;
}

// The kernel's id, as /proc/self/task lists it, not the pthread handle.
pid_t ThreadCpuWaits::currentThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

qint64 ThreadCpuWaits::currentWaitNs() { return std::max<qint64>(threadCpuWaitNs(), 0); }

// The number of CPUs this process may run on, for sizing worker pools.
#pragma once

#include <sched.h>

#include <thread>

namespace DalvCpus {

// The CPUs in the calling thread's affinity mask (what taskset or a container allows), at least 1;
// the hardware count where the mask cannot be read. Any thread.
inline unsigned availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

} // namespace DalvCpus

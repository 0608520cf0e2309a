// Tests: the calling thread runs on the first few CPUs of its affinity mask until this goes.
#pragma once

#include <sched.h>

namespace DalvCpus {

class PinnedCpus {
public:
    // ok() is false (and nothing changes) when the mask cannot be read or has fewer CPUs than asked.
    explicit PinnedCpus(int count)
    {
        CPU_ZERO(&mSaved);
        if (sched_getaffinity(0, sizeof(mSaved), &mSaved) != 0 || CPU_COUNT(&mSaved) < count)
            return;
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &mSaved)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        mOk = sched_setaffinity(0, sizeof(pinned), &pinned) == 0;
    }
    ~PinnedCpus()
    {
        if (mOk)
            sched_setaffinity(0, sizeof(mSaved), &mSaved);
    }
    PinnedCpus(const PinnedCpus&) = delete;
    PinnedCpus& operator=(const PinnedCpus&) = delete;

    bool ok() const { return mOk; }

private:
    cpu_set_t mSaved;
    bool mOk = false;
};

} // namespace DalvCpus

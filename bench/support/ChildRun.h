#pragma once

#include <functional>

namespace BenchSupport {

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the work in a forked child (call it before the parent starts threads): its wall time, its own
// peak resident size, and whether it exited with 0.
ChildRun inChild(const std::function<int()>& work);

} // namespace BenchSupport

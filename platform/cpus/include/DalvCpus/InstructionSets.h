// What the processor can run, read once, for choosing a pixel loop's instruction set.
#pragma once

namespace DalvCpus {

inline bool hasAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

inline bool hasAvx2Fma()
{
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

} // namespace DalvCpus

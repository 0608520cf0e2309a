// What the processor can run, read once, for choosing a pixel loop's instruction set. Off x86 neither
// set exists, and the portable loops run.
#pragma once

namespace DalvCpus {

inline bool hasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

inline bool hasAvx2Fma()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
#else
    return false;
#endif
}

// AVX-512 Foundation, with AVX2 and FMA beside it.
inline bool hasAvx512f()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx512f") && hasAvx2Fma();
    return yes;
#else
    return false;
#endif
}

} // namespace DalvCpus

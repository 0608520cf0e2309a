#pragma once

// Per-pixel loops compiled once more for AVX-512 and AVX2 on x86-64 (GCC), the variant chosen
// at load time. The AVX-512 target has fused multiply-adds: a file with these loops builds with
// -ffp-contract=off, so every variant gives the same bytes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ULVO_PIXEL_LOOP_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ULVO_PIXEL_LOOP_CLONES
#endif

// Writer side of the row payload: the coding choice and packing of one 16-sample group.
#pragma once

#include "Common.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vrx {

// Packs eight values of W bits (0..16), most significant bit first, into exactly W bytes.
template <unsigned W>
inline void pack8Fixed(const uint32_t* v, uint8_t* out)
{
    // Width 0 needs its own branch, as the shift below would then be by 64 bits, which is
    // undefined. Nothing masks the values, so one that exceeds W bits would spill into its
    // neighbour.
    if constexpr (W == 0) {
        (void)v;
        (void)out;
    } else if constexpr (W <= 8) {
        uint64_t acc = 0;
        for (unsigned i = 0; i < 8; ++i)
            acc = acc << W | v[i];
        uint8_t bytes[8];
        // Moves the 8 * W bits to the top, so that the first W big-endian bytes are the result;
        // for W = 3 the 24 bits go up by 40.
        storeBe64(bytes, acc << (64 - 8 * W));
        std::memcpy(out, bytes, W);
    } else {
        __extension__ typedef unsigned __int128 u128;
        u128 acc = 0;
        for (unsigned i = 0; i < 8; ++i)
            acc = acc << W | v[i];
        acc <<= 128 - 8 * W;
        uint8_t bytes[16];
        storeBe64(bytes, static_cast<uint64_t>(acc >> 64));
        storeBe64(bytes + 8, static_cast<uint64_t>(acc));
        std::memcpy(out, bytes, W);
    }
}

inline void pack8(unsigned w, const uint32_t* v, uint8_t* out)
{
    // Turns the run-time width into a template argument, so each width gets its own constant
    // shifts.
    switch (w) {
#define VRX_PACK_CASE(N)                                                                                              \
    case N:                                                                                                           \
        pack8Fixed<N>(v, out);                                                                                        \
        return;
        VRX_PACK_CASE(0)
        VRX_PACK_CASE(1)
        VRX_PACK_CASE(2)
        VRX_PACK_CASE(3)
        VRX_PACK_CASE(4)
        VRX_PACK_CASE(5)
        VRX_PACK_CASE(6)
        VRX_PACK_CASE(7)
        VRX_PACK_CASE(8)
        VRX_PACK_CASE(9)
        VRX_PACK_CASE(10)
        VRX_PACK_CASE(11)
        VRX_PACK_CASE(12)
        VRX_PACK_CASE(13)
        VRX_PACK_CASE(14)
        VRX_PACK_CASE(15)
        VRX_PACK_CASE(16)
#undef VRX_PACK_CASE
    default:
        return; // residual lengths never exceed depth + 1
    }
}

// Codes 16 samples (already masked to depth) after predictor `pred`; returns the bytes written.
// Writes at most 1 + 2 * depth bytes.
inline unsigned codeGroup(const uint16_t* s, uint16_t pred, unsigned depth, uint8_t* out)
{
    uint16_t z[16];
    unsigned hist[18] = {};
    uint16_t prev = pred;
    unsigned a = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const int16_t e = static_cast<int16_t>(static_cast<uint16_t>(s[i] - prev));
        prev = s[i];
        // Zigzag gives small differences of either sign a short code: 0, -1, 1, -2 become 0, 1, 2,
        // 3.
        z[i] = static_cast<uint16_t>(static_cast<uint16_t>(e) << 1 ^ static_cast<uint16_t>(e >> 15));
        const unsigned len = z[i] ? 32 - std::countl_zero(static_cast<uint32_t>(z[i])) : 0;
        ++hist[len];
        a = len > a ? len : a;
    }
    // b: the largest k with more than 8 residuals of length >= k.
    unsigned b = 0, atLeast = 0;
    for (unsigned k = 16; k >= 1; --k) {
        atLeast += hist[k];
        if (atLeast > 8) {
            b = k;
            break;
        }
    }
    // Eight values of width w take w bytes, so a second width saves a - b bytes but costs a 2-byte
    // mask. With a = 7 and b = 5 both ways take 14 bytes; only a difference of 3 pays.
    if (a - b < 3)
        b = a;
    const unsigned maskBytes = a != b ? 2 : 0;
    // Raw samples win a tie, and this test keeps the limit of 1 + 2 * depth bytes.
    if (2 * depth <= a + b + maskBytes) {
        uint32_t v[16];
        for (unsigned i = 0; i < 16; ++i)
            v[i] = s[i];
        out[0] = 0;
        pack8(depth, v, out + 1);
        pack8(depth, v + 8, out + 1 + depth);
        return 1 + 2 * depth;
    }
    // Numbers each pair b <= a uniquely from 1 up, leaving 0 for raw: a = 8, b = 5 gives 36 + 5 +
    // 1 = 42.
    out[0] = static_cast<uint8_t>(a * (a + 1) / 2 + b + 1);
    uint32_t set1[8], set2[8];
    unsigned n = 1;
    if (a == b) {
        for (unsigned i = 0; i < 8; ++i) {
            set1[i] = z[i];
            set2[i] = z[8 + i];
        }
    } else {
        unsigned mask = 0, n1 = 0, n2 = 0;
        for (unsigned i = 0; i < 16; ++i) {
            // At most 8 residuals are longer than b, so set 2 always fills up; surplus short ones
            // go to set 1, and both end with exactly 8.
            if (n2 < 8 && (z[i] >> b) == 0) {
                set2[n2++] = z[i];
            } else {
                set1[n1++] = z[i];
                mask |= 1u << (15 - i);
            }
        }
        out[1] = static_cast<uint8_t>(mask >> 8);
        out[2] = static_cast<uint8_t>(mask);
        n = 3;
    }
    pack8(a, set1, out + n);
    pack8(b, set2, out + n + a);
    return n + a + b;
}

} // namespace vrx

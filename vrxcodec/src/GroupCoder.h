// Writer side of the row payload: the coding choice and packing of one 16-sample group.
#pragma once

#include "Common.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vrx {

// Packs eight values of w bits (0..16), most significant bit first, into exactly w bytes.
inline void pack8(unsigned w, const uint32_t* v, uint8_t* out)
{
    if (w == 0)
        return;
    __extension__ typedef unsigned __int128 u128;
    u128 acc = 0;
    for (unsigned i = 0; i < 8; ++i)
        acc = acc << w | v[i];
    acc <<= 128 - 8 * w;
    uint8_t bytes[16];
    for (unsigned i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(acc >> (120 - 8 * i));
    std::memcpy(out, bytes, w);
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
    if (a - b < 3)
        b = a;
    const unsigned maskBytes = a != b ? 2 : 0;
    if (2 * depth <= a + b + maskBytes) {
        uint32_t v[16];
        for (unsigned i = 0; i < 16; ++i)
            v[i] = s[i];
        out[0] = 0;
        pack8(depth, v, out + 1);
        pack8(depth, v + 8, out + 1 + depth);
        return 1 + 2 * depth;
    }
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

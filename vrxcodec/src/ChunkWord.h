// The 8-byte chunk word in front of every plane row: "RO", sequence number, payload length and
// the check bits of an extended Hamming (64, 57) code (detection only).
#pragma once

#include <cstdint>

namespace vrx {

constexpr uint64_t kChunkTag = 0x524F;
constexpr uint64_t kMaxPayloadLength = 0xFFFFFF;
constexpr uint32_t kChunkWordSize = 8;

// Masks of check bits 1 to 6; each covers exactly one of bits 0..6, its own.
constexpr uint64_t kCheckMasks[6] = {
    0xaaaaaaab5556ad82ull, 0xcccccccd999b3684ull, 0xf0f0f0f1e1e3c708ull,
    0xff00ff01fe03f810ull, 0xffff0001fffc0020ull, 0xfffffffe00000040ull,
};

inline bool evenParity(uint64_t v)
{
    return (__builtin_popcountll(v) & 1) == 0;
}

// Intact: tag "RO", bit 7 set and every check mask (and the whole word) of even parity.
inline bool chunkWordIntact(uint64_t word)
{
    if ((word >> 48) != kChunkTag || (word & 0x80) == 0)
        return false;
    for (uint64_t mask : kCheckMasks) {
        if (!evenParity(word & mask))
            return false;
    }
    return evenParity(word);
}

inline uint64_t makeChunkWord(uint32_t sequence, uint32_t length)
{
    uint64_t word = kChunkTag << 48 | uint64_t{sequence & 0xFFFF} << 32 | uint64_t{length & 0xFFFFFF} << 8 | 0x80;
    for (int k = 0; k < 6; ++k) {
        if (!evenParity(word & kCheckMasks[k]))
            word |= uint64_t{1} << (k + 1);
    }
    if (!evenParity(word))
        word |= 1;
    return word;
}

inline uint32_t chunkSequence(uint64_t word)
{
    return static_cast<uint32_t>(word >> 32) & 0xFFFF;
}

inline uint32_t chunkLength(uint64_t word)
{
    return static_cast<uint32_t>(word >> 8) & 0xFFFFFF;
}

} // namespace vrx

// Row payload decoding shared by the CPU slices and the Metal kernels: groups of 16 samples,
// prediction, and the seven output layouts. Reads never leave [row start, min(row end, frame end));
// bytes beyond read as zero. Writes never leave the output row.
#pragma once

#include "Common.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "output layouts are stored little-endian");

namespace vrx {

__extension__ typedef unsigned __int128 u128;

constexpr uint32_t kGroupSamples = 16;
constexpr uint32_t kMaxSetWidth = 17;
// Bytes a group may touch from its first byte when decoded in place (3 + 2 + 17 + 24 for the load).
constexpr uint64_t kGroupReadMargin = 64;

// Table modes: every (a, b) with 0 <= b <= a <= 17; mode = a(a+1)/2 + b + 1.
struct ModeTable {
    uint8_t a[256];
    uint8_t b[256];
    constexpr ModeTable() : a{}, b{}
    {
        for (unsigned wa = 0; wa <= kMaxSetWidth; ++wa) {
            for (unsigned wb = 0; wb <= wa; ++wb) {
                unsigned mode = wa * (wa + 1) / 2 + wb + 1;
                a[mode] = static_cast<uint8_t>(wa);
                b[mode] = static_cast<uint8_t>(wb);
            }
        }
    }
};
inline constexpr ModeTable kModes{};

constexpr uint32_t largestTableMode(uint32_t depth)
{
    return (depth + 2) * (depth + 3) / 2;
}

// Eight values of W bits, most significant bit first, from W bytes (reads up to 24 bytes).
template <unsigned W>
inline void unpack8(const uint8_t* p, uint32_t* v)
{
    if constexpr (W == 0) {
        for (unsigned i = 0; i < 8; ++i)
            v[i] = 0;
    } else if constexpr (W <= 8) {
        const uint64_t x = loadBe64(p);
        for (unsigned i = 0; i < 8; ++i)
            v[i] = static_cast<uint32_t>(x >> (64 - W * (i + 1))) & ((1u << W) - 1);
    } else {
        const u128 x = static_cast<u128>(loadBe64(p)) << 64 | loadBe64(p + 8);
        constexpr unsigned inWords = W == 17 ? 7 : 8;
        for (unsigned i = 0; i < inWords; ++i)
            v[i] = static_cast<uint32_t>(x >> (128 - W * (i + 1))) & ((1u << W) - 1);
        if constexpr (W == 17)
            v[7] = loadBe32(p + 13) & 0x1FFFF;
    }
}

#define VRX_ALWAYS_INLINE inline __attribute__((always_inline))

// Returns false for a width outside the format (values then all 0).
VRX_ALWAYS_INLINE bool unpackSet(unsigned w, const uint8_t* p, uint32_t* v)
{
    switch (w) {
#define VRX_UNPACK_CASE(N)                                                                                            \
    case N:                                                                                                           \
        unpack8<N>(p, v);                                                                                             \
        return true;
        VRX_UNPACK_CASE(0)
        VRX_UNPACK_CASE(1)
        VRX_UNPACK_CASE(2)
        VRX_UNPACK_CASE(3)
        VRX_UNPACK_CASE(4)
        VRX_UNPACK_CASE(5)
        VRX_UNPACK_CASE(6)
        VRX_UNPACK_CASE(7)
        VRX_UNPACK_CASE(8)
        VRX_UNPACK_CASE(9)
        VRX_UNPACK_CASE(10)
        VRX_UNPACK_CASE(11)
        VRX_UNPACK_CASE(12)
        VRX_UNPACK_CASE(13)
        VRX_UNPACK_CASE(14)
        VRX_UNPACK_CASE(15)
        VRX_UNPACK_CASE(16)
        VRX_UNPACK_CASE(17)
#undef VRX_UNPACK_CASE
    default:
        unpack8<0>(p, v);
        return false;
    }
}

// One plane row being read: offsets into the frame.
struct PlaneReader {
    const uint8_t* frame = nullptr;
    uint64_t pos = 0;
    uint64_t end = 0;
    uint64_t limit = 0; // min(end, frame size)
    uint32_t run = 0;
    bool present = false;

    void begin(const uint8_t* frameBytes, uint64_t frameSize, uint64_t start, uint64_t rowEnd)
    {
        frame = frameBytes;
        present = start != 0;
        pos = start;
        end = rowEnd;
        limit = std::min(rowEnd, frameSize);
        run = 0;
    }

    // True when the row did not end exactly at its end, or reaches past the frame.
    bool damagedAtEnd() const { return present && (pos != end || end != limit); }
};

// The bytes of the next group: in place, or a copy of the row's last bytes with zeros after them.
VRX_ALWAYS_INLINE const uint8_t* groupBytes(const PlaneReader& r, uint8_t (&tail)[kGroupReadMargin])
{
    if (r.pos < r.limit && r.limit - r.pos >= kGroupReadMargin)
        return r.frame + r.pos;
    std::memset(tail, 0, sizeof tail);
    if (r.pos < r.limit)
        std::memcpy(tail, r.frame + r.pos, static_cast<size_t>(r.limit - r.pos));
    return tail;
}

// A group's mode byte (and widths and mask after it): n header bytes, set widths a and b.
struct GroupHead {
    unsigned n = 1, a = 0, b = 0, mask = 0xFF00;
    bool raw = false, damaged = false;
};

VRX_ALWAYS_INLINE GroupHead readGroupHead(const uint8_t* p, uint32_t depth)
{
    GroupHead h;
    const unsigned mode = p[0];
    if (mode == 0) {
        h.a = h.b = depth;
        h.raw = true;
    } else if (mode <= largestTableMode(depth)) {
        h.a = kModes.a[mode];
        h.b = kModes.b[mode];
    } else if (mode < 255) {
        h.damaged = true;
    } else {
        h.a = p[1];
        h.b = p[2];
        h.n = 3;
    }
    if (!h.raw && h.a != h.b) {
        h.mask = loadBe16(p + h.n);
        h.n += 2;
    }
    if (h.a > kMaxSetWidth || h.b > kMaxSetWidth)
        h.damaged = true;
    return h;
}

// Decodes the next group of a plane row into s[16]. KeepWide: residuals keep all 17 bits.
// Returns true when the group is damaged (invalid mode, mask or width).
template <bool KeepWide>
VRX_ALWAYS_INLINE bool decodeGroup(PlaneReader& r, uint32_t depth, uint32_t* s)
{
    if (!r.present) {
        for (unsigned i = 0; i < kGroupSamples; ++i)
            s[i] = 0;
        return false;
    }
    uint8_t tail[kGroupReadMargin];
    const uint8_t* p = groupBytes(r, tail);
    const GroupHead h = readGroupHead(p, depth);
    const unsigned n = h.n, a = h.a, b = h.b, mask = h.mask;
    const bool raw = h.raw;
    bool damaged = h.damaged;
    uint32_t v1[9], v2[9];
    v1[8] = v2[8] = 0;
    if (a <= kMaxSetWidth && b <= kMaxSetWidth) {
        unpackSet(a, p + n, v1);
        unpackSet(b, p + n + a, v2);
    } else {
        unpack8<0>(nullptr, v1);
        unpack8<0>(nullptr, v2);
    }
    r.pos += n + a + b;

    uint32_t run = r.run;
    if (raw) {
        for (unsigned i = 0; i < 8; ++i)
            s[i] = v1[i];
        for (unsigned i = 0; i < 8; ++i)
            s[8 + i] = v2[i];
        r.run = s[15];
        return false;
    }
    if (mask == 0xFF00) {
        for (unsigned i = 0; i < 8; ++i) {
            const uint32_t value = KeepWide ? v1[i] : (v1[i] & 0xFFFF);
            run += (value >> 1) ^ (0u - (value & 1));
            s[i] = run;
        }
        for (unsigned i = 0; i < 8; ++i) {
            const uint32_t value = KeepWide ? v2[i] : (v2[i] & 0xFFFF);
            run += (value >> 1) ^ (0u - (value & 1));
            s[8 + i] = run;
        }
        r.run = run;
        return damaged;
    }
    uint32_t u[kGroupSamples];
    {
        damaged |= std::popcount(mask) != 8;
        unsigned i1 = 0, i2 = 0;
        for (unsigned i = 0; i < kGroupSamples; ++i) {
            const unsigned bit = (mask >> (15 - i)) & 1;
            u[i] = bit ? v1[std::min(i1, 8u)] : v2[std::min(i2, 8u)];
            i1 += bit;
            i2 += bit ^ 1;
        }
    }
    for (unsigned i = 0; i < kGroupSamples; ++i) {
        uint32_t value = KeepWide ? u[i] : (u[i] & 0xFFFF);
        run += (value >> 1) ^ (0u - (value & 1));
        s[i] = run;
    }
    r.run = run;
    return damaged;
}

// Output layouts, one per kernel.
enum class Layout { Packed12Msb, Packed12MsbTql0, Packed12Lsb, Packed13, Words16, Words15, Words15Tql0 };

inline Layout layoutFor(uint32_t imageType, bool tql0)
{
    switch (imageType) {
    case 0:
        return tql0 ? Layout::Packed12MsbTql0 : Layout::Packed12Msb;
    case 1:
        return Layout::Packed12Lsb;
    case 2:
        return Layout::Packed13;
    case 3:
        return Layout::Words16;
    case 4:
        return Layout::Words15;
    default:
        return tql0 ? Layout::Words15Tql0 : Layout::Words15;
    }
}

// Byte offset of image row y and bytes of one row; plane width w.
inline uint64_t rowOffset(uint32_t imageType, uint64_t w, uint64_t y)
{
    switch (imageType) {
    case 0:
    case 1:
        return y * w * 3;
    case 2:
        return y * w * 26 / 8;
    default:
        return y * w * 4;
    }
}

inline uint64_t rowBytes(uint32_t imageType, uint64_t w)
{
    switch (imageType) {
    case 0:
    case 1:
        return w * 3;
    case 2:
        return w * 26 / 8;
    default:
        return w * 4;
    }
}

// Writes n (<= 16) pairs of group g into the row. Types 0 and 2 have w % 4 == 0 (checked at
// context creation), so their groups hold whole units of four pairs.
template <Layout L>
inline void appendPairs(uint8_t* row, uint64_t rowLen, uint64_t firstPair, const uint32_t* a, const uint32_t* b,
                        unsigned n)
{
    if constexpr (L == Layout::Words16 || L == Layout::Words15 || L == Layout::Words15Tql0) {
        constexpr uint32_t m = L == Layout::Words16 ? 0xFFFF : 0x7FFF;
        uint8_t* out = row + firstPair * 4;
        for (unsigned i = 0; i < n; ++i) {
            uint16_t pair[2];
            if constexpr (L == Layout::Words15Tql0) {
                pair[0] = static_cast<uint16_t>(b[i] & m);
                pair[1] = static_cast<uint16_t>(a[i] & m);
            } else {
                pair[0] = static_cast<uint16_t>(a[i] & m);
                pair[1] = static_cast<uint16_t>(b[i] & m);
            }
            std::memcpy(out + i * 4, pair, 4);
        }
    } else if constexpr (L == Layout::Packed12Lsb) {
        uint8_t* out = row + firstPair * 3;
        const uint64_t left = rowLen - firstPair * 3;
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t v = (a[i] & 0xFFF) | (b[i] & 0xFFF) << 12;
            if (i * 3 + 4 <= left) {
                storeLe32(out + i * 3, v); // the fourth byte is rewritten by the next pair
            } else {
                out[i * 3] = static_cast<uint8_t>(v);
                out[i * 3 + 1] = static_cast<uint8_t>(v >> 8);
                out[i * 3 + 2] = static_cast<uint8_t>(v >> 16);
            }
        }
    } else if constexpr (L == Layout::Packed12Msb || L == Layout::Packed12MsbTql0) {
        uint8_t* out = row + firstPair * 3;
        for (unsigned i = 0; i + 4 <= n; i += 4) {
            uint32_t p[4];
            for (unsigned k = 0; k < 4; ++k) {
                if constexpr (L == Layout::Packed12MsbTql0)
                    p[k] = (a[i + k] & 0xFFF) << 12 | (b[i + k] & 0xFFF);
                else
                    p[k] = (b[i + k] & 0xFFF) << 12 | (a[i + k] & 0xFFF);
            }
            storeLe32(out + i * 3, p[0] << 8 | p[1] >> 16);
            storeLe32(out + i * 3 + 4, p[1] << 16 | p[2] >> 8);
            storeLe32(out + i * 3 + 8, p[2] << 24 | p[3]);
        }
    } else {
        static_assert(L == Layout::Packed13);
        uint8_t* out = row + firstPair * 26 / 8;
        for (unsigned i = 0; i + 4 <= n; i += 4) {
            u128 acc = 0;
            for (unsigned k = 0; k < 4; ++k) {
                const uint64_t pair = (a[i + k] & 0x1FFF) | uint64_t{b[i + k] & 0x1FFF} << 13;
                acc |= static_cast<u128>(pair) << (26 * k);
            }
            std::memcpy(out + i * 13 / 4, &acc, 13);
        }
    }
    (void)rowLen;
}

// How a row's groups are decoded and written: the plain code, or the AVX2 form
// (GroupDecoderAvx2.cpp) on processors that have it, which writes the same bytes and gives the
// same positions and damage flags. decodePairs decodes the next group of two plane rows and writes
// its n pairs from pair firstPair on.
struct ScalarGroups {
    template <Layout L>
    static bool decodePairs(PlaneReader& ra, PlaneReader& rb, uint32_t depth, uint8_t* row, uint64_t rowLen,
                            uint64_t firstPair, unsigned n)
    {
        constexpr bool keepWide = L == Layout::Words16;
        uint32_t sa[kGroupSamples], sb[kGroupSamples];
        bool damaged = decodeGroup<keepWide>(ra, depth, sa);
        damaged |= decodeGroup<keepWide>(rb, depth, sb);
        appendPairs<L>(row, rowLen, firstPair, sa, sb, n);
        return damaged;
    }
};

struct Avx2Groups {
    template <Layout L>
    static bool decodePairs(PlaneReader& ra, PlaneReader& rb, uint32_t depth, uint8_t* row, uint64_t rowLen,
                            uint64_t firstPair, unsigned n);
};
// Every layout, for the lists of Avx2Groups' specialisations.
#define VRX_FOR_EACH_LAYOUT(X)                                                                                        \
    X(Layout::Packed12Msb)                                                                                            \
    X(Layout::Packed12MsbTql0)                                                                                        \
    X(Layout::Packed12Lsb)                                                                                            \
    X(Layout::Packed13)                                                                                               \
    X(Layout::Words16)                                                                                                \
    X(Layout::Words15)                                                                                                \
    X(Layout::Words15Tql0)
#define VRX_DECLARE_AVX2_PAIRS(L)                                                                                     \
    template <>                                                                                                       \
    bool Avx2Groups::decodePairs<L>(PlaneReader & ra, PlaneReader & rb, uint32_t depth, uint8_t * row,                \
                                    uint64_t rowLen, uint64_t firstPair, unsigned n);
VRX_FOR_EACH_LAYOUT(VRX_DECLARE_AVX2_PAIRS)
#undef VRX_DECLARE_AVX2_PAIRS

// True when this processor runs Avx2Groups (checked once).
bool avx2GroupsAvailable();

struct RowSource {
    uint64_t startA, endA, startB, endB;
};

// Decodes one image row from two plane rows; returns true when the row is damaged.
template <Layout L, class Groups>
inline bool decodeRow(const uint8_t* frame, uint64_t frameSize, uint32_t w, uint32_t depth, const RowSource& src,
                      uint8_t* row, uint64_t rowLen)
{
    PlaneReader ra, rb;
    ra.begin(frame, frameSize, src.startA, src.endA);
    rb.begin(frame, frameSize, src.startB, src.endB);
    bool damaged = false;
    const uint32_t groups = (w + kGroupSamples - 1) / kGroupSamples;
    for (uint32_t g = 0; g < groups; ++g) {
        const unsigned n = std::min<uint32_t>(kGroupSamples, w - g * kGroupSamples);
        damaged |= Groups::template decodePairs<L>(ra, rb, depth, row, rowLen, uint64_t{g} * kGroupSamples, n);
    }
    return damaged || ra.damagedAtEnd() || rb.damagedAtEnd();
}

// Runtime dispatch over the seven layouts.
template <class Groups>
inline bool decodeRowWith(Layout layout, const uint8_t* frame, uint64_t frameSize, uint32_t w, uint32_t depth,
                          const RowSource& src, uint8_t* row, uint64_t rowLen)
{
    switch (layout) {
    case Layout::Packed12Msb:
        return decodeRow<Layout::Packed12Msb, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Packed12MsbTql0:
        return decodeRow<Layout::Packed12MsbTql0, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Packed12Lsb:
        return decodeRow<Layout::Packed12Lsb, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Packed13:
        return decodeRow<Layout::Packed13, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Words16:
        return decodeRow<Layout::Words16, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Words15:
        return decodeRow<Layout::Words15, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    case Layout::Words15Tql0:
        return decodeRow<Layout::Words15Tql0, Groups>(frame, frameSize, w, depth, src, row, rowLen);
    }
    return true;
}

inline bool decodeRowAs(Layout layout, const uint8_t* frame, uint64_t frameSize, uint32_t w, uint32_t depth,
                        const RowSource& src, uint8_t* row, uint64_t rowLen)
{
    if (avx2GroupsAvailable())
        return decodeRowWith<Avx2Groups>(layout, frame, frameSize, w, depth, src, row, rowLen);
    return decodeRowWith<ScalarGroups>(layout, frame, frameSize, w, depth, src, row, rowLen);
}

} // namespace vrx

// The group decoder on eight 32-bit lanes: each set of eight values unpacked by one byte shuffle
// and two shifts, the residuals' zigzag and running sum on whole vectors. Damaged groups, groups
// of a missing row and masks that do not pick eight values of each set take the plain code, so
// every group gives the plain code's samples, position and damage flag. Only the functions marked
// for AVX2 use it; everything they call inline is the plain code of RowDecoder.h.
#include "RowDecoder.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VRX_AVX2 __attribute__((target("avx2")))
#endif

namespace vrx {

#if defined(VRX_AVX2)
namespace {

// Per set width w: value i comes from the big-endian 32-bit word at byte w*i/8, moved up by
// (w*i) % 8 bits. Values 0-3 are read from the set's first 16 bytes, values 4-7 from 16 bytes at
// byte w*4/8 (at most 23 bytes from the set's start).
struct UnpackTables {
    alignas(32) uint8_t shuffle[kMaxSetWidth + 1][32];
    alignas(32) uint32_t shift[kMaxSetWidth + 1][8];
    uint8_t upperStart[kMaxSetWidth + 1];
    constexpr UnpackTables() : shuffle{}, shift{}, upperStart{}
    {
        for (unsigned w = 0; w <= kMaxSetWidth; ++w) {
            upperStart[w] = static_cast<uint8_t>(w * 4 / 8);
            for (unsigned i = 0; i < 8; ++i) {
                const unsigned bit = w * i;
                const unsigned byte = bit / 8 - (i < 4 ? 0 : upperStart[w]);
                for (unsigned k = 0; k < 4; ++k)
                    shuffle[w][(i / 4) * 16 + (i % 4) * 4 + k] = static_cast<uint8_t>(byte + 3 - k);
                shift[w][i] = bit % 8;
            }
        }
    }
};
constexpr UnpackTables kUnpack{};

// Per mask byte: for each of its eight positions (most significant bit first) how many positions
// before it have the same bit.
struct RankTable {
    uint8_t rank[256][8];
    constexpr RankTable() : rank{}
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned ones = 0, zeros = 0;
            for (unsigned j = 0; j < 8; ++j)
                rank[m][j] = static_cast<uint8_t>((m >> (7 - j)) & 1 ? ones++ : zeros++);
        }
    }
};
constexpr RankTable kRanks{};

VRX_AVX2 inline __m256i unpackSet8(unsigned w, const uint8_t* q)
{
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + kUnpack.upperStart[w]));
    __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lower), upper, 1);
    x = _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kUnpack.shuffle[w])));
    x = _mm256_sllv_epi32(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kUnpack.shift[w])));
    // A count of 32 (w = 0) clears every lane.
    return _mm256_srl_epi32(x, _mm_cvtsi32_si128(static_cast<int>(32 - w)));
}

// All ones in the lanes whose bit of the mask byte is set (lane 0: the most significant bit).
VRX_AVX2 inline __m256i laneBits(unsigned maskByte)
{
    const __m256i bits = _mm256_setr_epi32(128, 64, 32, 16, 8, 4, 2, 1);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(maskByte)), bits), bits);
}

VRX_AVX2 inline __m256i ranks(unsigned maskByte)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kRanks.rank[maskByte])));
}

// Eight positions of the group from the sets: a set bit takes the next value of set 1, a clear
// bit the next of set 2, counting from ones and zeros values already taken.
VRX_AVX2 inline __m256i mergeHalf(__m256i v1, __m256i v2, unsigned maskByte, unsigned ones, unsigned zeros)
{
    const __m256i pick1 = laneBits(maskByte);
    const __m256i first = _mm256_blendv_epi8(_mm256_set1_epi32(static_cast<int>(zeros)),
                                             _mm256_set1_epi32(static_cast<int>(ones)), pick1);
    const __m256i index = _mm256_add_epi32(ranks(maskByte), first);
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v2, index), _mm256_permutevar8x32_epi32(v1, index),
                              pick1);
}

template <bool KeepWide>
VRX_AVX2 inline __m256i residuals(__m256i v)
{
    if constexpr (!KeepWide)
        v = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
    const __m256i sign = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(v, _mm256_set1_epi32(1)));
    return _mm256_xor_si256(_mm256_srli_epi32(v, 1), sign);
}

// Running sums of the eight lanes (wrapping, as the plain code's 32-bit sums).
VRX_AVX2 inline __m256i runningSums(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i lowerTotal = _mm256_shuffle_epi32(x, 0xFF);
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(lowerTotal, lowerTotal, 0x08));
}

VRX_AVX2 inline __m256i lastLane(__m256i x)
{
    return _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(7));
}

// The group's sixteen samples as two vectors (samples 0-7, 8-15).
template <bool KeepWide>
VRX_AVX2 VRX_ALWAYS_INLINE bool decodeGroupAvx2(PlaneReader& r, uint32_t depth, __m256i& lo, __m256i& hi)
{
    uint8_t tail[kGroupReadMargin];
    const uint8_t* p = r.present ? groupBytes(r, tail) : nullptr;
    const GroupHead h = p ? readGroupHead(p, depth) : GroupHead{};
    const bool merged = !h.raw && h.mask != 0xFF00;
    if (!p || h.damaged || (merged && __builtin_popcount(h.mask) != 8)) {
        uint32_t s[kGroupSamples];
        const bool damaged = decodeGroup<KeepWide>(r, depth, s);
        lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8));
        return damaged;
    }
    lo = unpackSet8(h.a, p + h.n);
    hi = unpackSet8(h.b, p + h.n + h.a);
    r.pos += h.n + h.a + h.b;
    if (h.raw) {
        r.run = static_cast<uint32_t>(_mm256_extract_epi32(hi, 7));
        return false;
    }
    if (merged) {
        const unsigned upperOnes = static_cast<unsigned>(__builtin_popcount(h.mask >> 8));
        const __m256i first = mergeHalf(lo, hi, h.mask >> 8, 0, 0);
        hi = mergeHalf(lo, hi, h.mask & 0xFF, upperOnes, 8 - upperOnes);
        lo = first;
    }
    lo = _mm256_add_epi32(runningSums(residuals<KeepWide>(lo)), _mm256_set1_epi32(static_cast<int>(r.run)));
    hi = _mm256_add_epi32(runningSums(residuals<KeepWide>(hi)), lastLane(lo));
    r.run = static_cast<uint32_t>(_mm256_extract_epi32(hi, 7));
    return false;
}

// Eight pairs of 16-bit words, a's sample first (b's first with Swap), each masked by m.
template <bool Swap>
VRX_AVX2 inline void storeWordPairs(uint8_t* out, __m256i a, __m256i b, __m256i m)
{
    a = _mm256_and_si256(a, m);
    b = _mm256_and_si256(b, m);
    const __m256i pairs = Swap ? _mm256_or_si256(b, _mm256_slli_epi32(a, 16)) : _mm256_or_si256(a, _mm256_slli_epi32(b, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pairs);
}

template <Layout L>
VRX_AVX2 inline bool pairsAvx2(PlaneReader& ra, PlaneReader& rb, uint32_t depth, uint8_t* row, uint64_t rowLen,
                               uint64_t firstPair, unsigned n)
{
    constexpr bool keepWide = L == Layout::Words16;
    __m256i aLo, aHi, bLo, bHi;
    bool damaged = decodeGroupAvx2<keepWide>(ra, depth, aLo, aHi);
    damaged |= decodeGroupAvx2<keepWide>(rb, depth, bLo, bHi);
    if constexpr (L == Layout::Words16 || L == Layout::Words15 || L == Layout::Words15Tql0) {
        constexpr bool swap = L == Layout::Words15Tql0;
        const __m256i m = _mm256_set1_epi32(L == Layout::Words16 ? 0xFFFF : 0x7FFF);
        uint8_t* out = row + firstPair * 4;
        if (n == kGroupSamples) {
            storeWordPairs<swap>(out, aLo, bLo, m);
            storeWordPairs<swap>(out + 32, aHi, bHi, m);
        } else {
            alignas(32) uint8_t pairs[kGroupSamples * 4];
            storeWordPairs<swap>(pairs, aLo, bLo, m);
            storeWordPairs<swap>(pairs + 32, aHi, bHi, m);
            std::memcpy(out, pairs, n * 4);
        }
    } else {
        uint32_t sa[kGroupSamples], sb[kGroupSamples];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sa), aLo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sa + 8), aHi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sb), bLo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sb + 8), bHi);
        appendPairs<L>(row, rowLen, firstPair, sa, sb, n);
    }
    return damaged;
}

} // namespace

bool avx2GroupsAvailable()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

#else

#define VRX_AVX2
namespace {

template <Layout L>
bool pairsAvx2(PlaneReader& ra, PlaneReader& rb, uint32_t depth, uint8_t* row, uint64_t rowLen, uint64_t firstPair,
               unsigned n)
{
    return ScalarGroups::decodePairs<L>(ra, rb, depth, row, rowLen, firstPair, n);
}

} // namespace

bool avx2GroupsAvailable()
{
    return false;
}

#endif

#define VRX_DEFINE_AVX2_PAIRS(L)                                                                                      \
    template <>                                                                                                       \
    VRX_AVX2 bool Avx2Groups::decodePairs<L>(PlaneReader & ra, PlaneReader & rb, uint32_t depth, uint8_t * row,       \
                                             uint64_t rowLen, uint64_t firstPair, unsigned n)                         \
    {                                                                                                                 \
        return pairsAvx2<L>(ra, rb, depth, row, rowLen, firstPair, n);                                                \
    }
VRX_FOR_EACH_LAYOUT(VRX_DEFINE_AVX2_PAIRS)
#undef VRX_DEFINE_AVX2_PAIRS

} // namespace vrx

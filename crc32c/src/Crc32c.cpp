/*
 * Computes CRC-32C with lookup tables or, on x86-64, with the CRC instruction and carry-less
 * multiplication, choosing by processor features at run time. The public functions invert the CRC
 * on entry and exit; between these points the stages pass on the bare register. Each hardware
 * stage takes p and n by reference, consumes the whole units it can and leaves the rest to the
 * next: folding first, then three lanes, then 8 bytes, then single bytes. Shift tables and fold
 * constants are function-local statics, built once on first use. On other processors every entry
 * point ends in the table code.
 */
#include "DalvCrc32c/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#include <wmmintrin.h>
#include <smmintrin.h>
#include <immintrin.h>
#endif

namespace DalvCrc32c {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78; // reflected Castagnoli polynomial

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Eight single-bit steps, low bit first as the CRC is reflected. For i = 0x80 seven shifts
        // leave 1, and the eighth gives the polynomial itself.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
        t[0][i] = c;
    }
    // A second loop, because the step by one zero byte may look up any entry of t[0], which must
    // be complete. k rises since each table is made from the one before.
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto kTables = makeTables();

} // namespace

uint32_t crc32cExtendTable(uint32_t crc, const uint8_t* p, size_t n)
{
    // Undoes the final xor of the CRC passed in; for 0 it gives the initial value 0xFFFFFFFF.
    uint32_t c = ~crc;
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        // The register meets the first four message bytes, which a little-endian load puts in the
        // low half of v.
        v ^= c;
        // The first byte has seven more behind it in this group, so it uses table 7; the last has
        // none and uses table 0.
        c = kTables[7][v & 0xFF] ^ kTables[6][(v >> 8) & 0xFF] ^ kTables[5][(v >> 16) & 0xFF] ^
            kTables[4][(v >> 24) & 0xFF] ^ kTables[3][(v >> 32) & 0xFF] ^ kTables[2][(v >> 40) & 0xFF] ^
            kTables[1][(v >> 48) & 0xFF] ^ kTables[0][v >> 56];
        p += 8;
        n -= 8;
    }
    while (n--)
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return ~c;
}

#if defined(__x86_64__)
namespace {

// The register after n zero bytes, as four byte tables (the map is linear): built from the 32 basis
// vectors, each stepped through n zero bytes once.
struct ZeroShift {
    // t[k][b] is the shifted form of a register whose byte k is b and whose other bytes are zero.
    std::array<std::array<uint32_t, 256>, 4> t{};

    // Costs 32 * n table steps, 262144 for a lane of 8192, so the callers keep their instances in
    // statics.
    explicit ZeroShift(size_t n)
    {
        uint32_t basis[32];
        for (int bit = 0; bit < 32; ++bit) {
            uint32_t c = uint32_t{1} << bit;
            for (size_t i = 0; i < n; ++i)
                c = (c >> 8) ^ kTables[0][c & 0xFF];
            basis[bit] = c;
        }
        for (int k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 256; ++b) {
                // The xor of the basis vectors for the bits set in b: for k = 1 and b = 5 these
                // are basis[8] and basis[10].
                uint32_t v = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (b & (1u << bit))
                        v ^= basis[8 * k + bit];
                t[k][b] = v;
            }
    }

    uint32_t operator()(uint32_t c) const { return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24]; }
};

// Lane lengths must be multiples of 8, as threeLanes reads whole words. One pass takes 24576 bytes
// with long lanes and 768 with short ones.
constexpr size_t kLongLane = 8192;
constexpr size_t kShortLane = 256;

// Three lanes of lane bytes each at once (the instruction's latency is three times its throughput),
// joined by shifting the earlier lanes over the later ones.
__attribute__((target("sse4.2"))) uint64_t threeLanes(uint64_t c, const uint8_t*& p, size_t& n, size_t lane,
                                                      const ZeroShift& shift)
{
    while (n >= 3 * lane) {
        // Only the first lane carries the register so far. The others start from zero, and
        // linearity lets their results be joined by xor. shift must be built for this same lane
        // length.
        uint64_t c0 = c, c1 = 0, c2 = 0;
        for (size_t i = 0; i < lane; i += 8) {
            uint64_t v0, v1, v2;
            std::memcpy(&v0, p + i, 8);
            std::memcpy(&v1, p + lane + i, 8);
            std::memcpy(&v2, p + 2 * lane + i, 8);
            c0 = _mm_crc32_u64(c0, v0);
            c1 = _mm_crc32_u64(c1, v1);
            c2 = _mm_crc32_u64(c2, v2);
        }
        // The first lane has two lanes behind it and is shifted twice, the second once, the third
        // not at all.
        c = shift(shift(static_cast<uint32_t>(c0)) ^ static_cast<uint32_t>(c1)) ^ static_cast<uint32_t>(c2);
        p += 3 * lane;
        n -= 3 * lane;
    }
    return c;
}

// Folding with carry-less multiplication: a 128-bit block moved forward by d bits is the sum of its
// halves times the reflected residues x^(d+32) and x^(d-32) mod P (each shifted left by one); the folded
// remainder has the CRC of the bytes it replaced.
uint64_t reflectedResidue(unsigned exponent)
{
    // Bit 32 is included, so the xor below clears the bit that was shifted out and r stays within
    // 32 bits.
    constexpr uint64_t kNormal = 0x11EDC6F41; // x^32 + the Castagnoli polynomial
    // Computes x^exponent mod P, one multiplication by x per step.
    uint64_t r = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32))
            r ^= kNormal;
    }
    // Reverses the 32 bits, then shifts by one. Exponent 0 gives r = 1, reflected 0x80000000 and a
    // result of 0x100000000, so the constant can need 33 bits.
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (r & (uint64_t{1} << bit))
            reflected |= uint64_t{1} << (31 - bit);
    return reflected << 1;
}

struct FoldConstants {
    __m128i by8; // 1024 bits
    __m128i by1; // 128 bits
};

__attribute__((target("sse4.2,pclmul"))) FoldConstants makeFoldConstants()
{
    // The larger exponent goes in the high half: 1056 and 992 for 1024 bits, 160 and 96 for 128.
    // fold depends on this placement.
    const auto pair = [](unsigned bits) {
        return _mm_set_epi64x(static_cast<long long>(reflectedResidue(bits + 32)),
                              static_cast<long long>(reflectedResidue(bits - 32)));
    };
    return {pair(1024), pair(128)};
}

// Selector 0x10 multiplies the low half of x, the earlier bytes, by the high constant; 0x01
// multiplies the high half by the low one. The distance built into k must equal the distance from
// x to next.
__attribute__((target("sse4.2,pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x01), _mm_clmulepi64_si128(x, k, 0x10)), next);
}

// Must not fall below 256, since foldBlocksWide loads 256 bytes before its first check of n;
// foldBlocks loads 128.
constexpr size_t kFoldMinimum = 256;

// n >= kFoldMinimum. Consumes whole 16-byte blocks and returns the register over them.
__attribute__((target("sse4.2,pclmul"))) uint64_t foldBlocks(uint64_t c, const uint8_t*& p, size_t& n)
{
    static const FoldConstants k = makeFoldConstants();
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Mixing the register into the first four bytes lets the rest of the computation start from
    // zero.
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(c))));
    p += 128;
    n -= 128;
    // Each of the eight blocks moves 128 bytes ahead, hence by8. For n = 300 one pass runs after
    // the first load, two single blocks follow and 12 bytes stay for the caller.
    while (n >= 128) {
        for (int i = 0; i < 8; ++i)
            x[i] = fold(x[i], k.by8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
        p += 128;
        n -= 128;
    }
    // Joins the eight blocks in message order, each fold moving the sum 16 bytes on to the next
    // block.
    __m128i r = x[0];
    for (int i = 1; i < 8; ++i)
        r = fold(r, k.by1, x[i]);
    while (n >= 16) {
        r = fold(r, k.by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    // Starts from zero because the incoming register is already inside r. The low half goes first,
    // as it holds the earlier bytes.
    uint64_t out = 0;
    out = _mm_crc32_u64(out, static_cast<uint64_t>(_mm_cvtsi128_si64(r)));
    out = _mm_crc32_u64(out, static_cast<uint64_t>(_mm_extract_epi64(r, 1)));
    return out;
}

// The same folding four blocks to an instruction (AVX-512): sixteen blocks in flight, then folded
// one by one.
__attribute__((target("sse4.2,pclmul,avx512f,vpclmulqdq"))) uint64_t foldBlocksWide(uint64_t c, const uint8_t*& p,
                                                                                  size_t& n)
{
    static const FoldConstants k = makeFoldConstants();
    // Sixteen blocks are 2048 bits, the distance each block moves per pass of the main loop.
    static const long long high = static_cast<long long>(reflectedResidue(2048 + 32));
    static const long long low = static_cast<long long>(reflectedResidue(2048 - 32));
    const __m512i k16 = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    __m512i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = _mm512_loadu_si512(p + 64 * i);
    // The last argument is the lowest element, so the register lands on the first message bytes.
    x[0] = _mm512_xor_si512(x[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(c & 0xFFFFFFFF)));
    p += 256;
    n -= 256;
    while (n >= 256) {
        for (int i = 0; i < 4; ++i) {
            const __m512i next = _mm512_loadu_si512(p + 64 * i);
            x[i] = _mm512_xor_si512(_mm512_xor_si512(_mm512_clmulepi64_epi128(x[i], k16, 0x01),
                                                     _mm512_clmulepi64_epi128(x[i], k16, 0x10)),
                                    next);
        }
        p += 256;
        n -= 256;
    }
    // Spilling to memory gives the sixteen blocks in message order; the aligned store needs the
    // 64-byte alignment.
    alignas(64) uint8_t state[256];
    for (int i = 0; i < 4; ++i)
        _mm512_store_si512(state + 64 * i, x[i]);
    __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(state));
    for (int i = 1; i < 16; ++i)
        r = fold(r, k.by1, _mm_load_si128(reinterpret_cast<const __m128i*>(state + 16 * i)));
    while (n >= 16) {
        r = fold(r, k.by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    uint64_t out = 0;
    out = _mm_crc32_u64(out, static_cast<uint64_t>(_mm_cvtsi128_si64(r)));
    out = _mm_crc32_u64(out, static_cast<uint64_t>(_mm_extract_epi64(r, 1)));
    return out;
}

constexpr size_t kPairedLane = 4096;
constexpr size_t kPairedBlock = 8 * kPairedLane; // the folded half, then four lanes

// 32 bytes of each of four lanes kPairedLane apart.
__attribute__((target("sse4.2"))) inline void fourLanes(const uint8_t* l, uint64_t& c0, uint64_t& c1, uint64_t& c2,
                                                        uint64_t& c3)
{
    for (size_t i = 0; i < 32; i += 8) {
        uint64_t v0, v1, v2, v3;
        std::memcpy(&v0, l + i, 8);
        std::memcpy(&v1, l + kPairedLane + i, 8);
        std::memcpy(&v2, l + 2 * kPairedLane + i, 8);
        std::memcpy(&v3, l + 3 * kPairedLane + i, 8);
        c0 = _mm_crc32_u64(c0, v0);
        c1 = _mm_crc32_u64(c1, v1);
        c2 = _mm_crc32_u64(c2, v2);
        c3 = _mm_crc32_u64(c3, v3);
    }
}

// Folding and the CRC instruction at once, each on its own execution port: of each block, the first half
// is folded while four lanes of the CRC instruction cover the second, then the four lanes are shifted over
// one another after the folded half. Consumes whole blocks.
__attribute__((target("sse4.2,pclmul"))) uint64_t pairedBlocks(uint64_t c, const uint8_t*& p, size_t& n,
                                                               const ZeroShift& shift)
{
    static const FoldConstants k = makeFoldConstants();
    // The folded half is 16384 bytes, so kSteps is 128, and each lane of 4096 bytes also takes 128
    // steps of 32.
    constexpr size_t kFolded = 4 * kPairedLane;
    constexpr size_t kSteps = kFolded / 128;
    static_assert(kPairedLane / 32 == kSteps, "each step folds 128 bytes and moves each lane by 32");
    while (n >= kPairedBlock) {
        const uint8_t* f = p;
        const uint8_t* l = p + kFolded;
        __m128i x[8];
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16 * i));
        x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(c))));
        // The lanes start from zero; the incoming register went into the folded half, which comes
        // first in the message.
        uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        // Starts at 1 because the first 128 bytes are already loaded. Folding thus needs 127 steps
        // but the lanes 128, so they run one step behind and the call after the loop does their
        // last 32 bytes.
        for (size_t step = 1; step < kSteps; ++step) {
            const uint8_t* next = f + 128 * step;
            for (int i = 0; i < 8; ++i)
                x[i] = fold(x[i], k.by8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + 16 * i)));
            fourLanes(l + 32 * (step - 1), c0, c1, c2, c3);
        }
        fourLanes(l + 32 * (kSteps - 1), c0, c1, c2, c3);
        __m128i r = x[0];
        for (int i = 1; i < 8; ++i)
            r = fold(r, k.by1, x[i]);
        uint64_t folded = 0;
        folded = _mm_crc32_u64(folded, static_cast<uint64_t>(_mm_cvtsi128_si64(r)));
        folded = _mm_crc32_u64(folded, static_cast<uint64_t>(_mm_extract_epi64(r, 1)));
        // Each part is shifted once per lane behind it: the folded half four times, c0 three
        // times, c3 never.
        c = shift(shift(shift(shift(static_cast<uint32_t>(folded)) ^ static_cast<uint32_t>(c0)) ^
                        static_cast<uint32_t>(c1)) ^
                  static_cast<uint32_t>(c2)) ^
            static_cast<uint32_t>(c3);
        p += kPairedBlock;
        n -= kPairedBlock;
    }
    return c;
}

// 0x96 is the truth table of a three-input xor: its set bits 1, 2, 4 and 7 are the inputs with an
// odd number of ones.
__attribute__((target("sse4.2,pclmul,avx512f,avx512vl"))) inline __m128i fold3(__m128i x, __m128i k, __m128i next)
{
    return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(x, k, 0x01), _mm_clmulepi64_si128(x, k, 0x10), next, 0x96);
}

// The same with AVX-512's three-way exclusive or: a fold is three instructions, not four, which leaves the
// ports more room for the CRC instruction and the carry-less multiplications.
__attribute__((target("sse4.2,pclmul,avx512f,avx512vl"))) uint64_t pairedBlocksXor3(uint64_t c, const uint8_t*& p, size_t& n,
                                                               const ZeroShift& shift)
{
    static const FoldConstants k = makeFoldConstants();
    constexpr size_t kFolded = 4 * kPairedLane;
    constexpr size_t kSteps = kFolded / 128;
    static_assert(kPairedLane / 32 == kSteps, "each step folds 128 bytes and moves each lane by 32");
    // Takes the same steps as pairedBlocks, with fold3 in the main loop only. A change to the
    // block layout must be made in both, or the paths give different CRCs.
    while (n >= kPairedBlock) {
        const uint8_t* f = p;
        const uint8_t* l = p + kFolded;
        __m128i x[8];
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16 * i));
        x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(c))));
        uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (size_t step = 1; step < kSteps; ++step) {
            const uint8_t* next = f + 128 * step;
            for (int i = 0; i < 8; ++i)
                x[i] = fold3(x[i], k.by8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + 16 * i)));
            fourLanes(l + 32 * (step - 1), c0, c1, c2, c3);
        }
        fourLanes(l + 32 * (kSteps - 1), c0, c1, c2, c3);
        __m128i r = x[0];
        for (int i = 1; i < 8; ++i)
            r = fold(r, k.by1, x[i]);
        uint64_t folded = 0;
        folded = _mm_crc32_u64(folded, static_cast<uint64_t>(_mm_cvtsi128_si64(r)));
        folded = _mm_crc32_u64(folded, static_cast<uint64_t>(_mm_extract_epi64(r, 1)));
        c = shift(shift(shift(shift(static_cast<uint32_t>(folded)) ^ static_cast<uint32_t>(c0)) ^
                        static_cast<uint32_t>(c1)) ^
                  static_cast<uint32_t>(c2)) ^
            static_cast<uint32_t>(c3);
        p += kPairedBlock;
        n -= kPairedBlock;
    }
    return c;
}

// Tests each feature named in the target attribute of foldBlocksWide; without them its
// instructions would fault.
bool wideFoldingAvailable()
{
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
                                  __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.2");
    return available;
}

bool foldingAvailable()
{
    static const bool available = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
    return available;
}

// Adds the AVX-512 features of fold3 to those of plain folding, which pairedBlocksXor3 uses as
// well.
bool xor3Available()
{
    static const bool available = foldingAvailable() && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512vl");
    return available;
}

} // namespace

// Runs the bulk stage of the path, then the shared tail. With Paired and n = 40010, one block of
// 32768 leaves 7242 bytes, folding leaves 10, and one word and two single bytes finish.
__attribute__((target("sse4.2"))) uint32_t crc32cExtendPath(HardwarePath path, uint32_t crc, const uint8_t* p, size_t n)
{
    static const ZeroShift longShift(kLongLane);
    static const ZeroShift shortShift(kShortLane);
    uint64_t c = ~crc;
    if (path == HardwarePath::Paired || path == HardwarePath::PairedXor3) {
        static const ZeroShift pairedShift(kPairedLane);
        c = path == HardwarePath::PairedXor3 ? pairedBlocksXor3(c, p, n, pairedShift) : pairedBlocks(c, p, n, pairedShift);
        // Up to 32767 bytes can remain after the paired blocks, or the whole input if it was
        // shorter than one block.
        if (n >= kFoldMinimum)
            c = foldBlocks(c, p, n);
    } else if (n >= kFoldMinimum && path == HardwarePath::WideFolding)
        c = foldBlocksWide(c, p, n);
    else if (n >= kFoldMinimum && path == HardwarePath::Folding)
        c = foldBlocks(c, p, n);
    // Does the bulk work for Lanes. After folding fewer than 16 bytes are left, so both calls
    // return at once.
    c = threeLanes(c, p, n, kLongLane, longShift);
    c = threeLanes(c, p, n, kShortLane, shortShift);
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
        p += 8;
        n -= 8;
    }
    uint32_t c32 = static_cast<uint32_t>(c);
    while (n--)
        c32 = _mm_crc32_u8(c32, *p++);
    return ~c32;
}

bool crc32cPathAvailable(HardwarePath path)
{
    switch (path) {
    case HardwarePath::Lanes: return crc32cHardwareAvailable();
    case HardwarePath::Folding: return foldingAvailable();
    case HardwarePath::WideFolding: return wideFoldingAvailable();
    // Same test as Folding, since pairedBlocks uses the same instruction sets.
    case HardwarePath::Paired: return foldingAvailable();
    case HardwarePath::PairedXor3: return xor3Available();
    }
    return false;
}

// Picks the path once per process, in this order of preference. It falls back to Lanes without
// testing for SSE4.2, so crc32cHardwareAvailable must be true first, as crc32cExtend ensures.
uint32_t crc32cExtendHardware(uint32_t crc, const uint8_t* p, size_t n)
{
    static const HardwarePath best = wideFoldingAvailable() ? HardwarePath::WideFolding
                                     : xor3Available()      ? HardwarePath::PairedXor3
                                     : foldingAvailable()   ? HardwarePath::Paired
                                                            : HardwarePath::Lanes;
    return crc32cExtendPath(best, crc, p, n);
}

bool crc32cHardwareAvailable()
{
    static const bool available = __builtin_cpu_supports("sse4.2");
    return available;
}
#else
// Without the x86 instructions the path is ignored and the table gives the same CRC.
uint32_t crc32cExtendPath(HardwarePath, uint32_t crc, const uint8_t* p, size_t n)
{
    return crc32cExtendTable(crc, p, n);
}

bool crc32cPathAvailable(HardwarePath)
{
    return false;
}

uint32_t crc32cExtendHardware(uint32_t crc, const uint8_t* p, size_t n)
{
    return crc32cExtendTable(crc, p, n);
}

// False here sends crc32cExtend straight to the table.
bool crc32cHardwareAvailable()
{
    return false;
}
#endif

// Calls chain: the result for one buffer, passed as crc with the next buffer, gives the CRC of
// both joined. With size 0 the two inversions cancel and crc comes back unchanged.
uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t size)
{
    return crc32cHardwareAvailable() ? crc32cExtendHardware(crc, data, size) : crc32cExtendTable(crc, data, size);
}

} // namespace DalvCrc32c

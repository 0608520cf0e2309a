#include "DalvCrc32c/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace DalvCrc32c {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78; // reflected Castagnoli polynomial

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> makeTables()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
        t[0][i] = c;
    }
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
    uint32_t c = ~crc;
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v ^= c;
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
    std::array<std::array<uint32_t, 256>, 4> t{};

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
                uint32_t v = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (b & (1u << bit))
                        v ^= basis[8 * k + bit];
                t[k][b] = v;
            }
    }

    uint32_t operator()(uint32_t c) const { return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24]; }
};

constexpr size_t kLongLane = 8192;
constexpr size_t kShortLane = 256;

// Three lanes of lane bytes each at once (the instruction's latency is three times its throughput),
// joined by shifting the earlier lanes over the later ones.
__attribute__((target("sse4.2"))) uint64_t threeLanes(uint64_t c, const uint8_t*& p, size_t& n, size_t lane,
                                                      const ZeroShift& shift)
{
    while (n >= 3 * lane) {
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
        c = shift(shift(static_cast<uint32_t>(c0)) ^ static_cast<uint32_t>(c1)) ^ static_cast<uint32_t>(c2);
        p += 3 * lane;
        n -= 3 * lane;
    }
    return c;
}

} // namespace

__attribute__((target("sse4.2"))) uint32_t crc32cExtendHardware(uint32_t crc, const uint8_t* p, size_t n)
{
    static const ZeroShift longShift(kLongLane);
    static const ZeroShift shortShift(kShortLane);
    uint64_t c = ~crc;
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

bool crc32cHardwareAvailable()
{
    static const bool available = __builtin_cpu_supports("sse4.2");
    return available;
}
#else
uint32_t crc32cExtendHardware(uint32_t crc, const uint8_t* p, size_t n)
{
    return crc32cExtendTable(crc, p, n);
}

bool crc32cHardwareAvailable()
{
    return false;
}
#endif

uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t size)
{
    return crc32cHardwareAvailable() ? crc32cExtendHardware(crc, data, size) : crc32cExtendTable(crc, data, size);
}

} // namespace DalvCrc32c

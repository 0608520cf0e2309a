#include "transform/rawdecoder/RawPacking.h"

#include <DalvCpus/InstructionSets.h>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ULVO_UNPACK_AVX2 1
#endif

namespace UlvoImageSdk::Transform::detail {

namespace {

__extension__ typedef unsigned __int128 u128;

std::uint32_t loadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Eight samples from 12 bytes: three words, each most significant bit first, read as one
// 96-bit string; sample j is column j ^ 1.
void unpackMsb12(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 8) {
        const std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        const std::uint32_t w0 = loadLe32(p), w1 = loadLe32(p + 4), w2 = loadLe32(p + 8);
        std::uint16_t* o = out + x;
        o[1] = static_cast<std::uint16_t>(w0 >> 20);
        o[0] = static_cast<std::uint16_t>(w0 >> 8 & 0xFFF);
        o[3] = static_cast<std::uint16_t>((w0 << 4 | w1 >> 28) & 0xFFF);
        o[2] = static_cast<std::uint16_t>(w1 >> 16 & 0xFFF);
        o[5] = static_cast<std::uint16_t>(w1 >> 4 & 0xFFF);
        o[4] = static_cast<std::uint16_t>((w1 << 8 | w2 >> 24) & 0xFFF);
        o[7] = static_cast<std::uint16_t>(w2 >> 12 & 0xFFF);
        o[6] = static_cast<std::uint16_t>(w2 & 0xFFF);
    }
}

void unpackLsb12(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 2) {
        const std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        out[x] = static_cast<std::uint16_t>(p[0] | (p[1] & 0x0F) << 8);
        out[x + 1] = static_cast<std::uint16_t>(p[1] >> 4 | p[2] << 4);
    }
}

void unpackLsb13(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 8) {
        u128 bits = 0;
        std::memcpy(&bits, row + std::uint64_t(x) * 13 / 8, 13);
        for (unsigned j = 0; j < 8; ++j) {
            out[x + j] = static_cast<std::uint16_t>(bits >> (13 * j)) & 0x1FFF;
        }
    }
}

#if defined(ULVO_UNPACK_AVX2)
// Twelve-bit layouts, 16 columns a step from two 12-byte groups (one per 128-bit lane, each
// loaded as 16 bytes): the shuffle puts a column's two bytes in its 16-bit word; even columns
// keep their low 12 bits, odd columns their high 12. Returns the columns done; the rest, whose
// loads would pass the row's last byte, are left to the plain loop.
[[gnu::target("avx2")]] std::uint32_t unpack12Avx2(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out,
                                                  __m256i order)
{
    const std::uint64_t bytes = std::uint64_t(width) * 3 / 2;
    const __m256i low = _mm256_set1_epi16(0x0FFF);
    std::uint32_t x = 0;
    for (; std::uint64_t(x) * 3 / 2 + 28 <= bytes; x += 16) {
        const std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i words = _mm256_shuffle_epi8(v, order);
        const __m256i samples =
            _mm256_blend_epi16(_mm256_and_si256(words, low), _mm256_srli_epi16(words, 4), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), samples);
    }
    return x;
}

// Msb12: stream byte s of a group (words read most significant byte first) is byte
// 4 * (s / 4) + 3 - s % 4; column 2j takes stream bytes 3j + 1 (high) and 3j + 2, column
// 2j + 1 stream bytes 3j (high) and 3j + 1.
[[gnu::target("avx2")]] std::uint32_t unpackMsb12Avx2(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    const __m256i order = _mm256_setr_epi8(1, 2, 2, 3, 6, 7, 7, 0, 11, 4, 4, 5, 8, 9, 9, 10, //
                                           1, 2, 2, 3, 6, 7, 7, 0, 11, 4, 4, 5, 8, 9, 9, 10);
    return unpack12Avx2(row, width, out, order);
}

[[gnu::target("avx2")]] std::uint32_t unpackLsb12Avx2(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, //
                                           0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    return unpack12Avx2(row, width, out, order);
}

// Lsb13: column j of a 13-byte group starts at bit 13j, in the three bytes from 13j / 8,
// shifted by 13j % 8. Columns 0-3 come from bytes 0-6 of the group (low lane), columns 4-7
// from bytes 6-13 (high lane, loaded from byte 6). Eight columns in 32-bit lanes.
[[gnu::target("avx2")]] inline __m256i lsb13Group(const std::uint8_t* p)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 3, 4, 5, -1, 4, 5, 6, -1, //
                                           0, 1, 2, -1, 2, 3, 4, -1, 3, 4, 5, -1, 5, 6, 7, -1);
    const __m256i shifts = _mm256_setr_epi32(0, 5, 2, 7, 4, 1, 6, 3);
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 6)), 1);
    return _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(v, order), shifts), _mm256_set1_epi32(0x1FFF));
}

// 16 columns a step from two groups; a step reads 35 bytes.
[[gnu::target("avx2")]] std::uint32_t unpackLsb13Avx2(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    const std::uint64_t bytes = std::uint64_t(width) * 13 / 8;
    std::uint32_t x = 0;
    for (; std::uint64_t(x) * 13 / 8 + 35 <= bytes; x += 16) {
        const std::uint8_t* p = row + std::uint64_t(x) * 13 / 8;
        // packus works per lane: a0-3 b0-3 | a4-7 b4-7, then the quarters reordered.
        const __m256i packed = _mm256_packus_epi32(lsb13Group(p), lsb13Group(p + 13));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return x;
}

#endif

} // namespace

bool packingHoldsWidth(RawPacking packing, std::uint32_t width)
{
    switch (packing) {
    case RawPacking::Msb12:
    case RawPacking::Lsb13:
        return width % 8 == 0;
    case RawPacking::Lsb12:
        return width % 2 == 0;
    case RawPacking::Words16:
        break;
    }
    return true;
}

std::optional<std::uint64_t> packedRowBytes(RawPacking packing, std::uint32_t width)
{
    if (!packingHoldsWidth(packing, width)) {
        return std::nullopt;
    }
    switch (packing) {
    case RawPacking::Msb12:
    case RawPacking::Lsb12:
        return std::uint64_t(width) * 3 / 2;
    case RawPacking::Lsb13:
        return std::uint64_t(width) * 13 / 8;
    case RawPacking::Words16:
        break;
    }
    return std::uint64_t(width) * 2;
}

std::optional<std::uint64_t> packedFrameBytes(RawPacking packing, std::uint32_t width, std::uint32_t height)
{
    const std::optional<std::uint64_t> row = packedRowBytes(packing, width);
    // Both factors are below 2^34 and 2^32, so the product fits 64 bits.
    return row ? std::optional<std::uint64_t>(*row * height) : std::nullopt;
}

void unpackRow(RawPacking packing, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    // The vector kernels do whole groups from the start of the row; the plain loops the rest.
    std::uint32_t done = 0;
    switch (packing) {
    case RawPacking::Msb12:
#if defined(ULVO_UNPACK_AVX2)
        done = DalvCpus::hasAvx2() ? unpackMsb12Avx2(row, width, out) : 0;
#endif
        unpackMsb12(row + std::uint64_t(done) * 3 / 2, width - done, out + done);
        return;
    case RawPacking::Lsb12:
#if defined(ULVO_UNPACK_AVX2)
        done = DalvCpus::hasAvx2() ? unpackLsb12Avx2(row, width, out) : 0;
#endif
        unpackLsb12(row + std::uint64_t(done) * 3 / 2, width - done, out + done);
        return;
    case RawPacking::Lsb13:
#if defined(ULVO_UNPACK_AVX2)
        done = DalvCpus::hasAvx2() ? unpackLsb13Avx2(row, width, out) : 0;
#endif
        unpackLsb13(row + std::uint64_t(done) * 13 / 8, width - done, out + done);
        return;
    case RawPacking::Words16:
        std::memcpy(out, row, std::size_t(width) * 2);
        return;
    }
}

} // namespace UlvoImageSdk::Transform::detail

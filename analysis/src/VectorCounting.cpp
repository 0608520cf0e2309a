/*
 * Counts rows of pixels into histograms of 10-bit codes with AVX2, and copies float rows to 16-bit
 * RGBA. The counting functions take four pixels at a time, turn them into codes in a small aligned
 * array and add these to bins kept in several copies, so a code's count is the sum over the
 * copies. The copying function takes eight. Each returns how many pixels it did and leaves the
 * rest to the caller, who must ask avx2Present first, because the vector code cannot run on a
 * processor without AVX2.
 */
#include "VectorCounting.h"

#include "VectorCodes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DALV_HAS_X86 1
#endif

namespace DalvAnalysis {

#if defined(DALV_HAS_X86)

bool avx2Present()
{
    // The processor is asked once, at the first call; C++ makes the set-up of a local static safe
    // between threads.
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return present;
}

namespace {

// Four pixels' codes, channel by channel (R0..R3, G0..G3, B0..B3, Y0..Y3), counted with pixels 0 and 2 in the
// first copy and 1 and 3 in the second; four equal pixels (same) as four of the first pixel's codes.
inline void countFour(const std::uint32_t* codes, bool same, ChannelBins& bins)
{
    // Each copy holds the four channels one after the other, kChannelStride bins apart. A code
    // must stay below that stride, or it would count in the next channel.
    std::uint32_t* const a = bins.data();
    std::uint32_t* const b = a + kCopyStride;
    constexpr std::size_t g = kChannelStride;
    constexpr std::size_t bl = 2 * kChannelStride;
    constexpr std::size_t y = 3 * kChannelStride;
    // In flat areas this replaces sixteen additions, many to the same bins, with four. All four go
    // to the first copy, which leaves the sum of the copies right.
    if (same) {
        a[codes[0]] += 4;
        a[g + codes[4]] += 4;
        a[bl + codes[8]] += 4;
        a[y + codes[12]] += 4;
        return;
    }
    ++a[codes[0]];
    ++a[g + codes[4]];
    ++a[bl + codes[8]];
    ++a[y + codes[12]];
    ++b[codes[1]];
    ++b[g + codes[5]];
    ++b[bl + codes[9]];
    ++b[y + codes[13]];
    ++a[codes[2]];
    ++a[g + codes[6]];
    ++a[bl + codes[10]];
    ++a[y + codes[14]];
    ++b[codes[3]];
    ++b[g + codes[7]];
    ++b[bl + codes[11]];
    ++b[y + codes[15]];
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t countRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], ChannelBins& bins)
{
    const SampleWeights w = sampleWeightsOf(unitWeights);
    // R, G and B of each pixel (alpha is not measured).
    const __m256i rgb = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    alignas(32) std::uint32_t codes[16];
    // Rounded down to a multiple of four: a count of 10 gives 8, and the caller does the last two
    // pixels.
    const std::uint32_t whole = count / 4 * 4;
    for (std::uint32_t i = 0; i < whole; i += 4, p += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Four equal pixels: each equals the next (the last the first).
        const __m256i samples = _mm256_and_si256(v, rgb);
        // The permutation moves each pixel down one place, and -1 means that all 32 bytes agreed.
        // Alpha was masked out first, so pixels that differ in nothing else still count as equal.
        const bool same = _mm256_movemask_epi8(_mm256_cmpeq_epi64(samples, _mm256_permute4x64_epi64(samples, 0x39))) == -1;
        const FourSamples s = fourSamplesOf(v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes), sixteenBitCodesOf(s.rg));
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes + 8), sixteenBitCodesOf(s.ba));
        // Must come after the store above, which fills places 12 to 15 with codes made from alpha;
        // the luma codes replace them.
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 12), lumaCodesOf(s, w));
        countFour(codes, same, bins);
    }
    return whole;
}

// Counts luma alone, with one copy of the bins for each of the four pixels, so that neighbours of
// the same code never add to the same bin. The caller must provide four copies, copyStride bins
// apart, and add them up.
__attribute__((target("avx2"))) std::uint32_t countLumaRowU16Avx2(const std::uint16_t* p, std::uint32_t count,
    const double unitWeights[3], std::uint32_t* bins, std::size_t copyStride)
{
    const SampleWeights w = sampleWeightsOf(unitWeights);
    std::uint32_t* const b1 = bins + copyStride;
    std::uint32_t* const b2 = bins + 2 * copyStride;
    std::uint32_t* const b3 = bins + 3 * copyStride;
    alignas(16) std::uint32_t codes[4];
    const std::uint32_t whole = count / 4 * 4;
    for (std::uint32_t i = 0; i < whole; i += 4, p += 16) {
        const FourSamples s = fourSamplesOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), lumaCodesOf(s, w));
        ++bins[codes[0]];
        ++b1[codes[1]];
        ++b2[codes[2]];
        ++b3[codes[3]];
    }
    return whole;
}

__attribute__((target("avx2"))) std::uint32_t countRowF32Avx2(const float* p, std::uint32_t count,
    std::uint32_t stride, std::uint32_t gOffset, std::uint32_t bOffset, const LumaWeights& w, ChannelBins& bins)
{
    const int s = static_cast<int>(stride);
    // Places of the four pixels' samples, counted in floats from p, for layouts that have to be
    // gathered.
    const __m128i ri = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    const __m128i gi = _mm_add_epi32(ri, _mm_set1_epi32(static_cast<int>(gOffset)));
    const __m128i bi = _mm_add_epi32(ri, _mm_set1_epi32(static_cast<int>(bOffset)));
    const __m256d wr = _mm256_set1_pd(w.r);
    const __m256d wg = _mm256_set1_pd(w.g);
    const __m256d wb = _mm256_set1_pd(w.b);
    alignas(32) std::uint32_t codes[16];
    const std::uint32_t whole = count / 4 * 4;
    for (std::uint32_t i = 0; i < whole; i += 4, p += 4 * stride) {
        const FourPixels px = fourPixelsAt(p, stride, gOffset, bOffset, ri, gi, bi);
        const __m128 rf = px.r;
        const __m128 gf = px.g;
        const __m128 bf = px.b;
        // Four equal pixels (not-a-number never equals, and -0 and 0 have the same codes).
        const __m128 sameR = _mm_cmpeq_ps(rf, _mm_shuffle_ps(rf, rf, 0));
        const __m128 sameG = _mm_cmpeq_ps(gf, _mm_shuffle_ps(gf, gf, 0));
        const __m128 sameB = _mm_cmpeq_ps(bf, _mm_shuffle_ps(bf, bf, 0));
        // Equal channels also give equal luma, so this one test covers all four kinds of code.
        const bool same = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(sameR, sameG), sameB)) == 0xF;
        const __m256d r = _mm256_cvtps_pd(rf);
        const __m256d g = _mm256_cvtps_pd(gf);
        const __m256d bl = _mm256_cvtps_pd(bf);
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), codesOf(r));
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 4), codesOf(g));
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 8), codesOf(bl));
        // Weighted from the values as they are, before they are held to 0 to 1: a red of 2.0 adds
        // twice the red weight, though its own code is the top one. Not-a-number in a channel
        // makes the luma code 0 as well.
        const __m256d luma = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wr, r), _mm256_mul_pd(wg, g)), _mm256_mul_pd(wb, bl));
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 12), codesOf(luma));
        countFour(codes, same, bins);
    }
    return whole;
}

namespace {

// Rounds a signal to 16 bits: 0.5 gives 32767.5 + 0.5, so 32768. A value held at 1 gives 65535.5,
// which is cut to 65535 and still fits the sample.
__attribute__((target("avx2"))) inline __m256i sixteenBitsOf(__m256 v)
{
    v = _mm256_max_ps(v, _mm256_setzero_ps()); // not-a-number gives the second operand
    v = _mm256_min_ps(v, _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
}

} // namespace

// Writes every step-th pixel as R G B A with full alpha. count is the number of pixels written,
// not read, so out needs room for four samples for each of them. readable is the number of floats
// that may be read from p on.
__attribute__((target("avx2"))) std::uint32_t copyRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t step,
    std::uint32_t stride, std::uint32_t gOffset, std::uint32_t bOffset, std::uint16_t* out, std::uint64_t readable)
{
    const int s = static_cast<int>(step * stride);
    const __m256i ri = _mm256_setr_epi32(0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s);
    const __m256i gi = _mm256_add_epi32(ri, _mm256_set1_epi32(static_cast<int>(gOffset)));
    const __m256i bi = _mm256_add_epi32(ri, _mm256_set1_epi32(static_cast<int>(bOffset)));
    const __m256i alpha = _mm256_set1_epi32(65535);
    // R0-R3 G0-G3 (words) to R0 G0 R1 G1 ..., the same for B and A, in each half.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
        11, 4, 5, 12, 13, 6, 7, 14, 15);
    const std::uint32_t whole = count / 8 * 8;
    // Packed RGB: each pixel's R G B and the float after them in one load, four pixels' loads transposed. Only
    // the groups whose last load ends within the readable floats; gathers do the rest.
    std::uint32_t loaded = 0;
    if (stride == 3 && gOffset == 1 && bOffset == 2) {
        const std::uint64_t span = std::uint64_t(step) * 3;
        // A load takes four floats, one more than the pixel has, so the last one of a group may
        // pass the end of the data. With step 1 and 48 readable floats, the first group ends at 7
        // * 3 + 4 = 25 and is loaded; the second would end at 49 and is gathered.
        while (loaded < whole && (std::uint64_t(loaded) + 7) * span + 4 <= readable)
            loaded += 8;
    }
    const std::size_t span = std::size_t(step) * stride;
    std::uint32_t i = 0;
    for (; i < whole; i += 8, p += 8 * span, out += 32) {
        __m256 rf, gf, bf;
        if (i < loaded) {
            // Pixel k in the low half, pixel k + 4 in the high one.
            __m256 x[4];
            for (std::size_t k = 0; k < 4; ++k)
                x[k] = _mm256_insertf128_ps(
                    _mm256_castps128_ps256(_mm_loadu_ps(p + k * span)), _mm_loadu_ps(p + (k + 4) * span), 1);
            const __m256 x0 = x[0];
            const __m256 x1 = x[1];
            const __m256 x2 = x[2];
            const __m256 x3 = x[3];
            // R0 R1 G0 G1 | R4 R5 G4 G5, B0 B1 - - | B4 B5 - -, and the same of pixels 2, 3 | 6, 7.
            const __m256 t0 = _mm256_unpacklo_ps(x0, x1);
            const __m256 t1 = _mm256_unpackhi_ps(x0, x1);
            const __m256 t2 = _mm256_unpacklo_ps(x2, x3);
            const __m256 t3 = _mm256_unpackhi_ps(x2, x3);
            // Gives R0-R3 | R4-R7, the same order as the gathers, so the code after both branches
            // is shared.
            rf = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
            gf = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
            bf = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        } else {
            // Reads just the pixels' own samples, and so stays within the row where a load would
            // not.
            rf = _mm256_i32gather_ps(p, ri, 4);
            gf = _mm256_i32gather_ps(p, gi, 4);
            bf = _mm256_i32gather_ps(p, bi, 4);
        }
        const __m256i r = sixteenBitsOf(rf);
        const __m256i g = sixteenBitsOf(gf);
        const __m256i b = sixteenBitsOf(bf);
        // Packing works within each half, giving R0-R3 G0-G3 | R4-R7 G4-G7. No sample is above
        // 65535, so none is changed by the saturation.
        const __m256i rg = _mm256_shuffle_epi8(_mm256_packus_epi32(r, g), pairs);
        const __m256i ba = _mm256_shuffle_epi8(_mm256_packus_epi32(b, alpha), pairs);
        // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7.
        const __m256i low = _mm256_unpacklo_epi32(rg, ba);
        const __m256i high = _mm256_unpackhi_epi32(rg, ba);
        // Takes the low halves of both vectors, pixels 0 to 3; the next store takes the high
        // halves, pixels 4 to 7. Without this the pixels would come out as 0, 1, 4, 5.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return whole;
}

#else

// Does nothing and returns 0, so the caller copies the whole row itself.
std::uint32_t copyRowF32Avx2(const float*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
    std::uint16_t*, std::uint64_t)
{
    return 0;
}

// Keeps callers on the scalar path; the counting functions below report 0 pixels done for the same
// reason.
bool avx2Present()
{
    return false;
}

std::uint32_t countRowU16Avx2(const std::uint16_t*, std::uint32_t, const double[3], ChannelBins&)
{
    return 0;
}

std::uint32_t countRowF32Avx2(const float*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
    const LumaWeights&, ChannelBins&)
{
    return 0;
}

std::uint32_t countLumaRowU16Avx2(const std::uint16_t*, std::uint32_t, const double[3], std::uint32_t*, std::size_t)
{
    return 0;
}

#endif

} // namespace DalvAnalysis

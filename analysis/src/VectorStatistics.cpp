#include "VectorStatistics.h"

#include "VectorCodes.h"
#include "VectorCounting.h"

#include <algorithm>

namespace DalvAnalysis {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The codes of four pixels packed in 16-bit lanes: R0-R3 B0-B3 | G0-G3 Y0-Y3 (the pack of R0-R3 G0-G3 and
// B0-B3 Y0-Y3 in 32-bit lanes). The lowest and highest code and the top and bottom counts in 16-bit lanes, the
// sums in 32-bit lanes of pairs (R R B B | G G Y Y): flushed at least every kBlock steps, so none overflows.
struct LaneSums {
    __m256i min, max, sum, top, bottom;
};

constexpr std::uint32_t kBlock = 16384;

// The channel of each 16-bit lane and of each 32-bit sum lane.
constexpr std::size_t kLaneChannel[16] = {0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1, 3, 3, 3, 3};
constexpr std::size_t kSumChannel[8] = {0, 0, 2, 2, 1, 1, 3, 3};

__attribute__((target("avx2"))) inline LaneSums emptyLanes()
{
    return LaneSums{_mm256_set1_epi16(-1), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
        _mm256_setzero_si256()};
}

// rg: R0-R3 G0-G3, by: B0-B3 Y0-Y3, codes in 32-bit lanes.
__attribute__((target("avx2"))) inline void addLanes(LaneSums& s, __m256i rg, __m256i by)
{
    const __m256i codes = _mm256_packus_epi32(rg, by);
    s.min = _mm256_min_epu16(s.min, codes);
    s.max = _mm256_max_epu16(s.max, codes);
    s.sum = _mm256_add_epi32(s.sum, _mm256_madd_epi16(codes, _mm256_set1_epi16(1)));
    // A true comparison is all ones: subtracting it counts one.
    s.top = _mm256_sub_epi16(s.top, _mm256_cmpeq_epi16(codes, _mm256_set1_epi16(kTopCode)));
    s.bottom = _mm256_sub_epi16(s.bottom, _mm256_cmpeq_epi16(codes, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) void flushLanes(const LaneSums& s, CodeSums& out)
{
    alignas(32) std::uint16_t min[16], max[16], top[16], bottom[16];
    alignas(32) std::uint32_t sum[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(min), s.min);
    _mm256_store_si256(reinterpret_cast<__m256i*>(max), s.max);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sum), s.sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(top), s.top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bottom), s.bottom);
    for (std::size_t lane = 0; lane < 16; ++lane) {
        const std::size_t c = kLaneChannel[lane];
        out.min[c] = min[lane] < out.min[c] ? min[lane] : out.min[c];
        out.max[c] = max[lane] > out.max[c] ? max[lane] : out.max[c];
        out.top[c] += top[lane];
        out.bottom[c] += bottom[lane];
    }
    for (std::size_t lane = 0; lane < 8; ++lane)
        out.sum[kSumChannel[lane]] += sum[lane];
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t sumRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], CodeSums& sums)
{
    // As countRowU16Avx2: R0-R3 G0-G3 | B0-B3 A0-A3, the alpha lanes then replaced by the luma codes.
    const __m256i byChannel = _mm256_setr_epi8(
        0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256d wr = _mm256_set1_pd(unitWeights[0]);
    const __m256d wg = _mm256_set1_pd(unitWeights[1]);
    const __m256d wb = _mm256_set1_pd(unitWeights[2]);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(double(kTopCode));
    const __m256d rounding = _mm256_set1_pd(0.5);
    const std::uint32_t whole = count / 4 * 4;
    // By blocks, so that the lanes stay in registers through the inner loop.
    for (std::uint32_t from = 0; from < whole; from += 4 * kBlock) {
        const std::uint32_t to = std::min(whole, from + 4 * kBlock);
        LaneSums lanes = emptyLanes();
        for (std::uint32_t i = from; i < to; i += 4, p += 16) {
            const __m256i v = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), byChannel), halves);
            const __m256i rgSamples = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
            const __m256i bSamples = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
            const __m256d r = _mm256_cvtepi32_pd(_mm256_castsi256_si128(rgSamples));
            const __m256d g = _mm256_cvtepi32_pd(_mm256_extracti128_si256(rgSamples, 1));
            const __m256d bl = _mm256_cvtepi32_pd(_mm256_castsi256_si128(bSamples));
            __m256d luma
                = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wr, r), _mm256_mul_pd(wg, g)), _mm256_mul_pd(wb, bl));
            luma = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(luma, rounding), zero), top);
            addLanes(lanes, sixteenBitCodesOf(rgSamples),
                _mm256_inserti128_si256(sixteenBitCodesOf(bSamples), _mm256_cvttpd_epi32(luma), 1));
        }
        flushLanes(lanes, sums);
    }
    return whole;
}

__attribute__((target("avx2"))) std::uint32_t sumRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t stride,
    std::uint32_t gOffset, std::uint32_t bOffset, const LumaWeights& w, CodeSums& sums)
{
    const int s = static_cast<int>(stride);
    const __m128i ri = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    const __m128i gi = _mm_add_epi32(ri, _mm_set1_epi32(static_cast<int>(gOffset)));
    const __m128i bi = _mm_add_epi32(ri, _mm_set1_epi32(static_cast<int>(bOffset)));
    const __m256d wr = _mm256_set1_pd(w.r);
    const __m256d wg = _mm256_set1_pd(w.g);
    const __m256d wb = _mm256_set1_pd(w.b);
    const std::uint32_t whole = count / 4 * 4;
    for (std::uint32_t from = 0; from < whole; from += 4 * kBlock) {
        const std::uint32_t to = std::min(whole, from + 4 * kBlock);
        LaneSums lanes = emptyLanes();
        for (std::uint32_t i = from; i < to; i += 4, p += 4 * stride) {
            const FourPixels px = fourPixelsAt(p, stride, gOffset, bOffset, ri, gi, bi);
            const __m128 rf = px.r;
            const __m128 gf = px.g;
            const __m128 bf = px.b;
            const __m256d r = _mm256_cvtps_pd(rf);
            const __m256d g = _mm256_cvtps_pd(gf);
            const __m256d bl = _mm256_cvtps_pd(bf);
            const __m256d luma
                = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wr, r), _mm256_mul_pd(wg, g)), _mm256_mul_pd(wb, bl));
            addLanes(lanes, _mm256_set_m128i(codesOf(g), codesOf(r)), _mm256_set_m128i(codesOf(luma), codesOf(bl)));
        }
        flushLanes(lanes, sums);
    }
    return whole;
}

#else

std::uint32_t sumRowU16Avx2(const std::uint16_t*, std::uint32_t, const double[3], CodeSums&)
{
    return 0;
}

std::uint32_t sumRowF32Avx2(
    const float*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const LumaWeights&, CodeSums&)
{
    return 0;
}

#endif

} // namespace DalvAnalysis

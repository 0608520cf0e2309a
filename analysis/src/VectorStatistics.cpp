#include "VectorStatistics.h"

#include "VectorCodes.h"
#include "VectorCounting.h"

#include <algorithm>
#include <cmath>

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

// A block's 16-bit lanes as stored from its vectors (each lane's lowest and highest code, its top and bottom
// counts) added to out, lane i under channel channelOf(i).
template <std::size_t kWords, typename ChannelOf>
void addWordLanes(const std::uint16_t* min, const std::uint16_t* max, const std::uint16_t* top,
    const std::uint16_t* bottom, ChannelOf channelOf, CodeSums& out)
{
    for (std::size_t lane = 0; lane < kWords; ++lane) {
        const std::size_t c = channelOf(lane);
        out.min[c] = min[lane] < out.min[c] ? min[lane] : out.min[c];
        out.max[c] = max[lane] > out.max[c] ? max[lane] : out.max[c];
        out.top[c] += top[lane];
        out.bottom[c] += bottom[lane];
    }
}

// A block's lanes of a vector of float codes packed to 16-bit lanes (four lanes of one channel, then four of the
// next, in turn), with its sums in 32-bit lanes (the low words' sums the first channel, the high words' the
// second).
template <std::size_t kWords>
struct PairLanes {
    alignas(64) std::uint16_t min[kWords];
    alignas(64) std::uint16_t max[kWords];
    alignas(64) std::uint16_t top[kWords];
    alignas(64) std::uint16_t bottom[kWords];
    alignas(64) std::uint32_t low[kWords / 2];
    alignas(64) std::uint32_t high[kWords / 2];
};

template <std::size_t kWords>
void addPairLanes(std::size_t first, const PairLanes<kWords>& lanes, CodeSums& out)
{
    addWordLanes<kWords>(lanes.min, lanes.max, lanes.top, lanes.bottom,
        [first](std::size_t lane) { return first + (lane / 4) % 2; }, out);
    for (std::size_t lane = 0; lane < kWords / 2; ++lane) {
        out.sum[first] += lanes.low[lane];
        out.sum[first + 1] += lanes.high[lane];
    }
}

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
    addWordLanes<16>(min, max, top, bottom, [](std::size_t lane) { return kLaneChannel[lane]; }, out);
    for (std::size_t lane = 0; lane < 8; ++lane)
        out.sum[kSumChannel[lane]] += sum[lane];
}

// The luma in double, four pixels a step.
__attribute__((target("avx2"))) std::uint32_t sumRowU16Doubles(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], CodeSums& sums)
{
    // R0-R3 G0-G3 | B0-B3 A0-A3, the alpha lanes then replaced by the luma codes.
    const SampleWeights w = sampleWeightsOf(unitWeights);
    const std::uint32_t whole = count / 4 * 4;
    // By blocks, so that the lanes stay in registers through the inner loop.
    for (std::uint32_t from = 0; from < whole; from += 4 * kBlock) {
        const std::uint32_t to = std::min(whole, from + 4 * kBlock);
        LaneSums lanes = emptyLanes();
        for (std::uint32_t i = from; i < to; i += 4, p += 16) {
            const FourSamples s = fourSamplesOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
            addLanes(lanes, sixteenBitCodesOf(s.rg),
                _mm256_inserti128_si256(sixteenBitCodesOf(s.ba), lumaCodesOf(s, w), 1));
        }
        flushLanes(lanes, sums);
    }
    return whole;
}

// Luma in float, eight pixels at a time, is exact where its rounding is not within kFloatGuard of a code's edge
// (those eight pixels take the double arithmetic): with weights whose magnitudes add up to at most 3 the float
// sum is within 8e-4 of a code of the double one.
constexpr float kFloatGuard = 1.0f / 512.0f;

bool floatLumaApplies(const double unitWeights[3])
{
    const double total = std::fabs(unitWeights[0]) + std::fabs(unitWeights[1]) + std::fabs(unitWeights[2]);
    return std::isfinite(total) && total * 65535.0 <= 3.0 * kTopCode;
}

// The luma code of a 16-bit pixel as the double arithmetic gives it.
inline std::int32_t doubleLumaCode(const std::uint16_t* px, const double unitWeights[3])
{
    const double luma = unitWeights[0] * px[0] + unitWeights[1] * px[1] + unitWeights[2] * px[2] + 0.5;
    return static_cast<std::int32_t>(std::min(double(kTopCode), std::max(0.0, luma)));
}

// As sumRowU16Doubles, eight pixels a step, everything but the luma in 16-bit lanes of the samples as they lie
// (R G B A of four pixels a vector, the alpha lanes then holding the luma codes): round(v * 1023 / 65535) is
// (mulhi(v, 65473) + 32) >> 6 for every 16-bit v (checked by the tests). The sums gather in 16-bit lanes for
// 32 steps (at most 2 x 32 x 1023), then in 32-bit lanes for a block.
__attribute__((target("avx2"))) std::uint32_t sumRowU16Sixteen(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], CodeSums& out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(65473));
    const __m256i half = _mm256_set1_epi16(32);
    const __m256i topCode = _mm256_set1_epi16(kTopCode);
    const __m256 weights = _mm256_setr_ps(float(unitWeights[0]), float(unitWeights[1]), float(unitWeights[2]), 0.0f,
        float(unitWeights[0]), float(unitWeights[1]), float(unitWeights[2]), 0.0f);
    const __m256 rounding = _mm256_set1_ps(0.5f);
    const __m256 low = _mm256_set1_ps(kFloatGuard);
    const __m256 high = _mm256_set1_ps(1.0f - kFloatGuard);
    // The lumas come as p0 p1 q0 q1 | p2 p3 q2 q3 (p, q the two vectors of a step); packed to 16 bits (negative
    // ones to 0) and capped at the top code, each vector's four are moved to the alpha lanes 3 and 7 of each
    // half by word shuffles (no constants: the loop keeps every value in a register).
    constexpr std::uint32_t kStepsPerSum = 32;
    constexpr std::uint32_t kStepsPerBlock = 4096;
    static constexpr std::size_t kPixelOfLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    const std::uint32_t whole = count / 8 * 8;
    for (std::uint32_t from = 0; from < whole; from += 8 * kStepsPerBlock) {
        const std::uint32_t blockEnd = std::min(whole, from + 8 * kStepsPerBlock);
        __m256i min = _mm256_set1_epi16(-1);
        __m256i max = zero;
        __m256i top = zero;
        __m256i bottom = zero;
        __m256i sumLow = zero;
        __m256i sumHigh = zero;
        for (std::uint32_t chunk = from; chunk < blockEnd; chunk += 8 * kStepsPerSum) {
            const std::uint32_t chunkEnd = std::min(blockEnd, chunk + 8 * kStepsPerSum);
            __m256i sum = zero;
            for (std::uint32_t i = chunk; i < chunkEnd; i += 8, p += 32) {
                const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
                __m256i c0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(v0, multiplier), half), 6);
                __m256i c1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(v1, multiplier), half), 6);
                const __m256 m0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(v0, zero)), weights);
                const __m256 m1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(v0, zero)), weights);
                const __m256 m2 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(v1, zero)), weights);
                const __m256 m3 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(v1, zero)), weights);
                const __m256 luma = _mm256_add_ps(
                    _mm256_hadd_ps(_mm256_hadd_ps(m0, m1), _mm256_hadd_ps(m2, m3)), rounding);
                const __m256 floored = _mm256_floor_ps(luma);
                const __m256 fraction = _mm256_sub_ps(luma, floored);
                const __m256 near = _mm256_or_ps(
                    _mm256_cmp_ps(fraction, low, _CMP_LT_OQ), _mm256_cmp_ps(fraction, high, _CMP_GT_OQ));
                __m256i codes;
                if (_mm256_movemask_ps(near) != 0) {
                    alignas(32) std::int32_t exact[8];
                    for (std::size_t lane = 0; lane < 8; ++lane)
                        exact[lane] = doubleLumaCode(p + 4 * kPixelOfLane[lane], unitWeights);
                    codes = _mm256_load_si256(reinterpret_cast<const __m256i*>(exact));
                } else {
                    codes = _mm256_cvttps_epi32(floored);
                }
                // p0 p1 q0 q1 p0 p1 q0 q1 | p2 p3 q2 q3 p2 p3 q2 q3
                const __m256i words = _mm256_min_epu16(_mm256_packus_epi32(codes, codes), topCode);
                c0 = _mm256_blend_epi16(c0,
                    _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1)),
                    0x88);
                c1 = _mm256_blend_epi16(c1,
                    _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(3, 3, 3, 3)),
                    0x88);
                min = _mm256_min_epu16(min, _mm256_min_epu16(c0, c1));
                max = _mm256_max_epu16(max, _mm256_max_epu16(c0, c1));
                sum = _mm256_add_epi16(sum, _mm256_add_epi16(c0, c1));
                // A true comparison is all ones: subtracting it counts one.
                top = _mm256_sub_epi16(
                    _mm256_sub_epi16(top, _mm256_cmpeq_epi16(c0, topCode)), _mm256_cmpeq_epi16(c1, topCode));
                bottom = _mm256_sub_epi16(
                    _mm256_sub_epi16(bottom, _mm256_cmpeq_epi16(c0, zero)), _mm256_cmpeq_epi16(c1, zero));
            }
            sumLow = _mm256_add_epi32(sumLow, _mm256_unpacklo_epi16(sum, zero));
            sumHigh = _mm256_add_epi32(sumHigh, _mm256_unpackhi_epi16(sum, zero));
        }
        alignas(32) std::uint16_t mins[16], maxs[16], tops[16], bottoms[16];
        alignas(32) std::uint32_t lows[8], highs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(mins), min);
        _mm256_store_si256(reinterpret_cast<__m256i*>(maxs), max);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tops), top);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bottoms), bottom);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lows), sumLow);
        _mm256_store_si256(reinterpret_cast<__m256i*>(highs), sumHigh);
        // Every lane's channel is its place in its pixel (R G B, then the luma in the alpha lane).
        addWordLanes<16>(mins, maxs, tops, bottoms, [](std::size_t lane) { return lane % 4; }, out);
        for (std::size_t lane = 0; lane < 8; ++lane)
            out.sum[lane % 4] += std::uint64_t(lows[lane]) + highs[lane];
    }
    return whole;
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t sumRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const double unitWeights[3], CodeSums& sums)
{
    if (floatLumaApplies(unitWeights))
        return sumRowU16Sixteen(p, count, unitWeights, sums);
    return sumRowU16Doubles(p, count, unitWeights, sums);
}


namespace {

// codeOf of a float sample in double, as the scalar code computes it.
inline std::int32_t doubleFloatCode(double v)
{
    v = v > 0.0 ? v : 0.0;
    v = v < 1.0 ? v : 1.0;
    return static_cast<std::int32_t>(v * kTopCode + 0.5);
}

// The float luma applies to weights whose magnitudes add up to at most 3 and samples within +-kFloatLumaRange.
// Every value of its sum (1023 x luma + 0.5) is then at most m = 1023 x 2 x that total + 0.5, so each of its six
// roundings and the weights' own err by at most m x 2^-24: it lies within 7 m x 2^-24 of the double one, and
// a guard of twice that around each code's edge sends every luma that could round otherwise to the double code.
constexpr float kFloatLumaRange = 2.0f;

double floatLumaGuard(const LumaWeights& w)
{
    const double total = std::fabs(w.r) + std::fabs(w.g) + std::fabs(w.b);
    if (!std::isfinite(total) || total > 3.0)
        return 0.0;
    const double most = double(kTopCode) * kFloatLumaRange * total + 0.5;
    return 14.0 * most * std::ldexp(1.0, -24) + 1e-6;
}

// The codes of eight float samples: v * 1023 + 0.5 in float rounds up past a whole number at most onto it, so
// its floor is the code unless the sum came out whole (flagged in `whole`; the caller computes those exactly).
__attribute__((target("avx2"))) inline __m256i eightCodes(__m256 v, __m256& whole)
{
    v = _mm256_max_ps(v, _mm256_setzero_ps()); // not-a-number gives the second operand
    v = _mm256_min_ps(v, _mm256_set1_ps(1.0f));
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(float(kTopCode))), _mm256_set1_ps(0.5f));
    const __m256 floored = _mm256_floor_ps(y);
    whole = _mm256_or_ps(whole, _mm256_cmp_ps(y, floored, _CMP_EQ_OQ));
    return _mm256_cvttps_epi32(floored);
}

// As sumRowF32Avx2 for packed RGB (stride 3) and monochrome (stride 1) rows, eight pixels a step in float, the
// codes packed to 16-bit lanes (R G of four pixels, then B and the luma): R0-R3 G0-G3 R4-R7 G4-G7 in one vector,
// B and Y so in the other. Eight pixels with a sample outside the float luma's range, a luma near a code's edge
// or a sum that came out whole take the double arithmetic.
template <std::uint32_t stride>
__attribute__((target("avx2"))) std::uint32_t sumRowF32Eight(
    const float* p, std::uint32_t count, const LumaWeights& w, CodeSums& out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i topCode = _mm256_set1_epi16(kTopCode);
    const __m256 wr = _mm256_set1_ps(float(w.r * kTopCode));
    const __m256 wg = _mm256_set1_ps(float(w.g * kTopCode));
    const __m256 wb = _mm256_set1_ps(float(w.b * kTopCode));
    const __m256 rounding = _mm256_set1_ps(0.5f);
    const __m256 range = _mm256_set1_ps(kFloatLumaRange);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const double guard = floatLumaGuard(w);
    const __m256 low = _mm256_set1_ps(float(guard));
    const __m256 high = _mm256_set1_ps(float(1.0 - guard));
    const __m256i redOrder = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i greenOrder = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i blueOrder = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    constexpr std::uint32_t kStepsPerSum = 32;
    constexpr std::uint32_t kStepsPerBlock = 4096;
    const std::uint32_t whole = count / 8 * 8;
    for (std::uint32_t from = 0; from < whole; from += 8 * kStepsPerBlock) {
        const std::uint32_t blockEnd = std::min(whole, from + 8 * kStepsPerBlock);
        // [0]: the R G vector, [1]: the B Y vector.
        __m256i min[2] = {_mm256_set1_epi16(-1), _mm256_set1_epi16(-1)};
        __m256i max[2] = {zero, zero};
        __m256i top[2] = {zero, zero};
        __m256i bottom[2] = {zero, zero};
        __m256i sumLow[2] = {zero, zero};
        __m256i sumHigh[2] = {zero, zero};
        for (std::uint32_t chunk = from; chunk < blockEnd; chunk += 8 * kStepsPerSum) {
            const std::uint32_t chunkEnd = std::min(blockEnd, chunk + 8 * kStepsPerSum);
            __m256i sum[2] = {zero, zero};
            for (std::uint32_t i = chunk; i < chunkEnd; i += 8, p += 8 * stride) {
                __m256 r, g, b;
                if constexpr (stride == 3) {
                    // Each channel's samples lie at lanes of their own in the three vectors: blended into one,
                    // then put in order.
                    const __m256 x0 = _mm256_loadu_ps(p);
                    const __m256 x1 = _mm256_loadu_ps(p + 8);
                    const __m256 x2 = _mm256_loadu_ps(p + 16);
                    r = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(x0, x1, 0x92), x2, 0x24), redOrder);
                    g = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(x0, x1, 0x24), x2, 0x49), greenOrder);
                    b = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(x0, x1, 0x49), x2, 0x92), blueOrder);
                } else {
                    r = _mm256_loadu_ps(p);
                    g = r;
                    b = r;
                }
                __m256 exact = _mm256_setzero_ps();
                const __m256i rc = eightCodes(r, exact);
                const __m256i gc = eightCodes(g, exact);
                const __m256i bc = eightCodes(b, exact);
                // Outside the range: the double arithmetic. A not-a-number sample may pass (the maximum takes
                // the other operand); its luma is not-a-number, whose code is 0 in both.
                const __m256 inRange = _mm256_cmp_ps(_mm256_max_ps(_mm256_max_ps(_mm256_andnot_ps(sign, r),
                    _mm256_andnot_ps(sign, g)), _mm256_andnot_ps(sign, b)), range, _CMP_LE_OQ);
                const __m256 luma = _mm256_add_ps(
                    _mm256_add_ps(_mm256_mul_ps(wr, r), _mm256_mul_ps(wg, g)), _mm256_add_ps(_mm256_mul_ps(wb, b), rounding));
                const __m256 floored = _mm256_floor_ps(luma);
                const __m256 fraction = _mm256_sub_ps(luma, floored);
                exact = _mm256_or_ps(exact,
                    _mm256_or_ps(_mm256_cmp_ps(fraction, low, _CMP_LT_OQ), _mm256_cmp_ps(fraction, high, _CMP_GT_OQ)));
                __m256i yc = _mm256_min_epi32(
                    _mm256_max_epi32(_mm256_cvttps_epi32(floored), zero), _mm256_set1_epi32(kTopCode));
                __m256i v[2];
                if (_mm256_movemask_ps(inRange) != 0xff || _mm256_movemask_ps(exact) != 0) {
                    alignas(32) std::int32_t codes[4][8];
                    for (std::uint32_t k = 0; k < 8; ++k) {
                        const float* q = p + k * stride;
                        const double rv = q[0];
                        const double gv = q[stride == 3 ? 1 : 0];
                        const double bv = q[stride == 3 ? 2 : 0];
                        codes[0][k] = doubleFloatCode(rv);
                        codes[1][k] = doubleFloatCode(gv);
                        codes[2][k] = doubleFloatCode(bv);
                        codes[3][k] = doubleFloatCode(w.r * rv + w.g * gv + w.b * bv);
                    }
                    v[0] = _mm256_packus_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(codes[0])),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(codes[1])));
                    v[1] = _mm256_packus_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(codes[2])),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(codes[3])));
                } else {
                    v[0] = _mm256_packus_epi32(rc, gc);
                    v[1] = _mm256_packus_epi32(bc, yc);
                }
                for (int k = 0; k < 2; ++k) {
                    min[k] = _mm256_min_epu16(min[k], v[k]);
                    max[k] = _mm256_max_epu16(max[k], v[k]);
                    sum[k] = _mm256_add_epi16(sum[k], v[k]);
                    // A true comparison is all ones: subtracting it counts one.
                    top[k] = _mm256_sub_epi16(top[k], _mm256_cmpeq_epi16(v[k], topCode));
                    bottom[k] = _mm256_sub_epi16(bottom[k], _mm256_cmpeq_epi16(v[k], zero));
                }
            }
            for (int k = 0; k < 2; ++k) {
                sumLow[k] = _mm256_add_epi32(sumLow[k], _mm256_unpacklo_epi16(sum[k], zero));
                sumHigh[k] = _mm256_add_epi32(sumHigh[k], _mm256_unpackhi_epi16(sum[k], zero));
            }
        }
        for (int k = 0; k < 2; ++k) {
            PairLanes<16> lanes;
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.min), min[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.max), max[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.top), top[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.bottom), bottom[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.low), sumLow[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.high), sumHigh[k]);
            addPairLanes(2 * std::size_t(k), lanes, out);
        }
    }
    return whole;
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t sumRowF32Avx2(const float* p, std::uint32_t count, std::uint32_t stride,
    std::uint32_t gOffset, std::uint32_t bOffset, const LumaWeights& w, CodeSums& sums)
{
    const bool packed = (stride == 3 && gOffset == 1 && bOffset == 2) || (stride == 1 && gOffset == 0 && bOffset == 0);
    if (packed && floatLumaGuard(w) > 0.0)
        return stride == 3 ? sumRowF32Eight<3>(p, count, w, sums) : sumRowF32Eight<1>(p, count, w, sums);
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

bool avx512Present()
{
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return present;
}

namespace {

// The four codes of one float pixel as the scalar code computes them, into lane `lane` of codes. Out of line
// and built for the baseline instruction set, so that no multiply and add of the luma is fused.
__attribute__((noinline)) void doublePixelCodes(
    const float* q, std::uint32_t gOff, std::uint32_t bOff, const LumaWeights& w, std::int32_t (*codes)[16], int lane)
{
    const double rv = q[0];
    const double gv = q[gOff];
    const double bv = q[bOff];
    codes[0][lane] = doubleFloatCode(rv);
    codes[1][lane] = doubleFloatCode(gv);
    codes[2][lane] = doubleFloatCode(bv);
    codes[3][lane] = doubleFloatCode(w.r * rv + w.g * gv + w.b * bv);
}

// Where channel c of pixel k lies in three vectors of sixteen packed RGB floats, gathered in two steps: the
// first picks it from the first two vectors (float 3k + c below 32), the second keeps those and takes the rest
// from the third.
struct Deinterleave {
    std::int32_t first[3][16];
    std::int32_t second[3][16];
};

constexpr Deinterleave deinterleaveOf()
{
    Deinterleave d{};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 16; ++k) {
            const int f = 3 * k + c;
            d.first[c][k] = f < 32 ? f : 0;
            d.second[c][k] = f < 32 ? k : 16 + (f - 32);
        }
    }
    return d;
}

alignas(64) constexpr Deinterleave kDeinterleave = deinterleaveOf();

// g++ 12 takes the undefined pass-through operand inside the AVX-512 intrinsics for an uninitialised read.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Channel c of sixteen packed RGB pixels in three vectors.
__attribute__((target("avx512f"))) inline __m512 channelOf(__m512 x0, __m512 x1, __m512 x2, int c)
{
    const __m512i first = _mm512_load_si512(kDeinterleave.first[c]);
    const __m512i second = _mm512_load_si512(kDeinterleave.second[c]);
    return _mm512_permutex2var_ps(_mm512_permutex2var_ps(x0, first, x1), second, x2);
}

// The codes of sixteen float samples as eightCodes makes them, the lanes whose sum came out whole added to exact.
__attribute__((target("avx512f"))) inline __m512i sixteenCodes(__m512 v, __mmask16& exact)
{
    // Not-a-number gives the second operand of the maximum: 0.
    const __m512 clamped = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    const __m512 y = _mm512_add_ps(_mm512_mul_ps(clamped, _mm512_set1_ps(float(kTopCode))), _mm512_set1_ps(0.5f));
    const __m512 floored = _mm512_roundscale_ps(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    exact |= _mm512_cmp_ps_mask(y, floored, _CMP_EQ_OQ);
    return _mm512_cvttps_epi32(floored);
}

// As sumRowF32Eight, sixteen pixels a step: the codes made in 32-bit lanes, then packed to 16-bit lanes as there
// (R G of four pixels a 128-bit block, then B and the luma), per lane: a pixel whose sample lies outside the
// float luma's range, whose luma is near a code's edge or one of whose sums came out whole takes the double
// arithmetic alone, the other lanes keep their float codes (each lane's codes are exact on their own by the
// same bounds). The sums gather in 16-bit lanes for 32 steps (at most 32 x 1023), then in 32-bit lanes for a
// block, whose counts stay within 16 bits.
template <std::uint32_t stride>
__attribute__((target("avx512f,avx512bw"))) std::uint32_t sumRowF32Sixteen(
    const float* p, std::uint32_t count, const LumaWeights& w, CodeSums& out)
{
    const __m512 rounding = _mm512_set1_ps(0.5f);
    const __m512 wr = _mm512_set1_ps(float(w.r * kTopCode));
    const __m512 wg = _mm512_set1_ps(float(w.g * kTopCode));
    const __m512 wb = _mm512_set1_ps(float(w.b * kTopCode));
    const __m512 range = _mm512_set1_ps(kFloatLumaRange);
    const double guard = floatLumaGuard(w);
    const __m512 low = _mm512_set1_ps(float(guard));
    const __m512 high = _mm512_set1_ps(float(1.0 - guard));
    const __m512i zeroCode = _mm512_setzero_si512();
    const __m512i topCode32 = _mm512_set1_epi32(kTopCode);
    const __m512i topCode = _mm512_set1_epi16(kTopCode);
    const __m512i unit = _mm512_set1_epi16(1);
    constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    constexpr std::uint32_t kStepsPerSum = 32;
    constexpr std::uint32_t kStepsPerBlock = 4096;
    const std::uint32_t whole = count / 16 * 16;
    for (std::uint32_t from = 0; from < whole; from += 16 * kStepsPerBlock) {
        const std::uint32_t blockEnd = std::min(whole, from + 16 * kStepsPerBlock);
        // [0]: the R G vector, [1]: the B Y vector.
        __m512i min[2] = {_mm512_set1_epi16(-1), _mm512_set1_epi16(-1)};
        __m512i max[2] = {zeroCode, zeroCode};
        __m512i top[2] = {zeroCode, zeroCode};
        __m512i bottom[2] = {zeroCode, zeroCode};
        __m512i sumLow[2] = {zeroCode, zeroCode};
        __m512i sumHigh[2] = {zeroCode, zeroCode};
        for (std::uint32_t chunk = from; chunk < blockEnd; chunk += 16 * kStepsPerSum) {
            const std::uint32_t chunkEnd = std::min(blockEnd, chunk + 16 * kStepsPerSum);
            __m512i sum[2] = {zeroCode, zeroCode};
            for (std::uint32_t i = chunk; i < chunkEnd; i += 16, p += 16 * stride) {
                __m512 r, g, b;
                if constexpr (stride == 3) {
                    const __m512 x0 = _mm512_loadu_ps(p);
                    const __m512 x1 = _mm512_loadu_ps(p + 16);
                    const __m512 x2 = _mm512_loadu_ps(p + 32);
                    r = channelOf(x0, x1, x2, 0);
                    g = channelOf(x0, x1, x2, 1);
                    b = channelOf(x0, x1, x2, 2);
                } else {
                    r = _mm512_loadu_ps(p);
                    g = r;
                    b = r;
                }
                __mmask16 exact = 0;
                __m512i rc = sixteenCodes(r, exact);
                __m512i gc = stride == 3 ? sixteenCodes(g, exact) : rc;
                __m512i bc = stride == 3 ? sixteenCodes(b, exact) : rc;
                const __m512 luma = _mm512_add_ps(
                    _mm512_add_ps(_mm512_mul_ps(wr, r), _mm512_mul_ps(wg, g)), _mm512_add_ps(_mm512_mul_ps(wb, b), rounding));
                const __m512 floored = _mm512_roundscale_ps(luma, kFloor);
                const __m512 fraction = _mm512_sub_ps(luma, floored);
                exact |= _mm512_cmp_ps_mask(fraction, low, _CMP_LT_OQ) | _mm512_cmp_ps_mask(fraction, high, _CMP_GT_OQ);
                // Outside the range: the double arithmetic. A not-a-number sample may pass (the maximum takes the
                // other operand); its luma is not-a-number, whose code is 0 in both.
                const __m512 widest
                    = _mm512_max_ps(_mm512_max_ps(_mm512_abs_ps(r), _mm512_abs_ps(g)), _mm512_abs_ps(b));
                exact |= static_cast<__mmask16>(~_mm512_cmp_ps_mask(widest, range, _CMP_LE_OQ));
                __m512i yc = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(floored), zeroCode), topCode32);
                if (exact != 0) {
                    alignas(64) std::int32_t lanes[4][16];
                    _mm512_store_si512(lanes[0], rc);
                    _mm512_store_si512(lanes[1], gc);
                    _mm512_store_si512(lanes[2], bc);
                    _mm512_store_si512(lanes[3], yc);
                    for (unsigned left = exact; left != 0; left &= left - 1) {
                        const int lane = __builtin_ctz(left);
                        doublePixelCodes(
                            p + std::size_t(lane) * stride, stride == 3 ? 1 : 0, stride == 3 ? 2 : 0, w, lanes, lane);
                    }
                    rc = _mm512_load_si512(lanes[0]);
                    gc = _mm512_load_si512(lanes[1]);
                    bc = _mm512_load_si512(lanes[2]);
                    yc = _mm512_load_si512(lanes[3]);
                }
                const __m512i v[2] = {_mm512_packus_epi32(rc, gc), _mm512_packus_epi32(bc, yc)};
                for (int k = 0; k < 2; ++k) {
                    min[k] = _mm512_min_epu16(min[k], v[k]);
                    max[k] = _mm512_max_epu16(max[k], v[k]);
                    sum[k] = _mm512_add_epi16(sum[k], v[k]);
                    top[k] = _mm512_mask_add_epi16(top[k], _mm512_cmpeq_epi16_mask(v[k], topCode), top[k], unit);
                    bottom[k] = _mm512_mask_add_epi16(bottom[k], _mm512_cmpeq_epi16_mask(v[k], zeroCode), bottom[k], unit);
                }
            }
            for (int k = 0; k < 2; ++k) {
                sumLow[k] = _mm512_add_epi32(sumLow[k], _mm512_unpacklo_epi16(sum[k], zeroCode));
                sumHigh[k] = _mm512_add_epi32(sumHigh[k], _mm512_unpackhi_epi16(sum[k], zeroCode));
            }
        }
        for (int k = 0; k < 2; ++k) {
            PairLanes<32> lanes;
            _mm512_store_si512(lanes.min, min[k]);
            _mm512_store_si512(lanes.max, max[k]);
            _mm512_store_si512(lanes.top, top[k]);
            _mm512_store_si512(lanes.bottom, bottom[k]);
            _mm512_store_si512(lanes.low, sumLow[k]);
            _mm512_store_si512(lanes.high, sumHigh[k]);
            addPairLanes(2 * std::size_t(k), lanes, out);
        }
    }
    return whole;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

__attribute__((target("avx512f,avx512bw"))) std::uint32_t sumRowF32Avx512(const float* p, std::uint32_t count,
    std::uint32_t stride, std::uint32_t gOffset, std::uint32_t bOffset, const LumaWeights& w, CodeSums& sums)
{
    if (floatLumaGuard(w) <= 0.0)
        return 0;
    if (stride == 3 && gOffset == 1 && bOffset == 2)
        return sumRowF32Sixteen<3>(p, count, w, sums);
    if (stride == 1 && gOffset == 0 && bOffset == 0)
        return sumRowF32Sixteen<1>(p, count, w, sums);
    return 0;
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

bool avx512Present()
{
    return false;
}

std::uint32_t sumRowF32Avx512(
    const float*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const LumaWeights&, CodeSums&)
{
    return 0;
}

#endif

} // namespace DalvAnalysis

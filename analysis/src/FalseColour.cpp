#include "DalvAnalysis/FalseColour.h"

#include "PixelRows.h"
#include "VectorCounting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace DalvAnalysis {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole-stop bands are cut at half stops, so a patch exposed at a whole stop sits inside its band.
constexpr FalseColourBand kStopBands[] = {
    {"clipped", {255, 0, 0}, 0, 0},
    {"+5 stops and over", {255, 128, 0}, 4.5, kInf},
    {"+2 to +5", {255, 230, 0}, 1.5, 4.5},
    {"+1 (skin highlights)", {255, 140, 200}, 0.5, 1.5},
    {"middle grey \u00B11/3 stop", {0, 200, 80}, -1.0 / 3.0, 1.0 / 3.0 + 1e-12},
    {"-2 to -5", {0, 110, 255}, -4.5, -1.5},
    {"-5 and under", {100, 0, 170}, -kInf, -4.5},
    {"crushed", {40, 0, 70}, 0, 0},
};

// IRE-style bands of display code, in percent of the top code.
constexpr FalseColourBand kIreBands[] = {
    {"clipped (100 IRE)", {255, 0, 0}, 0, 0},
    {"93 to 99 IRE (highlights)", {255, 230, 0}, 93, 99.5},
    {"52 to 58 IRE (skin)", {255, 140, 200}, 52, 58},
    {"41 to 48 IRE (middle grey)", {0, 200, 80}, 41, 48},
    {"2 to 10 IRE (shadows)", {0, 110, 255}, 2, 10},
    {"crushed (under 2 IRE)", {40, 0, 70}, 0, 0},
};

constexpr double kCrushedIre = 2.0;

double luma(const LumaWeights& w, double r, double g, double b)
{
    return w.r * r + w.g * g + w.b * b;
}

// Sorts pixels of the log signal into the stop bands as readLog and bandOf do, without their exp2 and log2 a
// channel: the codes are decoded by linear interpolation in a table of the curve's exponential, and the luma is
// compared against the band edges in linear light, worked out once. A pixel whose luma lies within the
// interpolation's error of an edge, or with a code beyond the table, is decoded with the formula, so every pixel
// gets the band the formula gives it.
class StopClassifier {
public:
    StopClassifier(const LogCurve& curve, const LumaWeights& weights)
        : mCurve(curve), mWeights(weights)
    {
        mLow = curve.a * std::log2(curve.b) + curve.c;
        // Any other curve (or odd weights) is decoded with the formula.
        mUsable = curve.a > 0 && curve.b > 0 && std::isfinite(mLow) && mLow < kTableTop && std::isfinite(weights.r)
            && std::isfinite(weights.g) && std::isfinite(weights.b);
        if (!mUsable)
            return;
        mStep = (kTableTop - mLow) / double(kNodes);
        mInvStep = 1.0 / mStep;
        mSlope = curve.b * kLn2 / curve.a;
        mTable.resize(kNodes + 1);
        for (std::size_t i = 0; i <= kNodes; ++i)
            mTable[i] = std::exp2((mLow + double(i) * mStep - curve.c) / curve.a);
        // The finite band edges in stops, and for each stretch between two of them the band bandOf gives it.
        std::vector<double> edges;
        const std::span<const FalseColourBand> bands = falseColourBands(FalseColourScale::LogStops);
        for (std::size_t i = 1; i + 1 < bands.size(); ++i)
            for (double edge : {bands[i].low, bands[i].high})
                if (std::isfinite(edge))
                    edges.push_back(edge);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        if (edges.empty()) {
            mUsable = false;
            return;
        }
        for (std::size_t i = 0; i <= edges.size(); ++i) {
            const double from = i == 0 ? edges.front() - 1.0 : edges[i - 1];
            const double to = i == edges.size() ? edges.back() + 1.0 : edges[i];
            mStretchBand.push_back(bandOf(FalseColourScale::LogStops, i == 0 ? from : (from + to) / 2, false, false));
        }
        for (double edge : edges)
            mThresholds.push_back(kMiddleGrey * std::exp2(edge));
        mCrushedBand = bands.size() - 1;
        mLowF = float(mLow);
        mCF = float(curve.c);
        mInvAF = float(1.0 / curve.a);
        mBF = float(curve.b);
        mSlopeF = float(mSlope);
        // The least float at or over the clip code: a float code compares as its double does.
        mClipCodeF = float(kClipCode);
        if (double(mClipCodeF) < kClipCode)
            mClipCodeF = std::nextafter(mClipCodeF, 2.0f);
        mWeightsF[0] = float(weights.r);
        mWeightsF[1] = float(weights.g);
        mWeightsF[2] = float(weights.b);
        for (double threshold : mThresholds)
            mThresholdsF.push_back(float(threshold));
        for (std::size_t i = 0; i < mStretchBand.size() && i < 8; ++i)
            mStretchBand8[i] = mStretchBand[i] ? std::int32_t(*mStretchBand[i]) : -1;
        // Each stretch's edges either side (infinite past the first and the last).
        for (std::size_t i = 0; i < 8; ++i) {
            mEdgeBelow8[i] = i >= 1 && i - 1 < mThresholdsF.size() ? mThresholdsF[i - 1] : -std::numeric_limits<float>::infinity();
            mEdgeAbove8[i] = i < mThresholdsF.size() ? mThresholdsF[i] : std::numeric_limits<float>::infinity();
        }
    }

    std::optional<std::size_t> band(double r, double g, double b, bool clipped) const
    {
        if (clipped || r >= kClipCode || g >= kClipCode || b >= kClipCode)
            return 0;
        double size = 0;
        double lr = 0;
        double lg = 0;
        double lb = 0;
        if (!mUsable || !linear(r, mWeights.r, lr, size) || !linear(g, mWeights.g, lg, size)
            || !linear(b, mWeights.b, lb, size))
            return exact(r, g, b);
        const double y = mWeights.r * lr + mWeights.g * lg + mWeights.b * lb;
        // The interpolation's error is under 1e-6 of each channel's exponential; ten times that is kept clear.
        const double margin = kMargin * size;
        if (std::fabs(y) <= margin)
            return exact(r, g, b);
        if (y < 0)
            return mCrushedBand;
        std::size_t stretch = 0;
        while (stretch < mThresholds.size() && y >= mThresholds[stretch])
            ++stretch;
        // Only the edges either side need the check: an edge further off within the margin puts these within it.
        if ((stretch > 0 && y - mThresholds[stretch - 1] <= margin)
            || (stretch < mThresholds.size() && mThresholds[stretch] - y <= margin))
            return exact(r, g, b);
        return mStretchBand[stretch];
    }

#if defined(__x86_64__)
    bool eightUsable() const { return mUsable && mThresholds.size() + 1 <= 8; }

    // Eight pixels' colours (RGBA, the band's colour or the grey of the luma code, as falseColourPictureAtStep
    // writes them) in float arithmetic eight lanes at a time: the exponential by a polynomial, the luma kept a
    // hundred times its error bound clear of every edge. clippedBits: lanes marked clipped by the raw samples.
    // Returns the lanes it could not settle (a code beyond the table's range, a luma near an edge or 0, not a
    // number), whose colours the caller writes. Only where eightUsable() and avx2Present().
    __attribute__((target("avx2"))) unsigned colours8(const float r[8], const float g[8], const float b[8],
        unsigned clippedBits, const std::uint32_t colours[8], std::uint8_t* out) const
    {
        return colours8(_mm256_loadu_ps(r), _mm256_loadu_ps(g), _mm256_loadu_ps(b), clippedBits, colours, out);
    }

    // Each lane k set in unsettled, with its pixel's channels, to settle(k, r, g, b).
    template <typename Settle>
    __attribute__((target("avx2"))) static void settleLanes(__m256 r, __m256 g, __m256 b, unsigned unsettled,
        Settle&& settle)
    {
        if (unsettled == 0)
            return;
        alignas(32) float rs[8];
        alignas(32) float gs[8];
        alignas(32) float bs[8];
        _mm256_store_ps(rs, r);
        _mm256_store_ps(gs, g);
        _mm256_store_ps(bs, b);
        while (unsettled != 0) {
            const auto k = std::uint32_t(__builtin_ctz(unsettled));
            unsettled &= unsettled - 1;
            settle(k, rs[k], gs[k], bs[k]);
        }
    }

    // The picture pixels [0, groups * 8) of a row, eight at a time, pixel i from column i * step + half of source
    // (every one of them short of the row's last column: four floats are read), its clip mark from marks (one
    // byte a picture pixel) where given. The lanes left unsettled go to put(index, index, column, r, g, b).
    template <typename Put>
    __attribute__((target("avx2"))) void row8(const float* source, std::uint32_t groups, std::uint32_t step,
        std::uint32_t half, const std::uint8_t* marks, const std::uint32_t colours[8], std::uint8_t* line,
        Put&& put) const
    {
        const std::size_t apart = std::size_t(step) * 3;
        for (std::uint32_t group = 0; group < groups; ++group) {
            const std::uint32_t i = group * 8;
            const float* q = source + (std::size_t(i) * step + half) * 3;
            // Each pixel's four floats (its three and the next pixel's first), pixels k and k + 4 in one register,
            // then turned into a register a channel: lanes 0-3 pixels 0-3, lanes 4-7 pixels 4-7.
            const __m256 p0 = _mm256_loadu2_m128(q + 4 * apart, q);
            const __m256 p1 = _mm256_loadu2_m128(q + 5 * apart, q + apart);
            const __m256 p2 = _mm256_loadu2_m128(q + 6 * apart, q + 2 * apart);
            const __m256 p3 = _mm256_loadu2_m128(q + 7 * apart, q + 3 * apart);
            const __m256 rg01 = _mm256_unpacklo_ps(p0, p1);
            const __m256 rg23 = _mm256_unpacklo_ps(p2, p3);
            const __m256 b01 = _mm256_unpackhi_ps(p0, p1);
            const __m256 b23 = _mm256_unpackhi_ps(p2, p3);
            const __m256 r = _mm256_shuffle_ps(rg01, rg23, 0x44);
            const __m256 g = _mm256_shuffle_ps(rg01, rg23, 0xEE);
            const __m256 b = _mm256_shuffle_ps(b01, b23, 0x44);
            unsigned clipBits = 0;
            if (marks != nullptr) {
                std::int64_t bytes = 0;
                std::memcpy(&bytes, marks + i, 8);
                const __m128i unmarked = _mm_cmpeq_epi8(_mm_cvtsi64_si128(bytes), _mm_setzero_si128());
                clipBits = ~unsigned(_mm_movemask_epi8(unmarked)) & 0xFFu;
            }
            const unsigned unsettled = colours8(r, g, b, clipBits, colours, line + std::size_t(i) * 4);
            settleLanes(r, g, b, unsettled, [&](std::uint32_t k, float red, float green, float blue) {
                put(i + k, i + k, (i + k) * step + half, red, green, blue);
            });
        }
    }

    // The picture pixels [0, groups * 8) of a line, pixel i from column columns[i] of source (every one of them
    // short of the row's last column) and its clip mark from marks[marksAt[i]] where given: the blocks under the
    // shown columns, no other. The lanes left unsettled go to put(index, blocks[index], column, r, g, b).
    template <typename Put>
    __attribute__((target("avx2"))) void shown8(const float* source, std::uint32_t groups,
        const std::uint32_t* columns, const std::uint32_t* blocks, const std::uint8_t* marks,
        const std::uint32_t* marksAt, const std::uint32_t colours[8], std::uint8_t* line, Put&& put) const
    {
        for (std::uint32_t group = 0; group < groups; ++group) {
            const std::uint32_t i = group * 8;
            __m256 r;
            __m256 g;
            __m256 b;
            gather8(source, columns + i, r, g, b);
            unsigned clipBits = 0;
            if (marks != nullptr)
                for (std::uint32_t k = 0; k < 8; ++k)
                    clipBits |= unsigned(marks[marksAt[i + k]] != 0) << k;
            const unsigned unsettled = colours8(r, g, b, clipBits, colours, line + std::size_t(i) * 4);
            settleLanes(r, g, b, unsettled, [&](std::uint32_t k, float red, float green, float blue) {
                put(i + k, blocks[i + k], columns[i + k], red, green, blue);
            });
        }
    }

    // Eight pixels of a row at the given columns, each short of the row's last column (four floats are read),
    // as row8 turns them into a register a channel.
    __attribute__((target("avx2"))) static void gather8(
        const float* source, const std::uint32_t columns[8], __m256& r, __m256& g, __m256& b)
    {
        const auto at = [&](int k) { return source + std::size_t(columns[k]) * 3; };
        const __m256 p0 = _mm256_loadu2_m128(at(4), at(0));
        const __m256 p1 = _mm256_loadu2_m128(at(5), at(1));
        const __m256 p2 = _mm256_loadu2_m128(at(6), at(2));
        const __m256 p3 = _mm256_loadu2_m128(at(7), at(3));
        const __m256 rg01 = _mm256_unpacklo_ps(p0, p1);
        const __m256 rg23 = _mm256_unpacklo_ps(p2, p3);
        const __m256 b01 = _mm256_unpackhi_ps(p0, p1);
        const __m256 b23 = _mm256_unpackhi_ps(p2, p3);
        r = _mm256_shuffle_ps(rg01, rg23, 0x44);
        g = _mm256_shuffle_ps(rg01, rg23, 0xEE);
        b = _mm256_shuffle_ps(b01, b23, 0x44);
    }

    __attribute__((target("avx2"))) unsigned colours8(__m256 r, __m256 g, __m256 b, unsigned clippedBits,
        const std::uint32_t colours[8], std::uint8_t* out) const
    {
        const __m256 codes[3] = {r, g, b};
        const __m256 clip = _mm256_set1_ps(mClipCodeF);
        const __m256 anyClipped = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(codes[0], clip, _CMP_GE_OQ),
                                                   _mm256_cmp_ps(codes[1], clip, _CMP_GE_OQ)),
            _mm256_cmp_ps(codes[2], clip, _CMP_GE_OQ));
        const __m256 low = _mm256_set1_ps(mLowF);
        const __m256 bottom = _mm256_set1_ps(-1.0f);
        const __m256 top = _mm256_set1_ps(float(kTableTop));
        const __m256 c = _mm256_set1_ps(mCF);
        const __m256 invA = _mm256_set1_ps(mInvAF);
        const __m256 curveB = _mm256_set1_ps(mBF);
        const __m256 slope = _mm256_set1_ps(mSlopeF);
        const __m256 signBit = _mm256_set1_ps(-0.0f);
        __m256 ok = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        __m256 y = _mm256_setzero_ps();
        __m256 size = _mm256_setzero_ps();
        for (int k = 0; k < 3; ++k) {
            const __m256 code = codes[k];
            ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(code, bottom, _CMP_GE_OQ), _mm256_cmp_ps(code, top, _CMP_LT_OQ)));
            // 2^t = 2^n 2^f, n the nearest integer, |f| <= 1/2; lanes out of range are given to the caller.
            const __m256 t = _mm256_and_ps(ok, _mm256_mul_ps(_mm256_sub_ps(code, c), invA));
            const __m256 n = _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256 f = _mm256_sub_ps(t, n);
            // The terms in pairs (a shorter chain than Horner's).
            const __m256 f2 = _mm256_mul_ps(f, f);
            const __m256 f4 = _mm256_mul_ps(f2, f2);
            const __m256 p01 = _mm256_add_ps(_mm256_set1_ps(kExp2[0]), _mm256_mul_ps(_mm256_set1_ps(kExp2[1]), f));
            const __m256 p23 = _mm256_add_ps(_mm256_set1_ps(kExp2[2]), _mm256_mul_ps(_mm256_set1_ps(kExp2[3]), f));
            const __m256 p45 = _mm256_add_ps(_mm256_set1_ps(kExp2[4]), _mm256_mul_ps(_mm256_set1_ps(kExp2[5]), f));
            const __m256 p = _mm256_add_ps(_mm256_add_ps(p01, _mm256_mul_ps(f2, p23)), _mm256_mul_ps(f4, p45));
            const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
            const __m256 e = _mm256_mul_ps(p, _mm256_castsi256_ps(scale));
            // Below the curve's zero its tangent.
            const __m256 below = _mm256_cmp_ps(code, low, _CMP_LT_OQ);
            const __m256 tangent = _mm256_mul_ps(_mm256_sub_ps(code, low), slope);
            const __m256 linear = _mm256_blendv_ps(_mm256_sub_ps(e, curveB), tangent, below);
            const __m256 magnitude = _mm256_blendv_ps(_mm256_add_ps(e, curveB),
                _mm256_add_ps(_mm256_andnot_ps(signBit, tangent), curveB), below);
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(mWeightsF[k]), linear));
            size = _mm256_add_ps(size, _mm256_mul_ps(_mm256_set1_ps(std::fabs(mWeightsF[k])), magnitude));
        }
        const __m256 margin = _mm256_mul_ps(_mm256_set1_ps(kMargin8), size);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_andnot_ps(signBit, y), margin, _CMP_GT_OQ));
        __m256i stretch = _mm256_setzero_si256();
        for (const float threshold : mThresholdsF)
            stretch = _mm256_sub_epi32(stretch, _mm256_castps_si256(_mm256_cmp_ps(y, _mm256_set1_ps(threshold), _CMP_GE_OQ)));
        // Only the edges either side of the stretch need the check (the edges rise), as in band().
        const __m256 below = _mm256_permutevar8x32_ps(_mm256_loadu_ps(mEdgeBelow8), stretch);
        const __m256 above = _mm256_permutevar8x32_ps(_mm256_loadu_ps(mEdgeAbove8), stretch);
        const __m256 near = _mm256_or_ps(_mm256_cmp_ps(_mm256_sub_ps(y, below), margin, _CMP_LE_OQ),
            _mm256_cmp_ps(_mm256_sub_ps(above, y), margin, _CMP_LE_OQ));
        ok = _mm256_andnot_ps(near, ok);
        // The band of each lane: crushed under 0, else its stretch's (-1 between bands), clipped over all.
        __m256i band = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mStretchBand8)), stretch);
        band = _mm256_blendv_epi8(band, _mm256_set1_epi32(std::int32_t(mCrushedBand)),
            _mm256_castps_si256(_mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_LT_OQ)));
        const __m256i clippedLanes = _mm256_or_si256(_mm256_castps_si256(anyClipped),
            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_set1_epi32(std::int32_t(clippedBits)),
                                   _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                _mm256_setzero_si256()));
        band = _mm256_blendv_epi8(band, _mm256_setzero_si256(), clippedLanes);
        const __m256i settled = _mm256_or_si256(_mm256_castps_si256(ok), clippedLanes);
        const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours));
        __m256i colour = _mm256_permutevar8x32_epi32(table, band);
        const __m256i between = _mm256_and_si256(settled, _mm256_cmpgt_epi32(_mm256_setzero_si256(), band));
        if (!_mm256_testz_si256(between, between)) {
            // Grey: round(clamp(luma of the codes, 0, 1) * 255) in double, as one pixel at a time; halves away from 0.
            __m128i halves[2];
            for (int h = 0; h < 2; ++h) {
                const __m256d rd = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(r) : _mm256_extractf128_ps(r, 1));
                const __m256d gd = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(g) : _mm256_extractf128_ps(g, 1));
                const __m256d bd = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(b) : _mm256_extractf128_ps(b, 1));
                __m256d grey = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(mWeights.r), rd),
                                                 _mm256_mul_pd(_mm256_set1_pd(mWeights.g), gd)),
                    _mm256_mul_pd(_mm256_set1_pd(mWeights.b), bd));
                grey = _mm256_mul_pd(_mm256_min_pd(_mm256_max_pd(grey, _mm256_setzero_pd()), _mm256_set1_pd(1.0)),
                    _mm256_set1_pd(255.0));
                const __m256d whole = _mm256_floor_pd(grey);
                const __m256d up = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(grey, whole), _mm256_set1_pd(0.5), _CMP_GE_OQ),
                    _mm256_set1_pd(1.0));
                halves[h] = _mm256_cvtpd_epi32(_mm256_add_pd(whole, up));
            }
            const __m256i v = _mm256_set_m128i(halves[1], halves[0]);
            const __m256i grey = _mm256_or_si256(_mm256_mullo_epi32(v, _mm256_set1_epi32(0x010101)),
                _mm256_set1_epi32(std::int32_t(0xFF000000u)));
            colour = _mm256_blendv_epi8(colour, grey, between);
        }
        const unsigned unsettled = ~unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(settled))) & 0xFFu;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), colour);
        return unsettled;
    }
#endif

private:
    static constexpr double kLn2 = 0.69314718055994530942;
    static constexpr double kTableTop = 1.25;
    static constexpr std::size_t kNodes = 8192;
    static constexpr double kMargin = 1e-5;
    // The eight-lane sorting's exponential (Taylor terms of 2^f to the fifth, |f| <= 1/2: under 3e-6 off) and
    // float arithmetic err by under 1e-5 of the summed magnitudes; ten times that is kept clear.
    static constexpr float kExp2[6] = {1.0f, 0.693147181f, 0.240226507f, 0.0555041087f, 0.00961812911f,
        0.00133335581f};
    static constexpr float kMargin8 = 1e-4f;

    // The channel decoded approximately; size grows by the weighted magnitude its error scales with. False for a
    // code beyond the table (and not a number).
    bool linear(double code, double weight, double& out, double& size) const
    {
        if (code >= mLow && code < kTableTop) {
            const double t = (code - mLow) * mInvStep;
            const auto i = static_cast<std::size_t>(std::min(static_cast<std::int32_t>(t), std::int32_t(kNodes - 1)));
            const double f = t - double(i);
            const double e = mTable[i] + f * (mTable[i + 1] - mTable[i]);
            out = e - mCurve.b;
            size += std::fabs(weight) * (e + mCurve.b);
            return true;
        }
        if (code < mLow) {
            out = (code - mLow) * mSlope;
            size += std::fabs(weight) * (std::fabs(out) + mCurve.b);
            return true;
        }
        return false;
    }

    std::optional<std::size_t> exact(double r, double g, double b) const
    {
        const LogReading reading = readLog(mCurve, mWeights, r, g, b);
        return bandOf(FalseColourScale::LogStops, reading.stops, reading.clipped, reading.crushed);
    }

    LogCurve mCurve;
    LumaWeights mWeights;
    bool mUsable = false;
    double mLow = 0;
    double mStep = 0;
    double mInvStep = 0;
    double mSlope = 0;
    std::vector<double> mTable;
    std::vector<double> mThresholds;
    std::vector<std::optional<std::size_t>> mStretchBand;
    std::size_t mCrushedBand = 0;
    // The same in float for the eight lanes.
    float mLowF = 0;
    float mCF = 0;
    float mInvAF = 0;
    float mBF = 0;
    float mSlopeF = 0;
    float mClipCodeF = 0;
    float mWeightsF[3] = {};
    std::vector<float> mThresholdsF;
    std::int32_t mStretchBand8[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    float mEdgeBelow8[8] = {};
    float mEdgeAbove8[8] = {};
};

} // namespace

std::span<const FalseColourBand> falseColourBands(FalseColourScale scale)
{
    if (scale == FalseColourScale::DisplayIre)
        return kIreBands;
    return kStopBands;
}

LogReading readLog(const LogCurve& curve, const LumaWeights& weights, double r, double g, double b)
{
    LogReading reading;
    reading.code = {r, g, b};
    for (std::size_t c = 0; c < 3; ++c) {
        reading.linear[c] = curve.decode(reading.code[c]);
        reading.clipped = reading.clipped || reading.code[c] >= kClipCode;
    }
    const double y = luma(weights, reading.linear[0], reading.linear[1], reading.linear[2]);
    reading.crushed = !(y > 0.0);
    reading.stops = reading.crushed ? -kInf : std::log2(y / kMiddleGrey);
    return reading;
}

std::optional<std::size_t> bandOf(FalseColourScale scale, double measure, bool clipped, bool crushed)
{
    const std::span<const FalseColourBand> bands = falseColourBands(scale);
    if (clipped)
        return 0;
    if (crushed)
        return bands.size() - 1;
    for (std::size_t i = 1; i + 1 < bands.size(); ++i) {
        if (measure >= bands[i].low && measure < bands[i].high)
            return i;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> falseColourPicture(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask)
{
    std::vector<std::uint8_t> out;
    falseColourPictureAtStep(image, scale, curve, weights, clipMask, 1, out);
    return out;
}

bool falseColourPictureAtStep(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask, std::uint32_t step,
    std::vector<std::uint8_t>& out, std::uint32_t maskStep, Counting counting)
{
    return falseColourPictureShown(image, scale, curve, weights, clipMask, step, {}, out, maskStep, counting);
}

bool falseColourPictureShown(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask, std::uint32_t step, ShownSize shown,
    std::vector<std::uint8_t>& out, std::uint32_t maskStep, Counting counting)
{
    // A picture of the size before is written over where it is (every byte is written): no clearing pass.
    const auto fail = [&out] {
        out.clear();
        return false;
    };
    if (step == 0 || !checkImage(image).empty())
        return fail();
    const bool masked = !clipMask.empty();
    const bool maskAtStep = masked && maskStep != 1;
    if (masked && maskStep != 1 && maskStep != step)
        return fail();
    const std::span<const FalseColourBand> bands = falseColourBands(scale);
    std::optional<StopClassifier> stops;
    if (scale == FalseColourScale::LogStops)
        stops.emplace(curve, weights);
    const std::uint32_t width = (image.width - 1) / step + 1;
    const std::uint32_t height = (image.height - 1) / step + 1;
    if (masked && clipMask.size() != (maskAtStep ? std::size_t(width) * height : std::size_t(image.width) * image.height))
        return fail();
    const std::uint32_t half = step / 2;
    const std::uint32_t outWidth = shown.width == 0 ? width : std::min(shown.width, width);
    const std::uint32_t outHeight = shown.height == 0 ? height : std::min(shown.height, height);
    // The step's block under the centre of a shown pixel: at or after the pixel's own index.
    const auto under = [](std::uint32_t index, std::uint32_t blocks, std::uint32_t pixels) {
        return pixels == blocks ? index : std::uint32_t((std::uint64_t(index) * 2 + 1) * blocks / (std::uint64_t(pixels) * 2));
    };
    out.resize(std::size_t(outWidth) * outHeight * 4);
#if defined(__x86_64__)
    const bool eightAtATime = counting != Counting::Scalar && stops && image.layout == PixelLayout::RgbF32
        && bands.size() == 8 && stops->eightUsable() && avx2Present();
    // The bands' colours as RGBA words, for eight lanes at a time.
    std::uint32_t colours[8] = {};
    for (std::size_t i = 0; i < bands.size() && i < 8; ++i)
        colours[i] = std::uint32_t(bands[i].colour[0]) | std::uint32_t(bands[i].colour[1]) << 8
            | std::uint32_t(bands[i].colour[2]) << 16 | 0xFF000000u;
#endif
    // Fewer columns shown than blocks: only the block under each shown column is made, in its shown place. The
    // lists are the thread's, grown once (no allocation a picture at the same size).
    const bool narrower = outWidth < width;
    thread_local std::vector<std::uint32_t> shownBlocks;
    thread_local std::vector<std::uint32_t> shownColumns;
    // The groups of eight shown columns that lie before the image's last column.
    std::uint32_t shownInside = 0;
    if (narrower) {
        shownBlocks.resize(outWidth);
        shownColumns.resize(outWidth);
        for (std::uint32_t i = 0; i < outWidth; ++i) {
            shownBlocks[i] = under(i, width, outWidth);
            shownColumns[i] = std::uint32_t(std::min(std::uint64_t(shownBlocks[i]) * step + half, std::uint64_t(image.width) - 1));
        }
        while (shownInside < outWidth / 8 && shownColumns[shownInside * 8 + 7] + 1 < image.width)
            ++shownInside;
    }
    const auto pixelAt = [&image](std::uint32_t row, std::uint32_t column, float& r, float& g, float& b) {
        if (image.layout == PixelLayout::RgbaU16) {
            constexpr float scale = 1.0f / 65535.0f;
            const std::uint16_t* q = u16Row(image, row) + std::size_t(column) * 4;
            r = q[0] * scale;
            g = q[1] * scale;
            b = q[2] * scale;
            return;
        }
        const auto [samples, gOff, bOff] = floatSamplesOf(image);
        const float* q = f32Row(image, row) + std::size_t(column) * samples;
        r = q[0];
        g = q[gOff];
        b = q[bOff];
    };
    for (std::uint32_t shownRow = 0; shownRow < outHeight; ++shownRow) {
        const std::uint32_t j = under(shownRow, height, outHeight);
        const auto row = static_cast<std::uint32_t>(std::min(std::uint64_t(j) * step + half, std::uint64_t(image.height) - 1));
        std::uint8_t* line = &out[std::size_t(shownRow) * outWidth * 4];
        // Picture pixel index of the line from the block of the row at image column column.
        const auto put = [&](std::uint32_t index, std::uint32_t block, std::uint32_t column, float r, float g, float b) {
            std::optional<std::size_t> band;
            const bool clipMarked = masked
                && (maskAtStep ? clipMask[std::size_t(j) * width + block] : clipMask[std::size_t(row) * image.width + column]) != 0;
            const double grey = luma(weights, r, g, b);
            if (scale == FalseColourScale::LogStops) {
                // Raw: a sample at the sensor's white, or the log encoding at its top; else the top code only.
                band = stops->band(r, g, b, clipMarked);
            } else {
                const bool clipped = clipMarked || r >= kClipCode || g >= kClipCode || b >= kClipCode;
                const double ire = grey * 100.0;
                band = bandOf(scale, ire, clipped, ire < kCrushedIre);
            }
            std::uint8_t* p = line + std::size_t(index) * 4;
            if (band) {
                p[0] = bands[*band].colour[0];
                p[1] = bands[*band].colour[1];
                p[2] = bands[*band].colour[2];
            } else {
                const auto v = static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 1.0) * 255.0));
                p[0] = p[1] = p[2] = v;
            }
            p[3] = 255;
        };
        if (narrower) {
            std::uint32_t i = 0;
#if defined(__x86_64__)
            if (eightAtATime) {
                const std::uint8_t* marks = !masked ? nullptr
                    : maskAtStep                    ? &clipMask[std::size_t(j) * width]
                                                    : &clipMask[std::size_t(row) * image.width];
                stops->shown8(f32Row(image, row), shownInside, shownColumns.data(), shownBlocks.data(), marks,
                    maskAtStep ? shownBlocks.data() : shownColumns.data(), colours, line, put);
                i = shownInside * 8;
            }
#endif
            for (; i < outWidth; ++i) {
                float r = 0;
                float g = 0;
                float b = 0;
                pixelAt(row, shownColumns[i], r, g, b);
                put(i, shownBlocks[i], shownColumns[i], r, g, b);
            }
            continue;
        }
#if defined(__x86_64__)
        if (eightAtATime) {
            // Eight picture pixels at a time, the lanes left unsettled and the rest as below.
            const float* source = f32Row(image, row);
            std::uint32_t i = 0;
            // Groups whose columns all lie before the last are read straight from the row.
            if (!masked || maskAtStep) {
                // Group g's last column, (8 g + 7) step + half, before the last column.
                const std::uint64_t last = std::uint64_t(image.width) - 1;
                const std::uint64_t reach = std::uint64_t(7) * step + half + 1;
                const std::uint32_t inside = reach <= last
                    ? std::uint32_t(std::min<std::uint64_t>((last - reach) / (std::uint64_t(8) * step) + 1, width / 8))
                    : 0;
                stops->row8(source, inside, step, half, masked ? &clipMask[std::size_t(j) * width] : nullptr, colours,
                    line, put);
                i = inside * 8;
            }
            for (; i + 8 <= width; i += 8) {
                alignas(32) float r[8];
                alignas(32) float g[8];
                alignas(32) float b[8];
                unsigned clipBits = 0;
                for (std::uint32_t k = 0; k < 8; ++k) {
                    const std::uint32_t column = std::min((i + k) * step + half, image.width - 1);
                    const float* q = source + std::size_t(column) * 3;
                    r[k] = q[0];
                    g[k] = q[1];
                    b[k] = q[2];
                    if (masked
                        && (maskAtStep ? clipMask[std::size_t(j) * width + i + k]
                                       : clipMask[std::size_t(row) * image.width + column]) != 0)
                        clipBits |= 1u << k;
                }
                unsigned unsettled = stops->colours8(r, g, b, clipBits, colours, line + std::size_t(i) * 4);
                while (unsettled != 0) {
                    const auto k = std::uint32_t(__builtin_ctz(unsettled));
                    unsettled &= unsettled - 1;
                    put(i + k, i + k, std::min((i + k) * step + half, image.width - 1), r[k], g[k], b[k]);
                }
            }
            for (; i < width; ++i) {
                const std::uint32_t column = std::min(i * step + half, image.width - 1);
                const float* q = source + std::size_t(column) * 3;
                put(i, i, column, q[0], q[1], q[2]);
            }
            continue;
        }
#endif
        // Every block's middle column; the last block's clamped to the image.
        const std::uint32_t first = std::min(half, image.width - 1);
        const std::uint32_t visited = (image.width - first - 1) / step + 1;
        visitSampled(image, Area{first, row, image.width - first, 1}, step, 1,
            [&](std::uint32_t i, float r, float g, float b) { put(i / step, i / step, first + i, r, g, b); });
        if (visited < width)
            visitSampled(image, Area{image.width - 1, row, 1, 1}, 1, 1,
                [&](std::uint32_t, float r, float g, float b) { put(width - 1, width - 1, image.width - 1, r, g, b); });
    }
    out.resize(std::size_t(outWidth) * outHeight * 4);
    return true;
}

std::optional<LogReading> readLogArea(
    const ImageView& image, const Area& area, const LogCurve& curve, const LumaWeights& weights)
{
    if (!checkImage(image).empty())
        return std::nullopt;
    const Area inside = clampArea(image, area);
    if (inside.empty())
        return std::nullopt;
    std::array<double, 3> sum{};
    std::uint64_t count = 0;
    visitSampled(image, inside, 1, 1, [&](std::uint32_t, float r, float g, float b) {
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        ++count;
    });
    if (count == 0)
        return std::nullopt;
    return readLog(curve, weights, sum[0] / double(count), sum[1] / double(count), sum[2] / double(count));
}

} // namespace DalvAnalysis

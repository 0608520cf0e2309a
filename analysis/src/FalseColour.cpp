#include "DalvAnalysis/FalseColour.h"

#include "PixelRows.h"
#include "VectorCounting.h"

#include <algorithm>
#include <cmath>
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

    bool vectorUsable() const { return mUsable && mThresholds.size() <= kMostThresholds; }

#if defined(__x86_64__)
    // Four pixels' bands as band gives them (-1: between bands), in the same double arithmetic four lanes at a
    // time; the lanes the table cannot settle (a code beyond it, a luma within the margin of an edge or of 0) are
    // given to band. Only where vectorUsable() and avx2Present().
    __attribute__((target("avx2"))) void band4(
        const double r[4], const double g[4], const double b[4], const bool clipped[4], int out[4]) const
    {
        const __m256d vr = _mm256_loadu_pd(r);
        const __m256d vg = _mm256_loadu_pd(g);
        const __m256d vb = _mm256_loadu_pd(b);
        const __m256d clip = _mm256_set1_pd(kClipCode);
        const __m256d anyClipped = _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(vr, clip, _CMP_GE_OQ),
                                                    _mm256_cmp_pd(vg, clip, _CMP_GE_OQ)),
            _mm256_cmp_pd(vb, clip, _CMP_GE_OQ));
        __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        __m256d size = _mm256_setzero_pd();
        __m256d y = _mm256_setzero_pd();
        const __m256d low = _mm256_set1_pd(mLow);
        const __m256d top = _mm256_set1_pd(kTableTop);
        const __m256d invStep = _mm256_set1_pd(mInvStep);
        const __m256d curveB = _mm256_set1_pd(mCurve.b);
        const __m128i last = _mm_set1_epi32(std::int32_t(kNodes - 1));
        const double weights[3] = {mWeights.r, mWeights.g, mWeights.b};
        const __m256d codes[3] = {vr, vg, vb};
        for (int c = 0; c < 3; ++c) {
            const __m256d code = codes[c];
            ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(code, low, _CMP_GE_OQ), _mm256_cmp_pd(code, top, _CMP_LT_OQ)));
            // Lanes beyond the table read node 0; they are given to band.
            const __m256d t = _mm256_and_pd(ok, _mm256_mul_pd(_mm256_sub_pd(code, low), invStep));
            const __m128i i = _mm_min_epi32(_mm256_cvttpd_epi32(t), last);
            const __m256d f = _mm256_sub_pd(t, _mm256_cvtepi32_pd(i));
            // Nodes read one by one: a gather is slower here on processors with its mitigation.
            alignas(16) std::int32_t nodes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(nodes), i);
            const double* table = mTable.data();
            const __m256d e0 = _mm256_set_pd(table[nodes[3]], table[nodes[2]], table[nodes[1]], table[nodes[0]]);
            const __m256d e1
                = _mm256_set_pd(table[nodes[3] + 1], table[nodes[2] + 1], table[nodes[1] + 1], table[nodes[0] + 1]);
            const __m256d e = _mm256_add_pd(e0, _mm256_mul_pd(f, _mm256_sub_pd(e1, e0)));
            const __m256d w = _mm256_set1_pd(weights[c]);
            const __m256d linear = _mm256_sub_pd(e, curveB);
            size = _mm256_add_pd(size, _mm256_mul_pd(_mm256_set1_pd(std::fabs(weights[c])), _mm256_add_pd(e, curveB)));
            y = c == 0 ? _mm256_mul_pd(w, linear) : _mm256_add_pd(y, _mm256_mul_pd(w, linear));
        }
        const __m256d margin = _mm256_mul_pd(_mm256_set1_pd(kMargin), size);
        const __m256d signBit = _mm256_set1_pd(-0.0);
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(_mm256_andnot_pd(signBit, y), margin, _CMP_GT_OQ));
        __m256i stretch = _mm256_setzero_si256();
        __m256d near = _mm256_setzero_pd();
        for (const double threshold : mThresholds) {
            const __m256d t = _mm256_set1_pd(threshold);
            stretch = _mm256_sub_epi64(stretch, _mm256_castpd_si256(_mm256_cmp_pd(y, t, _CMP_GE_OQ)));
            near = _mm256_or_pd(near, _mm256_cmp_pd(_mm256_andnot_pd(signBit, _mm256_sub_pd(y, t)), margin, _CMP_LE_OQ));
        }
        ok = _mm256_andnot_pd(near, ok);
        const int okLanes = _mm256_movemask_pd(ok);
        const int clippedLanes = _mm256_movemask_pd(anyClipped);
        const int negative = _mm256_movemask_pd(_mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_LT_OQ));
        alignas(32) std::int64_t stretches[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(stretches), stretch);
        for (int k = 0; k < 4; ++k) {
            if (clipped[k] || (clippedLanes >> k & 1) != 0) {
                out[k] = 0;
            } else if ((okLanes >> k & 1) == 0) {
                const std::optional<std::size_t> settled = band(r[k], g[k], b[k], false);
                out[k] = settled ? int(*settled) : -1;
            } else if ((negative >> k & 1) != 0) {
                out[k] = int(mCrushedBand);
            } else {
                const std::optional<std::size_t>& stretchBand = mStretchBand[std::size_t(stretches[k])];
                out[k] = stretchBand ? int(*stretchBand) : -1;
            }
        }
    }
#endif

private:
    static constexpr std::size_t kMostThresholds = 16;
    static constexpr double kLn2 = 0.69314718055994530942;
    static constexpr double kTableTop = 1.25;
    static constexpr std::size_t kNodes = 8192;
    static constexpr double kMargin = 1e-5;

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
    out.clear();
    if (step == 0 || !checkImage(image).empty())
        return false;
    const bool masked = !clipMask.empty();
    const bool maskAtStep = masked && maskStep != 1;
    if (masked && maskStep != 1 && maskStep != step)
        return false;
    const std::span<const FalseColourBand> bands = falseColourBands(scale);
    std::optional<StopClassifier> stops;
    if (scale == FalseColourScale::LogStops)
        stops.emplace(curve, weights);
    const std::uint32_t width = (image.width - 1) / step + 1;
    const std::uint32_t height = (image.height - 1) / step + 1;
    if (masked && clipMask.size() != (maskAtStep ? std::size_t(width) * height : std::size_t(image.width) * image.height))
        return false;
    const std::uint32_t half = step / 2;
    out.resize(std::size_t(width) * height * 4);
#if defined(__x86_64__)
    const bool fourAtATime = counting == Counting::Fastest && stops && image.layout == PixelLayout::RgbF32 && stops->vectorUsable() && avx2Present();
#endif
    for (std::uint32_t j = 0; j < height; ++j) {
        const auto row = static_cast<std::uint32_t>(std::min(std::uint64_t(j) * step + half, std::uint64_t(image.height) - 1));
        std::uint8_t* line = &out[std::size_t(j) * width * 4];
        const auto put = [&](std::uint32_t index, std::uint32_t column, float r, float g, float b) {
            std::optional<std::size_t> band;
            const bool clipMarked = masked
                && (maskAtStep ? clipMask[std::size_t(j) * width + index] : clipMask[std::size_t(row) * image.width + column]) != 0;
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
#if defined(__x86_64__)
        if (fourAtATime) {
            // Four picture pixels at a time, the rest as below.
            const float* source = f32Row(image, row);
            const std::span<const FalseColourBand> stopBands = bands;
            std::uint32_t i = 0;
            for (; i + 4 <= width; i += 4) {
                alignas(32) double r[4];
                alignas(32) double g[4];
                alignas(32) double b[4];
                bool clipMarked[4];
                int band[4];
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const std::uint32_t column = std::min((i + k) * step + half, image.width - 1);
                    const float* q = source + std::size_t(column) * 3;
                    r[k] = q[0];
                    g[k] = q[1];
                    b[k] = q[2];
                    clipMarked[k] = masked
                        && (maskAtStep ? clipMask[std::size_t(j) * width + i + k]
                                       : clipMask[std::size_t(row) * image.width + column]) != 0;
                }
                stops->band4(r, g, b, clipMarked, band);
                for (std::uint32_t k = 0; k < 4; ++k) {
                    std::uint8_t* p = line + std::size_t(i + k) * 4;
                    if (band[k] >= 0) {
                        p[0] = stopBands[std::size_t(band[k])].colour[0];
                        p[1] = stopBands[std::size_t(band[k])].colour[1];
                        p[2] = stopBands[std::size_t(band[k])].colour[2];
                    } else {
                        const double grey = luma(weights, float(r[k]), float(g[k]), float(b[k]));
                        const auto v = static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 1.0) * 255.0));
                        p[0] = p[1] = p[2] = v;
                    }
                    p[3] = 255;
                }
            }
            for (; i < width; ++i) {
                const std::uint32_t column = std::min(i * step + half, image.width - 1);
                const float* q = source + std::size_t(column) * 3;
                put(i, column, q[0], q[1], q[2]);
            }
            continue;
        }
#endif
        // Every block's middle column; the last block's clamped to the image.
        const std::uint32_t first = std::min(half, image.width - 1);
        const std::uint32_t visited = (image.width - first - 1) / step + 1;
        visitSampled(image, Area{first, row, image.width - first, 1}, step, 1,
            [&](std::uint32_t i, float r, float g, float b) { put(i / step, first + i, r, g, b); });
        if (visited < width)
            visitSampled(image, Area{image.width - 1, row, 1, 1}, 1, 1,
                [&](std::uint32_t, float r, float g, float b) { put(width - 1, image.width - 1, r, g, b); });
    }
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

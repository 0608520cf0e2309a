#include "transform/rawdecoder/TextureFilter.h"

#include <DalvCpus/InstructionSets.h>

#include "core/PixelLoopClones.h"
#include "core/RgbWeave.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ULVO_TEXTURE_AVX2 1
#endif

namespace UlvoImageSdk::Transform::detail {

namespace {

// Rec.709 luma weights, applied to the log signal.
constexpr float kR = 0.2126f, kG = 0.7152f, kB = 0.0722f;
// Three sigmas hold all but 0.3 % of a Gaussian.
constexpr float kSigmas = 3.0f;
// A loop whose stores overlap none of its loads.
#if defined(__GNUC__) && !defined(__clang__)
#define ULVO_TEXTURE_IVDEP _Pragma("GCC ivdep")
#else
#define ULVO_TEXTURE_IVDEP
#endif

// Output rows made per step of a band, and the rows of its vertical buffer (two blurs per
// output row, then the soft, smooth and sharpened luma).
constexpr std::uint32_t kRowsPerStep = 2;
constexpr std::size_t kVerticalRows = 2 * kRowsPerStep + 3;
// Rows start on 64-byte boundaries: whole vectors load without splitting cache lines.
constexpr std::size_t kAlignFloats = 16;

std::uint32_t bandsFor(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, 2 * std::max<std::uint32_t>(1, executor.threadCount())));
}

std::uint32_t clampRow(std::int64_t r, std::uint32_t rows)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 0, std::int64_t(rows) - 1));
}

// out[x] += t[k] * rows[k][x] for k = 0 .. N - 1 in that order: the sums are the same as one
// row at a time, with one pass over out. first: out starts at 0 (the sum is taken from 0.0f as
// before, without clearing out first).
template <std::uint32_t N>
[[gnu::always_inline]] inline void addRows(const float* const* rows, const float* t, std::uint32_t width,
                                           float* __restrict out, bool first)
{
    const float* r[N];
    float tk[N];
    for (std::uint32_t k = 0; k < N; ++k) {
        r[k] = rows[k];
        tk[k] = t[k];
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        float a = first ? 0.0f : out[x];
        for (std::uint32_t k = 0; k < N; ++k) {
            a += tk[k] * r[k][x];
        }
        out[x] = a;
    }
}

// The step of both passes, for n = 1 .. kMaxRows rows.
constexpr std::uint32_t kMaxRows = 9;
ULVO_PIXEL_LOOP_CLONES
void addScaledRows(const float* const* rows, const float* t, std::uint32_t n, std::uint32_t width,
                   float* __restrict out, bool first)
{
    switch (n) {
    case 1: return addRows<1>(rows, t, width, out, first);
    case 2: return addRows<2>(rows, t, width, out, first);
    case 3: return addRows<3>(rows, t, width, out, first);
    case 4: return addRows<4>(rows, t, width, out, first);
    case 5: return addRows<5>(rows, t, width, out, first);
    case 6: return addRows<6>(rows, t, width, out, first);
    case 7: return addRows<7>(rows, t, width, out, first);
    case 8: return addRows<8>(rows, t, width, out, first);
    default: return addRows<9>(rows, t, width, out, first);
    }
}

// The same sums for two output rows whose taps' rows are one row apart: rows holds N + 1 rows,
// out0 sums rows 0 .. N - 1 and out1 rows 1 .. N, each in tap order as addRows does (the same
// values), with each row read once for both.
template <std::uint32_t N>
[[gnu::always_inline]] inline void addRowsPair(const float* const* rows, const float* t, std::uint32_t width,
                                               float* __restrict out0, float* __restrict out1, bool first)
{
    const float* r[N + 1];
    float tk[N];
    for (std::uint32_t k = 0; k < N; ++k) {
        tk[k] = t[k];
    }
    for (std::uint32_t k = 0; k <= N; ++k) {
        r[k] = rows[k];
    }
    // The outputs never overlap the rows (too many pointer pairs for GCC to check them at run time).
    if (first) {
ULVO_TEXTURE_IVDEP
        for (std::uint32_t x = 0; x < width; ++x) {
            float a = 0.0f, b = 0.0f;
            for (std::uint32_t k = 0; k < N; ++k) {
                a += tk[k] * r[k][x];
                b += tk[k] * r[k + 1][x];
            }
            out0[x] = a;
            out1[x] = b;
        }
        return;
    }
ULVO_TEXTURE_IVDEP
    for (std::uint32_t x = 0; x < width; ++x) {
        float a = out0[x], b = out1[x];
        for (std::uint32_t k = 0; k < N; ++k) {
            a += tk[k] * r[k][x];
            b += tk[k] * r[k + 1][x];
        }
        out0[x] = a;
        out1[x] = b;
    }
}

ULVO_PIXEL_LOOP_CLONES
void addScaledRowsPair(const float* const* rows, const float* t, std::uint32_t n, std::uint32_t width,
                       float* __restrict out0, float* __restrict out1, bool first)
{
    switch (n) {
    case 1: return addRowsPair<1>(rows, t, width, out0, out1, first);
    case 2: return addRowsPair<2>(rows, t, width, out0, out1, first);
    case 3: return addRowsPair<3>(rows, t, width, out0, out1, first);
    case 4: return addRowsPair<4>(rows, t, width, out0, out1, first);
    case 5: return addRowsPair<5>(rows, t, width, out0, out1, first);
    case 6: return addRowsPair<6>(rows, t, width, out0, out1, first);
    case 7: return addRowsPair<7>(rows, t, width, out0, out1, first);
    case 8: return addRowsPair<8>(rows, t, width, out0, out1, first);
    default: return addRowsPair<9>(rows, t, width, out0, out1, first);
    }
}

// The taps' rows, up to nine at a time (eight while more than nine remain); out is overwritten.
template <typename RowOf>
void sumTaps(const float* taps, std::uint32_t count, std::uint32_t width, float* out, RowOf&& rowOf)
{
    for (std::uint32_t j = 0; j < count;) {
        const std::uint32_t n = count - j <= kMaxRows ? count - j : 8;
        const float* rows[kMaxRows] = {};
        for (std::uint32_t k = 0; k < n; ++k) {
            rows[k] = rowOf(j + k);
        }
        addScaledRows(rows, taps + j, n, width, out, j == 0);
        j += n;
    }
}

// sumTaps for two outputs at once: out1's tap j reads rowOf(j + 1), out0's rowOf(j).
template <typename RowOf>
void sumTapsPair(const float* taps, std::uint32_t count, std::uint32_t width, float* out0, float* out1,
                 RowOf&& rowOf)
{
    for (std::uint32_t j = 0; j < count;) {
        const std::uint32_t n = count - j <= kMaxRows ? count - j : 8;
        const float* rows[kMaxRows + 1] = {};
        for (std::uint32_t k = 0; k <= n; ++k) {
            rows[k] = rowOf(j + k);
        }
        addScaledRowsPair(rows, taps + j, n, width, out0, out1, j == 0);
        j += n;
    }
}

// out[x] = sum of taps[j] * padded[x + j - radius]; padded holds `radius` pixels before x = 0.
void convolveRow(const float* padded, std::uint32_t width, const float* taps, std::uint32_t radius, float* out)
{
    sumTaps(taps, 2 * radius + 1, width, out, [&](std::uint32_t j) { return padded + j; });
}

// Luma and the two colour differences of n interleaved RGB pixels.
ULVO_PIXEL_LOOP_CLONES
void splitPixels(const float* __restrict in, std::uint32_t n, float* __restrict y, float* __restrict u,
                 float* __restrict v)
{
    for (std::uint32_t x = 0; x < n; ++x) {
        const float r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        const float l = kR * r + kG * g + kB * b;
        y[x] = l;
        u[x] = b - l;
        v[x] = r - l;
    }
}

// The same from the planes of the even and odd columns of `pairs` pairs of pixels.
ULVO_PIXEL_LOOP_CLONES
void splitPlanePixels(const float* __restrict planes, std::size_t stride, std::uint32_t pairs, float* __restrict y,
                      float* __restrict u, float* __restrict v)
{
    for (std::uint32_t i = 0; i < pairs; ++i) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            const float r = planes[p * stride + i], g = planes[(2 + p) * stride + i], b = planes[(4 + p) * stride + i];
            const float l = kR * r + kG * g + kB * b;
            y[2 * i + p] = l;
            u[2 * i + p] = b - l;
            v[2 * i + p] = r - l;
        }
    }
}

// Luma with the two unsharp masks (a mask is skipped when its amount is 0; soft rows are then
// read but not used).
ULVO_PIXEL_LOOP_CLONES
void sharpenLuma(const float* __restrict luma, const float* __restrict sharp, float as, const float* __restrict detail,
                 float ad, std::uint32_t n, float* __restrict out)
{
    for (std::uint32_t x = 0; x < n; ++x) {
        float l = luma[x];
        if (as != 0.0f) {
            l += as * (luma[x] - sharp[x]);
        }
        if (ad != 0.0f) {
            l += ad * (luma[x] - detail[x]);
        }
        out[x] = l;
    }
}

// Interleaved RGB of n pixels from luma and the colour differences, into dst in order or mirrored.
ULVO_PIXEL_LOOP_CLONES
void joinPixels(const float* __restrict luma, const float* __restrict u, const float* __restrict v, std::uint32_t n,
                float* __restrict dst, bool flop)
{
    const auto pixel = [&](std::uint32_t x, float* o) {
        const float l = luma[x];
        const float r = l + v[x];
        const float b = l + u[x];
        o[0] = r;
        o[1] = (l - kR * r - kB * b) * (1.0f / kG);
        o[2] = b;
    };
    if (!flop) {
        for (std::uint32_t x = 0; x < n; ++x) {
            pixel(x, dst + 3 * std::size_t(x));
        }
        return;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        pixel(n - 1 - j, dst + 3 * std::size_t(j));
    }
}

ULVO_PIXEL_LOOP_CLONES
void copyMono(const float* __restrict luma, std::uint32_t n, float* __restrict dst, bool flop)
{
    if (!flop) {
        for (std::uint32_t x = 0; x < n; ++x) {
            dst[x] = luma[x];
        }
        return;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        dst[j] = luma[n - 1 - j];
    }
}

#if defined(ULVO_TEXTURE_AVX2)
// Whole rows eight pixels a step with AVX2: the same operations per value as the plain loops,
// which do the rest of the row. Each returns the pixels it did.

using UlvoImageSdk::detail::unweave3;
using UlvoImageSdk::detail::weave3;

// Luma and the colour differences of eight pixels, stored at y, u, v.
[[gnu::target("avx2")]] inline void splitEight(__m256 r, __m256 g, __m256 b, __m256& l, __m256& u, __m256& v)
{
    l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kR), r), _mm256_mul_ps(_mm256_set1_ps(kG), g)),
                      _mm256_mul_ps(_mm256_set1_ps(kB), b));
    u = _mm256_sub_ps(b, l);
    v = _mm256_sub_ps(r, l);
}

[[gnu::target("avx2")]] std::uint32_t splitPixelsAvx2(const float* in, std::uint32_t n, float* y, float* u, float* v)
{
    std::uint32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 r, g, b, l, cu, cv;
        unweave3(in + 3 * std::size_t(x), r, g, b);
        splitEight(r, g, b, l, cu, cv);
        _mm256_storeu_ps(y + x, l);
        _mm256_storeu_ps(u + x, cu);
        _mm256_storeu_ps(v + x, cv);
    }
    return x;
}

// Even and odd columns' vectors zipped into 16 floats in column order.
[[gnu::target("avx2")]] inline void zip2(__m256 even, __m256 odd, float* o)
{
    const __m256 low = _mm256_unpacklo_ps(even, odd), high = _mm256_unpackhi_ps(even, odd);
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

// Returns the pairs it did.
[[gnu::target("avx2")]] std::uint32_t splitPlanePixelsAvx2(const float* planes, std::size_t stride,
                                                           std::uint32_t pairs, float* y, float* u, float* v)
{
    std::uint32_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        __m256 l[2], cu[2], cv[2];
        for (std::size_t p = 0; p < 2; ++p) {
            splitEight(_mm256_loadu_ps(planes + p * stride + i), _mm256_loadu_ps(planes + (2 + p) * stride + i),
                       _mm256_loadu_ps(planes + (4 + p) * stride + i), l[p], cu[p], cv[p]);
        }
        zip2(l[0], l[1], y + 2 * std::size_t(i));
        zip2(cu[0], cu[1], u + 2 * std::size_t(i));
        zip2(cv[0], cv[1], v + 2 * std::size_t(i));
    }
    return i;
}

// Output pixels j .. j + 7 from pixels j .. (or, mirrored, n - 1 - j down).
[[gnu::target("avx2")]] std::uint32_t joinPixelsAvx2(const float* luma, const float* u, const float* v,
                                                     std::uint32_t n, float* dst, bool flop)
{
    const __m256 kr = _mm256_set1_ps(kR), kb = _mm256_set1_ps(kB), toGreen = _mm256_set1_ps(1.0f / kG);
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    std::uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const std::uint32_t x = flop ? n - 8 - j : j;
        __m256 l = _mm256_loadu_ps(luma + x), cu = _mm256_loadu_ps(u + x), cv = _mm256_loadu_ps(v + x);
        if (flop) {
            l = _mm256_permutevar8x32_ps(l, reversed);
            cu = _mm256_permutevar8x32_ps(cu, reversed);
            cv = _mm256_permutevar8x32_ps(cv, reversed);
        }
        const __m256 r = _mm256_add_ps(l, cv);
        const __m256 b = _mm256_add_ps(l, cu);
        const __m256 g = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(kr, r)), _mm256_mul_ps(kb, b)), toGreen);
        weave3(r, g, b, dst + 3 * std::size_t(j));
    }
    return j;
}

#endif

// Whole rows: the vector kernels from the start, the plain loops the rest.
void splitRowPixels(const float* in, std::uint32_t n, float* y, float* u, float* v)
{
    std::uint32_t done = 0;
#if defined(ULVO_TEXTURE_AVX2)
    done = DalvCpus::hasAvx2() ? splitPixelsAvx2(in, n, y, u, v) : 0;
#endif
    splitPixels(in + 3 * std::size_t(done), n - done, y + done, u + done, v + done);
}

void splitRowPlanes(const float* planes, std::uint32_t pairs, float* y, float* u, float* v)
{
    std::uint32_t done = 0;
#if defined(ULVO_TEXTURE_AVX2)
    done = DalvCpus::hasAvx2() ? splitPlanePixelsAvx2(planes, pairs, pairs, y, u, v) : 0;
#endif
    splitPlanePixels(planes + done, pairs, pairs - done, y + 2 * std::size_t(done), u + 2 * std::size_t(done),
                     v + 2 * std::size_t(done));
}

// A mirrored row's rest is its first n - done pixels, mirrored after the done ones.
void joinRowPixels(const float* luma, const float* u, const float* v, std::uint32_t n, float* dst, bool flop)
{
    std::uint32_t done = 0;
#if defined(ULVO_TEXTURE_AVX2)
    done = DalvCpus::hasAvx2() ? joinPixelsAvx2(luma, u, v, n, dst, flop) : 0;
#endif
    const std::uint32_t from = flop ? 0 : done;
    joinPixels(luma + from, u + from, v + from, n - done, dst + 3 * std::size_t(done), flop);
}

} // namespace

TextureFilter::TextureFilter(const TextureSettings& settings, std::uint32_t width, std::uint32_t height,
                             std::uint32_t channels)
    : mSettings(settings), mWidth(width), mHeight(height), mChannels(channels)
{
    if (mChannels != 3) {
        mSettings.chromaSigma = 0.0f;
    }
    if (mSettings.chromaSigma > 0.0f) {
        const auto radius = static_cast<std::uint32_t>(std::ceil(kSigmas * mSettings.chromaSigma));
        mChroma.resize(2 * radius + 1);
        double sum = 0.0;
        for (std::uint32_t i = 0; i < mChroma.size(); ++i) {
            const double d = double(i) - radius;
            const double w = std::exp(-d * d / (2.0 * mSettings.chromaSigma * mSettings.chromaSigma));
            mChroma[i] = static_cast<float>(w);
            sum += w;
        }
        for (float& t : mChroma) {
            t = static_cast<float>(t / sum);
        }
        mRadius = radius;
        mChromaRadius = radius;
    }
    if (mSettings.sharpnessAmount != 0.0f) {
        mRadius = std::max<std::uint32_t>(mRadius, 1);
    }
    if (mSettings.detailAmount != 0.0f) {
        mRadius = std::max<std::uint32_t>(mRadius, 3);
    }
    mSplitRing = ringRows(0);
    const auto aligned = [](std::size_t n) { return (n + kAlignFloats - 1) / kAlignFloats * kAlignFloats; };
    mStride = aligned(mWidth);
    mMargin = aligned(mRadius);
    mPaddedStride = 2 * mMargin + mStride;
}

void TextureFilter::prepare(std::uint32_t bands)
{
    if (mBands.size() >= bands) {
        return;
    }
    const bool chroma = !mChroma.empty();
    // With noise reduction U and V are filtered as soon as they are split; without it the output
    // reads them.
    const std::size_t colourRows = mChannels != 3 ? 0 : chroma ? 1 : mSplitRing;
    const std::size_t chromaRows = chroma ? ringRows(mChromaRadius) : 0;
    const std::size_t sharpRows = mSettings.sharpnessAmount != 0.0f ? ringRows(1) : 0;
    const std::size_t detailRows = mSettings.detailAmount != 0.0f ? ringRows(3) : 0;
    const std::size_t split = (mSplitRing + 2 * colourRows) * mPaddedStride;
    const std::size_t rings = (2 * chromaRows + sharpRows + detailRows + kVerticalRows) * mStride;
    const std::size_t input = (std::size_t(mWidth) * mChannels + kAlignFloats - 1) / kAlignFloats * kAlignFloats;
    mBands.resize(bands);
    for (Band& b : mBands) {
        b.storage.assign(split + rings + input + kAlignFloats, 0.0f);
        float* p = b.storage.data();
        p += (kAlignFloats - (reinterpret_cast<std::uintptr_t>(p) / sizeof(float)) % kAlignFloats) % kAlignFloats;
        const auto take = [&](std::size_t rows, std::size_t stride) {
            float* rowsAt = rows ? p : nullptr;
            p += rows * stride;
            return rowsAt;
        };
        b.y = take(mSplitRing, mPaddedStride);
        b.u = take(colourRows, mPaddedStride);
        b.v = take(colourRows, mPaddedStride);
        b.ringU = take(chromaRows, mStride);
        b.ringV = take(chromaRows, mStride);
        b.ringSharp = take(sharpRows, mStride);
        b.ringDetail = take(detailRows, mStride);
        b.vertical = take(kVerticalRows, mStride);
        b.input = take(1, input);
    }
}

void TextureFilter::splitRow(Band& band, const float* src, bool planes, std::uint32_t r) const
{
    const std::uint32_t w = mWidth;
    const bool chroma = !mChroma.empty();
    float* y = band.y + std::size_t(r % mSplitRing) * mPaddedStride;
    // `radius` columns each side of the row repeat its border pixel.
    const auto repeatBorders = [&](float* row) {
        std::fill(row + mMargin - mRadius, row + mMargin, row[mMargin]);
        std::fill(row + mMargin + w, row + mMargin + w + mRadius, row[mMargin + w - 1]);
    };
    if (mChannels != 3) {
        std::copy(src, src + w, y + mMargin);
        repeatBorders(y);
        return;
    }
    const std::size_t slot = chroma ? 0 : std::size_t(r % mSplitRing) * mPaddedStride;
    float* u = band.u + slot;
    float* v = band.v + slot;
    if (planes) {
        splitRowPlanes(src, w / 2, y + mMargin, u + mMargin, v + mMargin);
    } else {
        splitRowPixels(src, w, y + mMargin, u + mMargin, v + mMargin);
    }
    if (band.ringSharp || band.ringDetail) {
        repeatBorders(y);
    }
    if (chroma) {
        repeatBorders(u);
        repeatBorders(v);
    }
}

void TextureFilter::filterRow(Band& band, const float* row, bool planes, std::uint32_t r) const
{
    splitRow(band, row, planes, r);
    const float* y = band.y + std::size_t(r % mSplitRing) * mPaddedStride;
    const auto filter = [&](const float* row, const float* taps, std::uint32_t radius, float* ring) {
        const std::uint32_t slot = r % ringRows(radius);
        convolveRow(row + (mMargin - radius), mWidth, taps, radius, ring + std::size_t(slot) * mStride);
    };
    if (!mChroma.empty()) {
        filter(band.u, mChroma.data(), mChromaRadius, band.ringU);
        filter(band.v, mChroma.data(), mChromaRadius, band.ringV);
    }
    if (band.ringSharp) {
        filter(y, mSharp.data(), 1, band.ringSharp);
    }
    if (band.ringDetail) {
        filter(y, mDetail.data(), 3, band.ringDetail);
    }
}

std::uint32_t TextureFilter::ringRows(std::uint32_t radius) const
{
    return mRadius + radius + kRowsPerStep;
}

void TextureFilter::outputRows(Band& band, std::uint32_t y, std::uint32_t count, float* const* dst, bool flop) const
{
    const std::uint32_t w = mWidth;
    const auto ringRow = [&](const float* ring, std::uint32_t radius, std::int64_t r) {
        return ring + std::size_t(clampRow(r, mHeight) % ringRows(radius)) * mStride;
    };
    const auto verticalSum = [&](const float* ring, const float* taps, std::uint32_t radius, std::uint32_t row,
                                 float* out) {
        sumTaps(taps, 2 * radius + 1, w, out,
                [&](std::uint32_t j) { return ringRow(ring, radius, std::int64_t(row) + j - radius); });
    };
    // Rows of the vertical buffer: each output row's two blurs, then the soft, smooth and sharpened luma.
    float* blurU[kRowsPerStep];
    float* blurV[kRowsPerStep];
    for (std::uint32_t i = 0; i < kRowsPerStep; ++i) {
        blurU[i] = band.vertical + std::size_t(2 * i) * mStride;
        blurV[i] = band.vertical + std::size_t(2 * i + 1) * mStride;
    }
    float* soft = band.vertical + std::size_t(2 * kRowsPerStep) * mStride;
    float* smooth = soft + mStride;
    float* sharpened = smooth + mStride;
    if (!mChroma.empty()) {
        const std::uint32_t taps = 2 * mChromaRadius + 1;
        const auto blur = [&](const float* ring, float* const* out) {
            if (count == 2) {
                sumTapsPair(mChroma.data(), taps, w, out[0], out[1], [&](std::uint32_t j) {
                    return ringRow(ring, mChromaRadius, std::int64_t(y) + j - mChromaRadius);
                });
            } else {
                verticalSum(ring, mChroma.data(), mChromaRadius, y, out[0]);
            }
        };
        blur(band.ringU, blurU);
        blur(band.ringV, blurV);
    }
    const float as = mSettings.sharpnessAmount;
    const float ad = mSettings.detailAmount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t row = y + i;
        const std::size_t slot = std::size_t(row % mSplitRing) * mPaddedStride + mMargin;
        const float* luma = band.y + slot;
        if (as != 0.0f) {
            verticalSum(band.ringSharp, mSharp.data(), 1, row, soft);
        }
        if (ad != 0.0f) {
            verticalSum(band.ringDetail, mDetail.data(), 3, row, smooth);
        }
        if (as != 0.0f || ad != 0.0f) {
            sharpenLuma(luma, as != 0.0f ? soft : luma, as, ad != 0.0f ? smooth : luma, ad, w, sharpened);
            luma = sharpened;
        }
        if (mChannels != 3) {
            copyMono(luma, w, dst[i], flop);
        } else if (!mChroma.empty()) {
            joinRowPixels(luma, blurU[i], blurV[i], w, dst[i], flop);
        } else {
            joinRowPixels(luma, band.u + slot, band.v + slot, w, dst[i], flop);
        }
    }
}

std::uint32_t TextureFilter::bandCount(const Threading::detail::TaskExecutor& executor) const
{
    return bandsFor(executor, mHeight);
}

bool TextureFilter::apply(const float* in, Threading::detail::TaskExecutor& executor, float* out,
                          std::size_t outStride, bool flip, bool flop)
{
    const std::size_t rowFloats = std::size_t(mWidth) * mChannels;
    auto picture = [in, rowFloats](std::uint32_t, std::uint32_t r, float*) { return in + r * rowFloats; };
    return applyRows(picture, executor, out, outStride, flip, flop);
}

bool TextureFilter::run(const RowSource& source, Threading::detail::TaskExecutor& executor, float* out,
                        std::size_t outStride, bool flip, bool flop)
{
    if (source.planes && (mChannels != 3 || mWidth % 2 != 0)) {
        return false;
    }
    const std::uint32_t bands = bandCount(executor);
    prepare(bands);
    const auto radius = std::int64_t(mRadius);
    return executor.parallelFor(bands, [&](std::uint32_t index) {
        Band& band = mBands[index];
        const auto y0 = static_cast<std::uint32_t>(std::uint64_t(mHeight) * index / bands);
        const auto y1 = static_cast<std::uint32_t>(std::uint64_t(mHeight) * (index + 1) / bands);
        if (y0 == y1) {
            return;
        }
        // Rows are filtered once each, in order, as far as the next output row needs.
        std::uint32_t next = clampRow(std::int64_t(y0) - radius, mHeight);
        // Two output rows a step (the last alone when the band's rows are odd): the chroma blurs'
        // vertical sums read each ring row once for both.
        for (std::uint32_t y = y0; y < y1;) {
            const std::uint32_t count = std::min(kRowsPerStep, y1 - y);
            const std::uint32_t last = clampRow(std::int64_t(y) + count - 1 + radius, mHeight);
            for (; next <= last; ++next) {
                filterRow(band, source.row(source.context, index, next, band.input), source.planes, next);
            }
            float* dst[kRowsPerStep];
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t row = y + i;
                dst[i] = out + std::size_t(flip ? mHeight - 1 - row : row) * outStride;
            }
            outputRows(band, y, count, dst, flop);
            y += count;
        }
    });
}

} // namespace UlvoImageSdk::Transform::detail

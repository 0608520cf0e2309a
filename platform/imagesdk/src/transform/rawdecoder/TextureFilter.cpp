#include "transform/rawdecoder/TextureFilter.h"

#include "core/PixelLoopClones.h"

#include <algorithm>
#include <cmath>

namespace UlvoImageSdk::Transform::detail {

namespace {

// Rec.709 luma weights, applied to the log signal.
constexpr float kR = 0.2126f, kG = 0.7152f, kB = 0.0722f;
// Three sigmas hold all but 0.3 % of a Gaussian.
constexpr float kSigmas = 3.0f;

std::uint32_t bandsFor(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, 2 * std::max<std::uint32_t>(1, executor.threadCount())));
}

std::uint32_t clampRow(std::int64_t r, std::uint32_t rows)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 0, std::int64_t(rows) - 1));
}

// out[x] += t[k] * rows[k][x] for k = 0 .. n - 1 in that order (n up to 8), the step of both passes:
// the sums are the same as one row at a time, with far fewer passes over out.
ULVO_PIXEL_LOOP_CLONES
void addScaledRows(const float* const* rows, const float* t, std::uint32_t n, std::uint32_t width,
                   float* __restrict out)
{
    if (n == 8) {
        const float* __restrict r0 = rows[0];
        const float* __restrict r1 = rows[1];
        const float* __restrict r2 = rows[2];
        const float* __restrict r3 = rows[3];
        const float* __restrict r4 = rows[4];
        const float* __restrict r5 = rows[5];
        const float* __restrict r6 = rows[6];
        const float* __restrict r7 = rows[7];
        const float t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5], t6 = t[6], t7 = t[7];
        for (std::uint32_t x = 0; x < width; ++x) {
            float a = out[x];
            a += t0 * r0[x];
            a += t1 * r1[x];
            a += t2 * r2[x];
            a += t3 * r3[x];
            a += t4 * r4[x];
            a += t5 * r5[x];
            a += t6 * r6[x];
            a += t7 * r7[x];
            out[x] = a;
        }
        return;
    }
    if (n >= 4) {
        const float* __restrict r0 = rows[0];
        const float* __restrict r1 = rows[1];
        const float* __restrict r2 = rows[2];
        const float* __restrict r3 = rows[3];
        const float t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
        for (std::uint32_t x = 0; x < width; ++x) {
            float a = out[x];
            a += t0 * r0[x];
            a += t1 * r1[x];
            a += t2 * r2[x];
            a += t3 * r3[x];
            out[x] = a;
        }
        rows += 4;
        t += 4;
        n -= 4;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const float* __restrict r = rows[k];
        const float tk = t[k];
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] += tk * r[x];
        }
    }
}

// The taps' rows, eight at a time.
template <typename RowOf>
void addTaps(const float* taps, std::uint32_t count, std::uint32_t width, float* out, RowOf&& rowOf)
{
    for (std::uint32_t j = 0; j < count; j += 8) {
        const std::uint32_t n = std::min<std::uint32_t>(8, count - j);
        const float* rows[8] = {};
        for (std::uint32_t k = 0; k < n; ++k) {
            rows[k] = rowOf(j + k);
        }
        addScaledRows(rows, taps + j, n, width, out);
    }
}

// out[x] = sum of taps[j] * padded[x + j - radius]; padded holds `radius` pixels before x = 0.
void convolveRow(const float* __restrict padded, std::uint32_t width, const float* taps, std::uint32_t radius,
                 float* __restrict out)
{
    std::fill(out, out + width, 0.0f);
    addTaps(taps, 2 * radius + 1, width, out, [&](std::uint32_t j) { return padded + j; });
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
    }
    if (mSettings.sharpnessAmount != 0.0f) {
        mRadius = std::max<std::uint32_t>(mRadius, 1);
    }
    if (mSettings.detailAmount != 0.0f) {
        mRadius = std::max<std::uint32_t>(mRadius, 3);
    }
    mRing = 2 * mRadius + 1;
}

void TextureFilter::prepare(std::uint32_t bands)
{
    if (mBands.size() >= bands) {
        return;
    }
    const std::size_t w = mWidth;
    const std::size_t ring = std::size_t(mRing) * w;
    mBands.resize(bands);
    for (Band& b : mBands) {
        b.padded.resize(w + 2 * mRadius);
        b.y.resize(w);
        b.u.resize(mChannels == 3 ? w : 0);
        b.v.resize(mChannels == 3 ? w : 0);
        b.ringU.resize(mChroma.empty() ? 0 : ring);
        b.ringV.resize(mChroma.empty() ? 0 : ring);
        b.ringSharp.resize(mSettings.sharpnessAmount != 0.0f ? ring : 0);
        b.ringDetail.resize(mSettings.detailAmount != 0.0f ? ring : 0);
        b.ringRow.assign(mRing, -1);
        b.outRow.resize(4 * w);
    }
}

void TextureFilter::splitRow(const float* in, Band& band) const
{
    const std::uint32_t w = mWidth;
    float* __restrict y = band.y.data();
    if (mChannels != 3) {
        std::copy(in, in + w, y);
        return;
    }
    float* __restrict u = band.u.data();
    float* __restrict v = band.v.data();
    for (std::uint32_t x = 0; x < w; ++x) {
        const float r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        const float l = kR * r + kG * g + kB * b;
        y[x] = l;
        u[x] = b - l;
        v[x] = r - l;
    }
}

void TextureFilter::filterRow(Band& band, const float* in, std::uint32_t r) const
{
    const std::uint32_t w = mWidth;
    const std::uint32_t slot = r % mRing;
    splitRow(in + std::size_t(r) * w * mChannels, band);
    float* padded = band.padded.data();
    const auto filter = [&](const std::vector<float>& plane, const float* taps, std::uint32_t radius,
                            std::vector<float>& ring) {
        const float* src = plane.data();
        std::fill(padded, padded + mRadius, src[0]);
        std::copy(src, src + w, padded + mRadius);
        std::fill(padded + mRadius + w, padded + 2 * mRadius + w, src[w - 1]);
        convolveRow(padded + (mRadius - radius), w, taps, radius, ring.data() + std::size_t(slot) * w);
    };
    if (!mChroma.empty()) {
        const auto radius = static_cast<std::uint32_t>(mChroma.size() / 2);
        filter(band.u, mChroma.data(), radius, band.ringU);
        filter(band.v, mChroma.data(), radius, band.ringV);
    }
    if (!band.ringSharp.empty()) {
        filter(band.y, mSharp.data(), 1, band.ringSharp);
    }
    if (!band.ringDetail.empty()) {
        filter(band.y, mDetail.data(), 3, band.ringDetail);
    }
    band.ringRow[slot] = r;
}

void TextureFilter::outputRow(Band& band, const float* in, std::uint32_t y, float* dst, bool flop) const
{
    const std::uint32_t w = mWidth;
    float* vertical = band.outRow.data();
    const auto verticalSum = [&](const std::vector<float>& ring, const float* taps, std::uint32_t radius, float* out) {
        std::fill(out, out + w, 0.0f);
        addTaps(taps, 2 * radius + 1, w, out, [&](std::uint32_t j) {
            return ring.data() + std::size_t(clampRow(std::int64_t(y) + j - radius, mHeight) % mRing) * w;
        });
    };
    float* blurU = vertical;
    float* blurV = vertical + w;
    float* sharp = vertical + 2 * std::size_t(w);
    float* detail = vertical + 3 * std::size_t(w);
    if (!mChroma.empty()) {
        const auto radius = static_cast<std::uint32_t>(mChroma.size() / 2);
        verticalSum(band.ringU, mChroma.data(), radius, blurU);
        verticalSum(band.ringV, mChroma.data(), radius, blurV);
    }
    const float as = mSettings.sharpnessAmount;
    const float ad = mSettings.detailAmount;
    if (as != 0.0f) {
        verticalSum(band.ringSharp, mSharp.data(), 1, sharp);
    }
    if (ad != 0.0f) {
        verticalSum(band.ringDetail, mDetail.data(), 3, detail);
    }
    splitRow(in + std::size_t(y) * w * mChannels, band);
    const float* luma = band.y.data();
    for (std::uint32_t x = 0; x < w; ++x) {
        float l = luma[x];
        if (as != 0.0f) {
            l += as * (luma[x] - sharp[x]);
        }
        if (ad != 0.0f) {
            l += ad * (luma[x] - detail[x]);
        }
        const std::size_t o = std::size_t(flop ? w - 1 - x : x) * mChannels;
        if (mChannels != 3) {
            dst[o] = l;
            continue;
        }
        const float u = mChroma.empty() ? band.u[x] : blurU[x];
        const float v = mChroma.empty() ? band.v[x] : blurV[x];
        const float r = l + v;
        const float b = l + u;
        dst[o] = r;
        dst[o + 1] = (l - kR * r - kB * b) * (1.0f / kG);
        dst[o + 2] = b;
    }
}

bool TextureFilter::apply(const float* in, Threading::detail::TaskExecutor& executor, float* out,
                          std::size_t outStride, bool flip, bool flop)
{
    const std::uint32_t bands = bandsFor(executor, mHeight);
    prepare(bands);
    const auto radius = std::int64_t(mRadius);
    return executor.parallelFor(bands, [&](std::uint32_t index) {
        Band& band = mBands[index];
        std::fill(band.ringRow.begin(), band.ringRow.end(), -1);
        const auto y0 = static_cast<std::uint32_t>(std::uint64_t(mHeight) * index / bands);
        const auto y1 = static_cast<std::uint32_t>(std::uint64_t(mHeight) * (index + 1) / bands);
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::int64_t k = -radius; k <= radius; ++k) {
                const std::uint32_t r = clampRow(std::int64_t(y) + k, mHeight);
                if (band.ringRow[r % mRing] != r) {
                    filterRow(band, in, r);
                }
            }
            outputRow(band, in, y, out + std::size_t(flip ? mHeight - 1 - y : y) * outStride, flop);
        }
    });
}

} // namespace UlvoImageSdk::Transform::detail

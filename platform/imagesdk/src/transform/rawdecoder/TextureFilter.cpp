#include "transform/rawdecoder/TextureFilter.h"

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

// out[x] = sum of taps[j] * padded[x + j - radius]; padded holds `radius` pixels before x = 0.
void convolveRow(const float* __restrict padded, std::uint32_t width, const float* taps, std::uint32_t radius,
                 float* __restrict out)
{
    std::fill(out, out + width, 0.0f);
    for (std::uint32_t j = 0; j <= 2 * radius; ++j) {
        const float t = taps[j];
        const float* __restrict p = padded + j;
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] += t * p[x];
        }
    }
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
        for (std::uint32_t j = 0; j <= 2 * radius; ++j) {
            const float t = taps[j];
            const float* __restrict row =
                ring.data() + std::size_t(clampRow(std::int64_t(y) + j - radius, mHeight) % mRing) * w;
            float* __restrict o = out;
            for (std::uint32_t x = 0; x < w; ++x) {
                o[x] += t * row[x];
            }
        }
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

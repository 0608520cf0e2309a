#include "transform/rawdecoder/RawFrameDecoder.h"

#include "transform/decoder/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace UlvoImageSdk::Transform::detail {

namespace {

constexpr std::uint32_t kMargin = 2;

Colour::LogCurve logCurveOf(Colour::Curve curve)
{
    return curve == Colour::Curve::Tonra3 ? Colour::kTonra3 : Colour::kTonra4;
}

// The log encoding of a span; the AVX2 clone gathers eight table entries at a time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void shapeSpan(const Colour::OctaveShaper& shaper, const float* in, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = shaper(in[i]);
    }
}

std::uint32_t bandsFor(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, 2 * std::max<std::uint32_t>(1, executor.threadCount())));
}

} // namespace

RawFrameColour rawFrameColour(const RawDecodeSetup& s, double kelvin, double tint, double exposureIndex)
{
    RawFrameColour c;
    const double exposure = Colour::kRawSceneScale * exposureIndex / Colour::kReferenceExposureIndex;
    c.scale = static_cast<float>(exposure);
    if (s.mono) {
        return c;
    }
    const Colour::WhiteBalance wb = Colour::whiteBalance(s.generation, kelvin, tint, s.gamut);
    for (int i = 0; i < 3; ++i) {
        c.gains[i] = static_cast<float>(wb.gains[i]);
    }
    for (int i = 0; i < 9; ++i) {
        c.matrix[i] = static_cast<float>(wb.toGamut.m[i] * exposure);
    }
    c.scale = 1.0f;
    return c;
}

RawFrameDecoder::RawFrameDecoder(RawDecodeSetup setup) : mSetup(std::move(setup))
{
    const Colour::LogCurve curve = logCurveOf(mSetup.curve);
    mShaper = Colour::OctaveShaper([curve](double x) { return Colour::logEncode(curve, x); },
                                   curve.a / (curve.b * std::log(2.0)));
    const std::uint32_t b = mSetup.method == DemosaicMethod::Proxy4x4 ? 1 : mSetup.binning;
    mMosaicWidth = (mSetup.crop.width / b) & ~1u;
    mMosaicHeight = (mSetup.crop.height / b) & ~1u;
    if (mSetup.texture.active()) {
        mTexture.emplace(mSetup.texture, mSetup.decodedWidth, mSetup.decodedHeight, channels());
    }
}

void RawFrameDecoder::prepare(std::uint32_t bands)
{
    if (mBands.size() >= bands) {
        return;
    }
    const std::uint32_t channels = this->channels();
    mBands.resize(bands);
    for (Band& band : mBands) {
        band.unpacked.resize(mSetup.storedWidth + 8);
        band.window.resize(5 * (std::size_t(mMosaicWidth) + 2 * kMargin));
        band.rgb.resize(std::size_t(mSetup.decodedWidth) * 3 + 3);
        band.linear.resize(std::size_t(mSetup.decodedWidth) * 3);
    }
    const bool resample =
        mSetup.outputWidth != mSetup.decodedWidth || mSetup.outputHeight != mSetup.decodedHeight;
    const std::size_t decodedFloats = std::size_t(mSetup.decodedWidth) * mSetup.decodedHeight * channels;
    if ((resample || mTexture) && mDecoded.empty()) {
        mDecoded.resize(decodedFloats);
    }
    if (resample && mTexture && mTextured.empty()) {
        mTextured.resize(decodedFloats);
    }
}

void RawFrameDecoder::unpackStored(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                   std::uint32_t storedRow) const
{
    unpackRow(mSetup.packing, frame + storedRow * pitch, mSetup.storedWidth, band.unpacked.data());
    // Masked pixels take the mean of their same-colour neighbours in the row.
    const auto& mask = mSetup.maskedPixels;
    auto it = std::lower_bound(mask.begin(), mask.end(), std::make_pair(storedRow, std::uint32_t(0)),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint16_t* row = band.unpacked.data();
    const std::uint32_t w = mSetup.storedWidth;
    for (; it != mask.end() && it->first == storedRow; ++it) {
        const std::uint32_t x = it->second;
        const std::uint32_t left = x >= 2 ? x - 2 : x + 2;
        const std::uint32_t right = x + 2 < w ? x + 2 : left;
        if (left < w && right < w) {
            row[x] = static_cast<std::uint16_t>((std::uint32_t(row[left]) + row[right] + 1) / 2);
        }
    }
}

void RawFrameDecoder::mosaicRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                const RawFrameColour& colour, std::uint32_t r, float* dst) const
{
    const std::uint32_t b = mSetup.binning;
    const std::uint32_t py = r & 1;
    const std::uint32_t w = mMosaicWidth;
    const float norm = 1.0f / (mSetup.white * float(b * b));
    float scale[2];
    for (std::uint32_t px = 0; px < 2; ++px) {
        scale[px] = (mSetup.mono ? 1.0f : colour.gains[mSetup.phase.colour[py][px]]) * norm;
    }
    const std::uint16_t* row = band.unpacked.data();
    if (b == 1) {
        unpackStored(band, frame, pitch, mSetup.crop.y + r);
        const std::uint16_t* src = row + mSetup.crop.x;
        for (std::uint32_t x = 0; x < w; x += 2) {
            dst[x] = float(src[x]) * scale[0];
            dst[x + 1] = float(src[x + 1]) * scale[1];
        }
    } else {
        std::fill(dst, dst + w, 0.0f);
        for (std::uint32_t a = 0; a < b; ++a) {
            unpackStored(band, frame, pitch, mSetup.crop.y + b * (r - py) + py + 2 * a);
            const std::uint16_t* src = row + mSetup.crop.x;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t px = x & 1;
                const std::uint16_t* s = src + b * (x - px) + px;
                std::uint32_t sum = 0;
                for (std::uint32_t k = 0; k < b; ++k) {
                    sum += s[2 * k];
                }
                dst[x] += float(sum);
            }
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            dst[x] *= scale[x & 1];
        }
    }
    mirrorMargins(dst, w);
}

void RawFrameDecoder::encodeRow(const float* rgb, const RawFrameColour& c, float* linear, float* dst, bool reverse) const
{
    const std::uint32_t w = mSetup.decodedWidth;
    const std::uint32_t channels = this->channels();
    if (mSetup.mono) {
        for (std::uint32_t x = 0; x < w; ++x) {
            linear[x] = rgb[x] * c.scale;
        }
    } else {
        const float* m = c.matrix.data();
        for (std::uint32_t x = 0; x < w; ++x) {
            const float r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            linear[3 * x] = m[0] * r + m[1] * g + m[2] * b;
            linear[3 * x + 1] = m[3] * r + m[4] * g + m[5] * b;
            linear[3 * x + 2] = m[6] * r + m[7] * g + m[8] * b;
        }
    }
    if (!reverse) {
        shapeSpan(mShaper, linear, dst, std::size_t(w) * channels);
        return;
    }
    shapeSpan(mShaper, linear, linear, std::size_t(w) * channels);
    for (std::uint32_t x = 0; x < w; ++x) {
        std::memcpy(dst + std::size_t(w - 1 - x) * channels, linear + std::size_t(x) * channels, channels * sizeof(float));
    }
}

void RawFrameDecoder::decodeRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                                const RawFrameColour& colour, std::uint32_t y) const
{
    const std::size_t stride = std::size_t(mMosaicWidth) + 2 * kMargin;
    const float* rows[5];
    for (int k = 0; k < 5; ++k) {
        const std::uint32_t r = mirroredRow(std::int64_t(y) + k - 2, mMosaicHeight);
        const std::size_t slot = r % 5;
        float* dst = band.window.data() + slot * stride + kMargin;
        if (band.windowRow[slot] != r) {
            mosaicRow(band, frame, pitch, colour, r, dst);
            band.windowRow[slot] = r;
        }
        rows[k] = dst;
    }
    if (mSetup.mono) {
        std::memcpy(band.rgb.data(), rows[2], sizeof(float) * mMosaicWidth);
        return;
    }
    const std::uint8_t* colours = mSetup.phase.colour[y & 1];
    if (mSetup.method == DemosaicMethod::Bilinear) {
        demosaicBilinearRow(rows, mMosaicWidth, colours, band.rgb.data());
    } else {
        demosaicMhcRow(rows, mMosaicWidth, colours, mSetup.gains, band.rgb.data());
    }
}

void RawFrameDecoder::proxyRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                               const RawFrameColour& colour, std::uint32_t y) const
{
    const std::uint32_t w = mSetup.decodedWidth;
    float* rgb = band.rgb.data();
    const std::uint32_t channels = this->channels();
    std::fill(rgb, rgb + std::size_t(w) * channels, 0.0f);
    for (std::uint32_t j = 0; j < 4; ++j) {
        unpackStored(band, frame, pitch, mSetup.crop.y + 4 * y + j);
        const std::uint16_t* src = band.unpacked.data() + mSetup.crop.x;
        if (mSetup.mono) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint16_t* s = src + 4 * x;
                rgb[x] += float(std::uint32_t(s[0]) + s[1] + s[2] + s[3]);
            }
            continue;
        }
        const std::uint8_t* colours = mSetup.phase.colour[j & 1];
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint16_t* s = src + 4 * x;
            float* o = rgb + 3 * x;
            o[colours[0]] += float(std::uint32_t(s[0]) + s[2]);
            o[colours[1]] += float(std::uint32_t(s[1]) + s[3]);
        }
    }
    if (mSetup.mono) {
        const float k = 1.0f / (16.0f * mSetup.white);
        for (std::uint32_t x = 0; x < w; ++x) {
            rgb[x] *= k;
        }
        return;
    }
    // Four red, eight green and four blue samples per block.
    const float k[3] = {colour.gains[0] / (4.0f * mSetup.white), colour.gains[1] / (8.0f * mSetup.white),
                        colour.gains[2] / (4.0f * mSetup.white)};
    for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
            rgb[3 * x + c] *= k[c];
        }
    }
}

bool RawFrameDecoder::decode(const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                             Threading::detail::TaskExecutor& executor, std::uint8_t* out, std::uint64_t outPitch)
{
    const std::uint32_t rows = mSetup.decodedHeight;
    const std::uint32_t bands = bandsFor(executor, rows);
    prepare(bands);
    const bool resample = mSetup.outputWidth != mSetup.decodedWidth || mSetup.outputHeight != mSetup.decodedHeight;
    const bool whole = resample || mTexture; // the picture is kept whole for the later stages
    const std::uint32_t ch = channels();
    const bool ok = executor.parallelFor(bands, [&](std::uint32_t band) {
        Band& scratch = mBands[band];
        scratch.windowRow.fill(-1);
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(rows) * band / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(rows) * (band + 1) / bands);
        for (std::uint32_t y = y0; y < y1; ++y) {
            if (mSetup.method == DemosaicMethod::Proxy4x4) {
                proxyRow(scratch, frame, pitch, colour, y);
            } else {
                decodeRow(scratch, frame, pitch, colour, y);
            }
            float* dst = whole
                             ? mDecoded.data() + std::size_t(y) * mSetup.decodedWidth * ch
                             : reinterpret_cast<float*>(out + std::uint64_t(mSetup.flip ? rows - 1 - y : y) * outPitch);
            encodeRow(scratch.rgb.data(), colour, scratch.linear.data(), dst, !whole && mSetup.flop);
        }
    });
    if (!ok || !whole) {
        return ok;
    }
    const float* picture = mDecoded.data();
    if (mTexture) {
        if (!resample) {
            return mTexture->apply(mDecoded.data(), executor, reinterpret_cast<float*>(out), outPitch / sizeof(float),
                                   mSetup.flip, mSetup.flop);
        }
        if (!mTexture->apply(mDecoded.data(), executor, mTextured.data(), std::size_t(mSetup.decodedWidth) * ch, false,
                             false)) {
            return false;
        }
        picture = mTextured.data();
    }
    const std::uint32_t outRows = mSetup.outputHeight;
    const std::uint32_t outBands = bandsFor(executor, outRows);
    return executor.parallelFor(outBands, [&](std::uint32_t band) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(outRows) * band / outBands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(outRows) * (band + 1) / outBands);
        resampleRows(picture, mSetup.decodedWidth, mSetup.decodedHeight, channels(), out, outPitch,
                     mSetup.outputWidth, mSetup.outputHeight, mSetup.flip, mSetup.flop, y0, y1);
    });
}

} // namespace UlvoImageSdk::Transform::detail

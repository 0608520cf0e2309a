/*
 * Turns coded frames into float RGB images in two stages that share the ring of unpacked crops.
 * load() parses a frame, inflates it when flagged, and unpacks its crop into the next ring slot;
 * render() averages the newest slot with the earlier ones, scales and colours each row, and writes
 * it to the output or to a buffer that is then resampled. A frame has to be loaded before render()
 * has a picture to show. Both stages split their rows into bands run by the executor, and each
 * band works in its own scratch row, so the bands share no writable memory.
 */
#include "transform/coredecoder/CoreFrameDecoder.h"
#include "transform/coredecoder/CoreColourRow.h"
#include "transform/coredecoder/CoreTemporalAverage.h"

#include "colour/Planckian.h"
#include "transform/decoder/Resample.h"
#include "transform/rawdecoder/RawPacking.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace UlvoImageSdk::Transform::detail {

namespace {

// Two bands per thread, but no more bands than rows and at least one: 8 threads give 16 bands for
// 1080 rows and 3 bands for 3 rows. The result does not shrink as rows grow, which prepare()
// relies on.
std::uint32_t bandsFor(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
{
    return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, 2 * std::max<std::uint32_t>(1, executor.threadCount())));
}

// Calls f(band, y0, y1) for consecutive row ranges. A band ends where the next begins, so no row
// is skipped or done twice: 10 rows in 4 bands split at 0, 2, 5, 7 and 10. The product is taken in
// 64 bits so that it cannot wrap.
template <typename F>
bool inBands(Threading::detail::TaskExecutor& executor, std::uint32_t rows, F&& f)
{
    const std::uint32_t bands = bandsFor(executor, rows);
    return executor.parallelFor(bands, [&](std::uint32_t band) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(rows) * band / bands);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(rows) * (band + 1) / bands);
        f(band, y0, y1);
    });
}

// Any curve other than Tonra3 is handled as Tonra4.
Colour::LogCurve logCurveOf(Colour::Curve curve)
{
    return curve == Colour::Curve::Tonra3 ? Colour::kTonra3 : Colour::kTonra4;
}

// Maps 12-bit codes 0..4095 to 0..1, the domain of the mToLinear table.
constexpr float kCodeScale = 1.0f / 4095.0f;

} // namespace

// The values are compared exactly: when all three match, the default identity is returned and
// renderRow() skips the trip through linear light. Otherwise fromEi divides, so it must not be
// zero.
CoreFrameColour coreFrameColour(const CoreDecodeSetup& s, double fromKelvin, double fromTint, double fromEi,
                                double toKelvin, double toTint, double toEi)
{
    CoreFrameColour c;
    if (fromKelvin == toKelvin && fromTint == toTint && fromEi == toEi) {
        return c;
    }
    using namespace Colour;
    const Chromaticity d65 = chromaticity(WhitePoint::D65);
    const Chromaticity from = chromaticityOf(illuminantUv(fromKelvin, fromTint));
    const Chromaticity to = chromaticityOf(illuminantUv(toKelvin, toTint));
    const Matrix3 toXyz = rgbToXyz(s.gamut, WhitePoint::D65);
    // Back to the scene's light as the camera balanced it, then balanced for the new white.
    const Matrix3 m = toXyz.inverse() * bradford(to, d65) * bradford(d65, from) * toXyz;
    // Going from EI 800 to 1600 gives 2, one stop brighter. Exposure is a plain factor in linear
    // light, so it can be multiplied into the matrix and costs nothing per pixel.
    const double exposure = toEi / fromEi;
    for (int i = 0; i < 9; ++i) {
        c.matrix[i] = static_cast<float>(m.m[i] * exposure);
    }
    c.identity = false;
    return c;
}

// The curve tables depend on the setup alone, so they are built once here. The lambdas hold their
// own copy of the curve and do not refer to this constructor's local.
CoreFrameDecoder::CoreFrameDecoder(CoreDecodeSetup setup) : mSetup(setup)
{
    const Colour::LogCurve curve = logCurveOf(mSetup.curve);
    mToLinear = Colour::UniformShaper([curve](double y) { return Colour::logDecode(curve, y); }, 0.0, 1.0);
    mToLog = Colour::OctaveShaper([curve](double x) { return Colour::logEncode(curve, x); },
                                  curve.a / (curve.b * std::log(2.0)));
}

// The inflater is still null when no deflated frame was loaded; libdeflate accepts null here.
CoreFrameDecoder::~CoreFrameDecoder() { libdeflate_free_decompressor(mInflater); }

// Sizes the working memory. It must run before the bands start, because growing these vectors
// while workers hold pointers into them would leave those pointers dangling.
void CoreFrameDecoder::prepare(std::uint32_t bands)
{
    if (mRing[0].empty()) {
        const std::size_t samples = std::size_t(mSetup.crop.width) * mSetup.crop.height * 3;
        for (auto& slot : mRing) {
            slot.resize(samples);
        }
        // mDecoded stays empty when no resampling is needed, and render() takes that emptiness as
        // its signal to write straight to the output.
        if (mSetup.outputWidth != mSetup.decodedWidth || mSetup.outputHeight != mSetup.decodedHeight) {
            mDecoded.resize(std::size_t(mSetup.decodedWidth) * mSetup.decodedHeight * 3);
        }
    }
    // The per-band rows grow when more bands are asked for and are not shrunk.
    if (mRowScratch.size() < bands) {
        mRowScratch.resize(bands);
        mAccumulators.resize(bands);
        for (std::uint32_t i = 0; i < bands; ++i) {
            mRowScratch[i].resize(std::size_t(mSetup.frame.width) * 3 + 8);
            mAccumulators[i].resize(std::size_t(mSetup.decodedWidth) * 3);
        }
    }
}

// Parsing and inflating come before the ring is touched, so a malformed frame is refused without
// overwriting a slot. mNewest, mHistory and mLoaded move on last, after the rows are unpacked.
Result CoreFrameDecoder::load(const std::uint8_t* frame, std::uint64_t size, Threading::detail::TaskExecutor& executor,
                              const std::string& prefix)
{
    CoreHeader header;
    const std::uint8_t* payload = nullptr;
    if (Result r = parseCoreFrame(frame, size, mSetup.frame, prefix, header, payload); !r) {
        return r;
    }
    const std::uint64_t imageBytes = coreImageBytes(mSetup.frame.width, mSetup.frame.height);
    const std::uint8_t* image = payload;
    // The inflater and its buffer are made on the first deflated frame; frames stored plain are
    // read in place from the caller's memory.
    if (header.flags & kCoreDeflated) {
        if (!mInflater) {
            mInflater = libdeflate_alloc_decompressor();
            if (!mInflater) {
                return Result(ErrorCode::OutOfMemory, prefix + "out of memory");
            }
            mInflated.resize(imageBytes);
        }
        std::size_t produced = 0;
        const libdeflate_result r = libdeflate_deflate_decompress(mInflater, payload, header.payloadBytes,
                                                                  mInflated.data(), mInflated.size(), &produced);
        // Because libdeflate is given a place for the produced size, it reports success for a
        // stream that ends early. The size comparison is what catches such a short image.
        if (r != LIBDEFLATE_SUCCESS || produced != imageBytes) {
            return Result(ErrorCode::InvalidFormat, prefix + "core frame field 'payload' does not inflate to the " +
                                                        std::to_string(imageBytes) + " bytes of the image");
        }
        image = mInflated.data();
    }
    const std::uint32_t rows = mSetup.crop.height;
    // Sized for the taller of crop and decoded picture, so the scratch covers the bands of both
    // load() and render().
    prepare(bandsFor(executor, std::max(rows, mSetup.decodedHeight)));
    // The first frame takes slot 0; later ones take the slot after the newest, wrapping from 4 to
    // 0, which overwrites the oldest frame.
    const std::uint32_t slot = mLoaded ? (mNewest + 1) % mRing.size() : 0;
    std::uint16_t* dst = mRing[slot].data();
    const std::uint64_t rowBytes = imageBytes / mSetup.frame.height;
    const std::size_t cropSamples = std::size_t(mSetup.crop.width) * 3;
    // Codes come in pairs of three bytes: a crop that starts and ends on a pair unpacks straight
    // into the ring, any other goes through the band's whole row.
    const std::uint64_t cropStart = std::uint64_t(mSetup.crop.x) * 3;
    const bool direct = cropStart % 2 == 0 && cropSamples % 2 == 0;
    const bool ok = inBands(executor, rows, [&](std::uint32_t band, std::uint32_t y0, std::uint32_t y1) {
        std::uint16_t* row = mRowScratch[band].data();
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* stored = image + (mSetup.crop.y + y) * rowBytes;
            std::uint16_t* ringRow = dst + y * cropSamples;
            if (direct) {
                // Two 12-bit codes fill three bytes. With crop.x = 2 the crop starts at code 6,
                // which is byte 6 / 2 * 3 = 9; with crop.x = 1 it would start at code 3, in the
                // middle of a pair.
                unpackRow(RawPacking::Lsb12, stored + cropStart / 2 * 3, mSetup.crop.width * 3, ringRow);
                continue;
            }
            unpackRow(RawPacking::Lsb12, stored, mSetup.frame.width * 3, row);
            std::memcpy(ringRow, row + cropStart, cropSamples * sizeof(std::uint16_t));
        }
    });
    if (!ok) {
        return Result(ErrorCode::Generic, prefix + "a band of rows failed");
    }
    // The first frame has no predecessor, so counting starts with the second and stops at
    // kTemporalFrames. mLoaded stays true after forgetHistory(), so a load that follows it counts
    // the frame before it again.
    if (mLoaded) {
        mHistory = std::min<std::uint32_t>(mHistory + 1, kTemporalFrames);
    }
    mNewest = slot;
    mLoaded = true;
    return Result::success();
}

// Renders decoded row y into dst. Apart from acc and dst it just reads members, which lets the
// bands call it at the same time; acc must hold decodedWidth * 3 floats and belong to one band.
void CoreFrameDecoder::renderRow(std::uint32_t y, const CoreFrameColour& colour, std::vector<float>& acc, float* dst,
                                 bool reverse) const
{
    const std::uint32_t f = mSetup.proxy;
    const std::size_t cropSamples = std::size_t(mSetup.crop.width) * 3;
    const std::uint32_t history = mSetup.temporal ? mHistory : 0;
    const std::uint16_t* earlier[kTemporalFrames];
    for (std::uint32_t k = 0; k < history; ++k) {
        // Index 0 is the frame just before the newest. The ring size is added first to keep the
        // unsigned difference from wrapping below zero: with mNewest = 1, k = 0 gives slot 0 and k
        // = 1 gives slot 4.
        earlier[k] = mRing[(mNewest + mRing.size() - 1 - k) % mRing.size()].data();
    }
    const std::uint32_t w = mSetup.decodedWidth;
    std::fill(acc.begin(), acc.end(), 0.0f);
    if (f == 1) {
        const std::size_t offset = std::size_t(y) * cropSamples;
        const std::uint16_t* past[kTemporalFrames];
        for (std::uint32_t k = 0; k < history; ++k) {
            past[k] = earlier[k] + offset;
        }
        accumulateFullRow(mRing[mNewest].data() + offset, past, history, w * 3, acc.data());
    } else {
        // A proxy pixel sums a block of f by f crop pixels: with f = 2, row 3 reads crop rows 6
        // and 7. Each sample is averaged over time before it joins the block, so the threshold
        // compares codes at full resolution. The decoded size times f must fit in the crop.
        for (std::uint32_t j = 0; j < f; ++j) {
            const std::size_t offset = (std::size_t(y) * f + j) * cropSamples;
            const std::uint16_t* cur = mRing[mNewest].data() + offset;
            for (std::uint32_t x = 0; x < w * f; ++x) {
                float* a = acc.data() + std::size_t(x / f) * 3;
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const std::int32_t v = cur[3 * x + c];
                    std::int32_t sum = v, n = 1;
                    for (std::uint32_t k = 0; k < history; ++k) {
                        const std::int32_t p = earlier[k][offset + 3 * x + c];
                        const bool near = std::abs(p - v) < kTemporalThreshold;
                        sum += near ? p : 0;
                        n += near ? 1 : 0;
                    }
                    a[c] += float(sum) / float(n);
                }
            }
        }
    }
    // One factor both turns the block's sum into a mean and scales codes to 0..1: for f = 2, four
    // samples of 4095 add up to 16380 and come out as 1.
    const float k = kCodeScale / float(f * f);
    if (!colour.identity) {
        // The runner is chosen on the first coloured row and kept; C++ makes this initialisation
        // happen once even when several bands arrive together.
        static const CoreColourRowRunner colourRow = coreColourRowRunner();
        colourRow(acc.data(), k, colour.matrix.data(), mToLinear, mToLog, dst, w, reverse);
        return;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        const float* a = acc.data() + 3 * x;
        // Flop mirrors whole pixels, not channels: in a row of 4, pixel 0 lands at 3 and its RGB
        // order stays.
        float* o = dst + 3 * std::size_t(reverse ? w - 1 - x : x);
        o[0] = a[0] * k;
        o[1] = a[1] * k;
        o[2] = a[2] * k;
    }
}

// outPitch is in bytes, and rows are written as floats, so out and outPitch must suit float
// alignment. Returns false when a band fails in either pass.
bool CoreFrameDecoder::render(const CoreFrameColour& colour, Threading::detail::TaskExecutor& executor,
                              std::uint8_t* out, std::uint64_t outPitch)
{
    const std::uint32_t rows = mSetup.decodedHeight;
    prepare(bandsFor(executor, std::max(mSetup.crop.height, rows)));
    const bool resample = !mDecoded.empty();
    const bool ok = inBands(executor, rows, [&](std::uint32_t band, std::uint32_t y0, std::uint32_t y1) {
        for (std::uint32_t y = y0; y < y1; ++y) {
            // Flip and flop are applied here just for direct output. When resampling, the buffer
            // stays unmirrored and resampleRows() is given both flags; applying them here as well
            // would cancel them.
            float* dst = resample ? mDecoded.data() + std::size_t(y) * mSetup.decodedWidth * 3
                                  : reinterpret_cast<float*>(out + std::uint64_t(mSetup.flip ? rows - 1 - y : y) * outPitch);
            renderRow(y, colour, mAccumulators[band], dst, !resample && mSetup.flop);
        }
    });
    if (!ok || !resample) {
        return ok;
    }
    // A second pass, because resampling a row may need decoded rows made by another band; all of
    // mDecoded has to be finished first.
    return inBands(executor, mSetup.outputHeight, [&](std::uint32_t, std::uint32_t y0, std::uint32_t y1) {
        resampleRows(mDecoded.data(), mSetup.decodedWidth, mSetup.decodedHeight, 3, out, outPitch, mSetup.outputWidth,
                     mSetup.outputHeight, mSetup.flip, mSetup.flop, y0, y1);
    });
}

} // namespace UlvoImageSdk::Transform::detail

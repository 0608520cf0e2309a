/*
 * Converts rows between libavcodec's planar pictures and packed 16-bit pixels. Towards packed, the
 * pixel format is resolved once to depth, chroma width and alpha, which select one of six compiled
 * row loops, so these choices cost nothing per pixel. Towards planar, samples are rounded to 10
 * bits. In both directions the frame is addressed by absolute row and the packed memory relative
 * to rowBegin; no state is kept between calls, so separate row ranges can be converted
 * independently.
 */
#include "Y416.h"

#include <algorithm>
#include <bit>

extern "C" {
#include <libavutil/pixdesc.h>
}

static_assert(std::endian::native == std::endian::little, "'y416' samples are stored in host order");

namespace DalvVT {

namespace {

// Half-width chroma and alpha never occur together in the formats that layoutOf accepts.
struct PlanarLayout {
    int depth;   // 10 or 12
    bool half;   // 4:2:2
    bool alpha;
};

// Leaves out untouched when it returns false.
bool layoutOf(int pixelFormat, PlanarLayout& out)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_YUV422P10LE: out = {10, true, false}; return true;
    case AV_PIX_FMT_YUV422P12LE: out = {12, true, false}; return true;
    case AV_PIX_FMT_YUV444P10LE: out = {10, false, false}; return true;
    case AV_PIX_FMT_YUV444P12LE: out = {12, false, false}; return true;
    case AV_PIX_FMT_YUVA444P10LE: out = {10, false, true}; return true;
    case AV_PIX_FMT_YUVA444P12LE: out = {12, false, true}; return true;
    default: return false;
    }
}

inline const std::uint16_t* planeRow(const AVFrame& f, int plane, int y)
{
    // linesize counts bytes and can be negative in libavutil, so the offset is computed signed and
    // added before the cast to 16-bit samples.
    return reinterpret_cast<const std::uint16_t*>(f.data[plane] + static_cast<std::ptrdiff_t>(y) * f.linesize[plane]);
}

template <int Depth, bool Half, bool Alpha>
void convertRows(const AVFrame& f, std::uint8_t* dst, std::size_t pitch, int rowBegin, int rowEnd)
{
    // 6 for 10-bit and 4 for 12-bit samples: the shift that puts the top bit of a code at bit 15.
    constexpr int kShift = 16 - Depth;
    // Samples are clamped to this before shifting. A stray 1100 in a 10-bit plane would give
    // 70400, which no longer fits 16 bits and would wrap to a dark value.
    constexpr std::uint16_t kMax = (1u << Depth) - 1;
    const int width = f.width;
    // Rounded up for odd widths: 5 columns have 3 chroma samples.
    const int chromaWidth = Half ? (width + 1) / 2 : width;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const std::uint16_t* Y = planeRow(f, 0, y);
        const std::uint16_t* U = planeRow(f, 1, y);
        const std::uint16_t* V = planeRow(f, 2, y);
        const std::uint16_t* A = Alpha ? planeRow(f, 3, y) : nullptr;
        auto* out = reinterpret_cast<std::uint16_t*>(dst + static_cast<std::size_t>(y - rowBegin) * pitch);
        for (int x = 0; x < width; ++x) {
            std::uint16_t a = 0xFFFF;
            if constexpr (Alpha) {
                const unsigned v = std::min(A[x], kMax);
                // Filling the low bits from the top ones makes full alpha exactly opaque: for
                // 10-bit, 1023 gives 65472 | 63 = 65535. A plain shift would stop at 65472.
                a = static_cast<std::uint16_t>(v << kShift | v >> (Depth - kShift));
            }
            unsigned cb, cr;
            if constexpr (Half) {
                const int c = x >> 1;
                cb = std::min(U[c], kMax) << kShift;
                cr = std::min(V[c], kMax) << kShift;
                // An odd column takes the rounded mean of its two neighbours: codes 512 and 513
                // give (32768 + 32832 + 1) >> 1 = 32800. In an even width the last column has no
                // right neighbour, so it keeps the left sample; reading c + 1 there would pass the
                // end of the row.
                if ((x & 1) && c + 1 < chromaWidth) {
                    cb = (cb + (std::min(U[c + 1], kMax) << kShift) + 1) >> 1;
                    cr = (cr + (std::min(V[c + 1], kMax) << kShift) + 1) >> 1;
                }
            } else {
                cb = std::min(U[x], kMax) << kShift;
                cr = std::min(V[x], kMax) << kShift;
            }
            out[4 * x] = a;
            out[4 * x + 1] = static_cast<std::uint16_t>(std::min(Y[x], kMax) << kShift);
            out[4 * x + 2] = static_cast<std::uint16_t>(cb);
            out[4 * x + 3] = static_cast<std::uint16_t>(cr);
        }
        (void)chromaWidth;
    }
}

inline std::uint16_t toTenBit(std::uint16_t v)
{
    // Adding 32 rounds to the nearest code, and a decoded 10-bit sample (code x 64) returns to
    // exactly its code. The clamp is needed at the top: 65535 + 32 shifted by 6 is 1024, one too
    // many.
    return static_cast<std::uint16_t>(std::min((static_cast<unsigned>(v) + 32) >> 6, 1023u));
}

} // namespace

bool isDecodedFormat(int pixelFormat)
{
    PlanarLayout layout{};
    return layoutOf(pixelFormat, layout);
}

void planarToY416(const AVFrame& f, std::uint8_t* dst, std::size_t pitch, int rowBegin, int rowEnd)
{
    PlanarLayout l{};
    // Any other format leaves dst unwritten and reports nothing; isDecodedFormat answers that
    // question beforehand.
    if (!layoutOf(f.format, l))
        return;
    if (l.depth == 10) {
        if (l.half)
            convertRows<10, true, false>(f, dst, pitch, rowBegin, rowEnd);
        else if (l.alpha)
            convertRows<10, false, true>(f, dst, pitch, rowBegin, rowEnd);
        else
            convertRows<10, false, false>(f, dst, pitch, rowBegin, rowEnd);
    } else {
        if (l.half)
            convertRows<12, true, false>(f, dst, pitch, rowBegin, rowEnd);
        else if (l.alpha)
            convertRows<12, false, true>(f, dst, pitch, rowBegin, rowEnd);
        else
            convertRows<12, false, false>(f, dst, pitch, rowBegin, rowEnd);
    }
}

void y416ToPlanar(const std::uint8_t* src, std::size_t pitch, AVFrame& f, int rowBegin, int rowEnd)
{
    // Any other format is treated as full-width 10-bit chroma, so the caller must pass one of the
    // two formats named in the header, with its planes allocated.
    const bool half = f.format == AV_PIX_FMT_YUV422P10LE;
    const int width = f.width;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(src + static_cast<std::size_t>(y - rowBegin) * pitch);
        auto* Y = reinterpret_cast<std::uint16_t*>(f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0]);
        auto* U = reinterpret_cast<std::uint16_t*>(f.data[1] + static_cast<std::ptrdiff_t>(y) * f.linesize[1]);
        auto* V = reinterpret_cast<std::uint16_t*>(f.data[2] + static_cast<std::ptrdiff_t>(y) * f.linesize[2]);
        for (int x = 0; x < width; ++x) {
            Y[x] = toTenBit(in[4 * x + 1]);
            if (!half) {
                U[x] = toTenBit(in[4 * x + 2]);
                V[x] = toTenBit(in[4 * x + 3]);
            } else if (!(x & 1)) {
                // Even columns hold the untouched chroma samples after planarToY416, so dropping
                // the interpolated odd ones brings 10-bit 4:2:2 back exactly.
                U[x >> 1] = toTenBit(in[4 * x + 2]);
                V[x >> 1] = toTenBit(in[4 * x + 3]);
            }
        }
    }
}

} // namespace DalvVT

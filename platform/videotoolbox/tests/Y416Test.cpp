/*
 * Checks the conversions between FFmpeg's planar 10-bit and 12-bit frames and interleaved 16-bit
 * pixels in the order alpha, luma, Cb, Cr. The decode test fills each plane from a formula and
 * works out every output component on its own, once per pixel format. The encode test goes the
 * other way with values picked around the rounding and clamping limits.
 */
#include "Y416.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FrameFree {
    // av_frame_free wants the address of a pointer so that it can null it; the parameter's own
    // copy serves for that.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// Format and size must be set first, because av_frame_get_buffer works out the planes from them.
// The samples are not initialised.
Frame makeFrame(AVPixelFormat format, int width, int height)
{
    Frame f(av_frame_alloc());
    f->format = format;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// linesize counts bytes, so the row is found on the byte pointer before the cast, and x then
// counts 16-bit samples.
std::uint16_t& at(AVFrame& f, int plane, int x, int y)
{
    return reinterpret_cast<std::uint16_t*>(f.data[plane] + y * f.linesize[plane])[x];
}

// Component c is 0 for alpha, 1 for luma, 2 for Cb and 3 for Cr.
std::uint16_t px(const std::vector<std::uint8_t>& image, std::size_t pitch, int x, int y, int c)
{
    std::uint16_t v;
    std::memcpy(&v, image.data() + y * pitch + 8 * x + 2 * c, 2);
    return v;
}

struct DecodeCase {
    AVPixelFormat format;
    // Factor from a plane's code to 16 bits, for luma and chroma alike: 64 for 10-bit, 16 for
    // 12-bit.
    unsigned yScale;
};

class Y416Decode : public testing::TestWithParam<DecodeCase> {};

// Every plane sample is set from its position so that each output sample can be predicted.
TEST_P(Y416Decode, ScalesCodesAndPlacesChroma)
{
    const DecodeCase c = GetParam();
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
    const int depth = d->comp[0].depth, half = d->log2_chroma_w;
    const bool alpha = d->nb_components == 4;
    const unsigned top = (1u << depth) - 1;
    constexpr int W = 7, H = 2; // odd width: the last 4:2:2 column has no right neighbour
    Frame f = makeFrame(c.format, W, H);
    // Chroma width is rounded up: 7 luma columns have 4 chroma columns in 4:2:2.
    const int cw = half ? (W + 1) / 2 : W;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            at(*f, 0, x, y) = std::uint16_t((x * 97 + y * 31 + 5) % (top + 1));
            if (alpha)
                at(*f, 3, x, y) = std::uint16_t(x == 0 ? top : x == 1 ? 0 : (x * 211 + y) % (top + 1));
        }
        for (int x = 0; x < cw; ++x) {
            at(*f, 1, x, y) = std::uint16_t((x * 131 + y * 17 + 1) % (top + 1));
            // Cr falls with x while Cb rises, so swapped chroma planes cannot pass.
            at(*f, 2, x, y) = std::uint16_t(top - (x * 59 + y * 7) % (top + 1));
        }
    }
    const std::size_t pitch = 64;
    // The filler makes a write past the 56 bytes of pixels in a 64-byte row visible.
    std::vector<std::uint8_t> out(pitch * H, 0xEE);
    ASSERT_TRUE(DalvVT::isDecodedFormat(c.format));
    DalvVT::planarToY416(*f, out.data(), pitch, 0, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const unsigned a = alpha ? at(*f, 3, x, y) : 0;
            // Alpha repeats its top bits in the low ones so that full scale is reached: 10-bit
            // 1023 becomes 65472 | 63 = 65535. The plain factor used for the other components
            // would stop at 65472.
            const unsigned wantA = !alpha ? 0xFFFF : depth == 10 ? (a << 6 | a >> 4) : (a << 4 | a >> 8);
            EXPECT_EQ(px(out, pitch, x, y, 0), wantA) << x;
            EXPECT_EQ(px(out, pitch, x, y, 1), at(*f, 0, x, y) * c.yScale) << x;
            for (int p = 1; p <= 2; ++p) {
                // In 4:2:2 an even column takes its chroma sample as it is, and an odd one the
                // mean of its two neighbours. Halving after scaling keeps the half code: Cb codes
                // 1 and 132 give 133 * 64 / 2 = 4256.
                unsigned want;
                if (!half)
                    want = at(*f, p, x, y) * c.yScale;
                else if (x % 2 == 0 || x / 2 + 1 >= cw)
                    want = at(*f, p, x / 2, y) * c.yScale;
                else
                    want = (at(*f, p, x / 2, y) + at(*f, p, x / 2 + 1, y)) * c.yScale / 2;
                EXPECT_EQ(px(out, pitch, x, y, p + 1), want) << "x " << x << " plane " << p;
            }
        }
    if (alpha) {
        EXPECT_EQ(px(out, pitch, 0, 0, 0), 0xFFFF); // full alpha stays full
        EXPECT_EQ(px(out, pitch, 1, 0, 0), 0);
    }
    // The row tail past the pixels is left alone.
    EXPECT_EQ(out[W * 8], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Formats, Y416Decode,
                         testing::Values(DecodeCase{AV_PIX_FMT_YUV422P10LE, 64}, DecodeCase{AV_PIX_FMT_YUV444P10LE, 64},
                                         DecodeCase{AV_PIX_FMT_YUVA444P10LE, 64}, DecodeCase{AV_PIX_FMT_YUV422P12LE, 16},
                                         DecodeCase{AV_PIX_FMT_YUV444P12LE, 16}, DecodeCase{AV_PIX_FMT_YUVA444P12LE, 16}));

// One format differs in chroma height, the other only in byte order, so matching depth and chroma
// width is not enough.
TEST(Y416, OtherDecodedFormatsAreNotRead)
{
    EXPECT_FALSE(DalvVT::isDecodedFormat(AV_PIX_FMT_YUV420P10LE));
    EXPECT_FALSE(DalvVT::isDecodedFormat(AV_PIX_FMT_YUV422P10BE));
}

TEST(Y416, EncodingRoundsClampsAndTakesTheEvenColumnsChroma)
{
    // Codes are rounded to the nearest multiple of 64: 31 gives 0 and 32 gives 1. From 65504 on,
    // rounding would reach 1024, which must be held at 1023.
    const std::uint16_t samples[] = {0, 31, 32, 64 * 940 + 31, 64 * 940 + 32, 65472, 65503, 65504, 0xFFFF};
    const std::uint16_t codes[] = {0, 0, 1, 940, 941, 1023, 1023, 1023, 1023};
    constexpr int W = 9;
    std::vector<std::uint8_t> in(W * 8);
    for (int x = 0; x < W; ++x) {
        // Cb runs through the samples backwards, so it cannot be mistaken for luma or Cr.
        const std::uint16_t pixel[4] = {std::uint16_t(x * 1000), samples[x], samples[W - 1 - x], samples[x]};
        std::memcpy(in.data() + 8 * x, pixel, 8);
    }
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE}) {
        Frame f = makeFrame(format, W, 1);
        DalvVT::y416ToPlanar(in.data(), in.size(), *f, 0, 1);
        const bool half = format == AV_PIX_FMT_YUV422P10LE;
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(at(*f, 0, x, 0), codes[x]) << x;
            // The chroma of odd columns is dropped, not averaged in. Column 2 lands in chroma
            // column 1 with Cb code 1023 and Cr code 1.
            if (half && x % 2)
                continue;
            const int c = half ? x / 2 : x;
            EXPECT_EQ(at(*f, 1, c, 0), codes[W - 1 - x]) << x;
            EXPECT_EQ(at(*f, 2, c, 0), codes[x]) << x;
        }
    }
}

} // namespace

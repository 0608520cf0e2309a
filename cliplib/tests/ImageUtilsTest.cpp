/*
 * Tests image scaling mainly by comparing it with a slow, plain Lanczos filter written here.
 * Images are rows of four 16-bit components per pixel, of which the first is expected to be 0 in
 * the output and the other three are filtered. Further tests cover clamping, empty sizes, the SDK
 * version text and the non-owning host memory block.
 */
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/ImageUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Image = std::vector<std::uint16_t>;

// The filter written out plainly in double precision.
double lanczos(double d)
{
    d = std::fabs(d);
    if (d >= 3)
        return 0;
    // The case t == 0 is the limit value 1; the formula would divide zero by zero there.
    auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    return sinc(d) * sinc(d / 3);
}

// Computes every output pixel from a window of 6 by 6 source pixels. The window is not widened
// when shrinking, so a strong reduction skips source pixels.
Image reference(const Image& src, unsigned sw, unsigned sh, unsigned dw, unsigned dh)
{
    Image out(std::size_t{dw} * dh * 4, 0);
    for (unsigned y = 0; y < dh; ++y)
        for (unsigned x = 0; x < dw; ++x) {
            // Maps pixel centres: from width 40 to 17, x = 0 lands at 0.5 * 40 / 17 - 0.5, about
            // 0.68.
            const double cx = (x + 0.5) * sw / dw - 0.5, cy = (y + 0.5) * sh / dh - 0.5;
            // The cast rounds toward zero, so from width 1 to 3 the first centre, about -0.33,
            // gives index 0 and not -1.
            const long ix = static_cast<long>(cx), iy = static_cast<long>(cy);
            double acc[4] = {0, 0, 0, 0}, sum = 0;
            for (long j = iy - 2; j <= iy + 3; ++j)
                for (long k = ix - 2; k <= ix + 3; ++k) {
                    // Pixels outside the image are left out, and dividing by the sum of the
                    // weights used makes up for them at the borders.
                    if (j < 0 || k < 0 || j >= long(sh) || k >= long(sw))
                        continue;
                    const double w = lanczos(cy - j) * lanczos(cx - k);
                    for (int c = 1; c < 4; ++c)
                        acc[c] += w * src[(std::size_t(j) * sw + k) * 4 + c];
                    sum += w;
                }
            // The lobes can push a value outside the 16-bit range, so it is clamped before the
            // cast, which drops the fraction.
            for (int c = 1; c < 4 && sum != 0; ++c)
                out[(std::size_t(y) * dw + x) * 4 + c] =
                    static_cast<std::uint16_t>(std::clamp(acc[c] / sum, 0.0, 65535.0));
        }
    return out;
}

Image scale(const Image& src, unsigned sw, unsigned sh, unsigned dw, unsigned dh)
{
    // The filler is non-zero so that components the scaler fails to write stand out, including the
    // first one, which must become 0.
    Image out(std::size_t{dw} * dh * 4, 0xABCD);
    DalvLib::scaleImage(reinterpret_cast<const std::uint8_t*>(src.data()), reinterpret_cast<std::uint8_t*>(out.data()),
                        sw, sh, dw, dh);
    return out;
}

struct ScaleCase {
    unsigned sw, sh, dw, dh;
};

// GoogleTest finds this by name and prints the sizes instead of raw bytes when a case fails.
void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
}

class ScaleImage : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleImage, MatchesAPlainReferenceWithinOneCodeValue)
{
    const ScaleCase c = GetParam();
    std::mt19937 rng(c.sw * 31 + c.dh);
    Image src(std::size_t{c.sw} * c.sh * 4);
    // The largest value, at width 64, is 63 * 997 + 63 = 62874, so the ramp never wraps in 16
    // bits.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint16_t>((i / 4 % c.sw) * 997 + rng() % 64) ; // a ramp with noise
    const Image got = scale(src, c.sw, c.sh, c.dw, c.dh);
    const Image want = reference(src, c.sw, c.sh, c.dw, c.dh);
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i % 4 == 0)
            ASSERT_EQ(got[i], 0) << i;
        else
            ASSERT_NEAR(got[i], want[i], 1) << "component " << i;
    }
}

// Covers shrinking, enlarging, equal size, a single output row and a single source pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleImage,
                         testing::Values(ScaleCase{40, 30, 17, 9}, ScaleCase{16, 8, 37, 21}, ScaleCase{9, 9, 9, 9},
                                         ScaleCase{64, 3, 5, 1}, ScaleCase{1, 1, 3, 2}));

TEST(ScaleImage, SameSizeKeepsOrLowersByOne)
{
    Image src(8 * 6 * 4);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint16_t>(i * 1237 % 60000);
    const Image out = scale(src, 8, 6, 8, 6);
    for (std::size_t i = 0; i < src.size(); ++i)
        if (i % 4 != 0) {
            EXPECT_LE(out[i], src[i]);
            // The sum is computed as int, so it cannot wrap at 65535.
            EXPECT_GE(out[i] + 1, src[i]);
        }
}

TEST(ScaleImage, OvershootIsClampedNotWrapped)
{
    // A hard black/white edge enlarged: the lobes overshoot both ends.
    const unsigned w = 8, h = 1;
    Image src(w * h * 4, 0);
    for (unsigned x = w / 2; x < w; ++x)
        for (int c = 1; c < 4; ++c)
            src[x * 4 + c] = 65535;
    const Image out = scale(src, w, h, 31, 1);
    // The edge lies between source pixels 3 and 4. Output 11 maps to about 2.47 and output 20 to
    // about 4.79; outputs 12 to 19 lie around the edge and are not checked.
    for (unsigned x = 0; x < 31; ++x) {
        if (x < 12) {
            EXPECT_LT(out[x * 4 + 1], 20000) << x; // dark side stays dark, no wrap to white
        }
        if (x > 19) {
            EXPECT_GT(out[x * 4 + 1], 45000) << x; // bright side stays bright, no wrap to black
        }
    }
}

TEST(ScaleImage, FewerRowsThanWorkersAndEmptySizes)
{
    Image src(4 * 4 * 4, 1000);
    const Image out = scale(src, 4, 4, 3, 1);
    // A flat image must stay flat; 999 is accepted for a loss of one in rounding.
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(i % 4 == 0 ? out[i] == 0 : (out[i] == 1000 || out[i] == 999)) << i << " " << out[i];
    EXPECT_NO_THROW(scale(src, 4, 4, 0, 0));
    // With no source pixels the output must still be written, since scale() filled it with a
    // non-zero value.
    const Image fromEmpty = scale(Image{}, 0, 0, 2, 2);
    for (std::uint16_t v : fromEmpty)
        EXPECT_EQ(v, 0);
}

TEST(ImageSdkVersion, Is901)
{
    EXPECT_EQ(DalvLib::imageSdkVersion(), "9.0.1");
}

TEST(HostMemBlock, ViewsTheBufferWithoutOwningIt)
{
    std::uint8_t buffer[16];
    const DalvLib::HostMemBlock block(buffer, sizeof buffer);
    EXPECT_EQ(block.platform(), DalvLib::Platform::CPU);
    // The same address shows that the block refers to the buffer and made no copy; a copied block
    // below shares it too.
    EXPECT_EQ(block.data().ptr, buffer);
    EXPECT_EQ(block.constData().size, 16u);
    EXPECT_EQ(block.nativeHandle(), nullptr);
    const DalvLib::HostMemBlock copy = block;
    EXPECT_EQ(copy.constData().ptr, buffer);
    const DalvLib::HostMemBlock empty(nullptr, 0);
    EXPECT_EQ(empty.data().ptr, nullptr);
    EXPECT_EQ(empty.data().size, 0u);
    EXPECT_EQ(empty.platform(), DalvLib::Platform::CPU);
}

} // namespace

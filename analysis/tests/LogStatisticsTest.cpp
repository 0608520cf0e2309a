/*
 * Measures small synthetic log pictures with logStatistics and compares the figures with sums made
 * here from the published formula. The pictures are encoded with that formula, while the function
 * under test gets the library curve of the same name, so a difference in either the curve or the
 * statistics shows up. Further tests take single pixels at chosen exposures, including black and
 * full code, and inputs that must report zero pixels.
 */
#include "DalvAnalysis/LogStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace DalvAnalysis;

namespace {

// The camera maker's published curves, written out here: code = a log2(linear + b) + c.
struct Published {
    const char* name;
    double a, b, c;
    // Exact inverse of code(): undo the offset and scale, raise 2 to the result, then take b off
    // again. Below the code for zero light it turns negative.
    double linear(double code) const { return std::exp2((code - c) / a) - b; }
    double code(double linear) const { return a * std::log2(linear + b) + c; }
};
constexpr Published kPublished[] = {{"Tonra3", 0.072505, 0.0100, 0.57371}, {"Tonra4", 0.055996, 0.0045, 0.51654}};

// 5 x 3 RgbF32 log code: each channel a different exposure from -5 to +5 stops, so no two pixels agree.
struct Picture {
    static constexpr std::uint32_t kWidth = 5;
    static constexpr std::uint32_t kHeight = 3;
    std::vector<float> samples;
    explicit Picture(const Published& curve)
        : samples(kWidth * kHeight * 3)
    {
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (std::uint32_t c = 0; c < 3; ++c) {
                    // Exposure grows with x, y and c, so the first sample is the lowest at -5
                    // stops and the last, at x 4, y 2, c 2, is the highest: -5 + 8 + 1 + 0.5 =
                    // 4.5. The test below relies on this order to know where the extremes sit.
                    const double stops = -5.0 + 2.0 * x + 0.5 * y + 0.25 * c;
                    samples[(y * kWidth + x) * 3 + c] = static_cast<float>(curve.code(0.18 * std::exp2(stops)));
                }
    }
    ImageView view() const
    {
        // The view is given a pointer into samples, so keep the picture alive while using it. Rows
        // are packed: 5 pixels of 12 bytes make 60 bytes, and 3 rows make 180.
        return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4, kWidth, kHeight,
            kWidth * 12, PixelLayout::RgbF32};
    }
};

struct LogAreaCase {
    const char* name;
    Area area;
    Area inside; // the part within the picture
};

// Every figure against a sum over the area's pixels decoded with the published formula.
TEST(LogStatisticsTest, FiguresEqualTheCurvesFormulaOverTheArea)
{
    // Areas read x, y, width, height. The last one starts at column 3, row 1 and must be cut to
    // columns 3 to 4 and rows 1 to 2, which leaves 4 pixels.
    const LogAreaCase cases[] = {{"one pixel", {2, 1, 1, 1}, {2, 1, 1, 1}}, {"a row", {0, 2, 5, 1}, {0, 2, 5, 1}},
        {"whole", {0, 0, 5, 3}, {0, 0, 5, 3}}, {"past the edges", {3, 1, 100, 100}, {3, 1, 2, 2}}};
    for (const Published& curve : kPublished) {
        const Picture picture(curve);
        const std::optional<LogCurve> named = logCurveNamed(curve.name);
        ASSERT_TRUE(named.has_value());
        for (const LogAreaCase& test : cases) {
            SCOPED_TRACE(std::string(curve.name) + " " + test.name);
            const LogStatistics s = logStatistics(picture.view(), test.area, *named, LumaWeights{});
            ASSERT_EQ(s.pixels, std::uint64_t(test.inside.width) * test.inside.height);
            long double codeSum[3] = {};
            long double linearSum[3] = {};
            // Starting values beyond any luma in the picture, so the first pixel replaces both.
            double lowLuma = 1e300, highLuma = -1e300;
            for (std::uint32_t y = test.inside.y; y < test.inside.y + test.inside.height; ++y)
                for (std::uint32_t x = test.inside.x; x < test.inside.x + test.inside.width; ++x) {
                    double linear[3];
                    for (int c = 0; c < 3; ++c) {
                        // Read back the stored float rather than the exact code, so the reference
                        // starts from the same rounded value as the function under test.
                        const double code = picture.samples[(y * Picture::kWidth + x) * 3 + c];
                        linear[c] = curve.linear(code);
                        codeSum[c] += code;
                        linearSum[c] += linear[c];
                    }
                    // These weights have to match a default LumaWeights, which is what the call
                    // above passes.
                    const double luma = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
                    lowLuma = std::min(lowLuma, luma);
                    highLuma = std::max(highLuma, luma);
                }
            const double n = static_cast<double>(s.pixels);
            double meanLinear[3];
            for (int c = 0; c < 3; ++c) {
                meanLinear[c] = static_cast<double>(linearSum[c]) / n;
                EXPECT_NEAR(s.code[c].mean, static_cast<double>(codeSum[c]) / n, 1e-9) << c;
                // The tolerance is relative above 1 and absolute below it, since linear values
                // here run from about 0.006 to 4.
                EXPECT_NEAR(s.linear[c].mean, meanLinear[c], 1e-9 * std::max(1.0, meanLinear[c])) << c;
            }
            // Red is the lowest channel of the top-left pixel and blue the highest of the bottom-right one.
            const std::uint32_t left = test.inside.x, top = test.inside.y;
            const std::uint32_t right = test.inside.x + test.inside.width - 1, bottom = test.inside.y + test.inside.height - 1;
            const double lowRed = picture.samples[(top * Picture::kWidth + left) * 3];
            const double highBlue = picture.samples[(bottom * Picture::kWidth + right) * 3 + 2];
            EXPECT_DOUBLE_EQ(s.code[0].min, lowRed);
            EXPECT_DOUBLE_EQ(s.code[2].max, highBlue);
            EXPECT_NEAR(s.linear[0].min, curve.linear(lowRed), 1e-12 * std::max(1.0, curve.linear(lowRed)));
            EXPECT_NEAR(s.linear[2].max, curve.linear(highBlue), 1e-12 * std::max(1.0, curve.linear(highBlue)));
            // Luma is a weighted sum, so the mean luma follows from the channel means. The mean in
            // stops is the log of that mean, not the mean of the logs: lumas 0.18 and 0.72 average
            // 0.45, which is 1.32 stops and not 1.
            const double meanLuma = 0.2126 * meanLinear[0] + 0.7152 * meanLinear[1] + 0.0722 * meanLinear[2];
            EXPECT_NEAR(s.stops.mean, std::log2(meanLuma / 0.18), 1e-9);
            EXPECT_NEAR(s.stops.min, std::log2(lowLuma / 0.18), 1e-9);
            EXPECT_NEAR(s.stops.max, std::log2(highLuma / 0.18), 1e-9);
            // The brightest sample, at 4.5 stops, has a code of about 0.72 on Tonra3 and 0.63 on
            // Tonra4, and the darkest lies above black, so neither count may rise.
            EXPECT_EQ(s.clippedPixels, 0u);
            EXPECT_EQ(s.crushedPixels, 0u);
        }
    }
}

// One pixel per case on a single-channel picture: its value in all three channels, and the stops it makes.
TEST(LogStatisticsTest, SinglePixelsReadTheirExposure)
{
    const Published& tonra4 = kPublished[1];
    const LogCurve curve = *logCurveNamed("Tonra4");
    struct Case {
        double code;
        double stops;
        bool clipped;
        bool crushed;
    };
    const double black = tonra4.code(0.0);
    const double inf = std::numeric_limits<double>::infinity();
    // Middle grey is 0.18, so 8 times it is 3 stops and a 32nd of it is -5. Code 1.0 decodes to
    // about 397, or 11.1 stops, and counts as clipped. Zero light has no finite log, and a code
    // below black decodes to a negative value; both must give minus infinity and count as crushed.
    const Case cases[] = {{tonra4.code(0.18), 0.0, false, false}, {tonra4.code(0.18 * 8), 3.0, false, false},
        {tonra4.code(0.18 / 32), -5.0, false, false}, {1.0, std::log2(tonra4.linear(1.0) / 0.18), true, false},
        {black, -inf, false, true}, {black - 0.05, -inf, false, true}};
    std::vector<float> samples;
    for (const Case& c : cases)
        samples.push_back(static_cast<float>(c.code));
    // Built only after the last push_back, because a growing vector may move its data and leave
    // the pointer dangling.
    const ImageView view{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4,
        static_cast<std::uint32_t>(samples.size()), 1, samples.size() * 4, PixelLayout::MonoF32};
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        const LogStatistics s = logStatistics(view, {i, 0, 1, 1}, curve, LumaWeights{});
        ASSERT_EQ(s.pixels, 1u);
        // The single value stands for all three channels. As the luma weights add up to 1, the
        // luma equals that value and the expected stops need no weighting.
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(s.code[c].mean, samples[i]);
        // Infinities are compared for equality, because the difference of two equal infinities is
        // NaN and fits no tolerance.
        if (std::isinf(cases[i].stops)) {
            EXPECT_EQ(s.stops.mean, -inf);
            EXPECT_EQ(s.stops.min, -inf);
        } else {
            // The code was rounded to float: an error of 1.5e-8 near 0.38, divided by a, is about
            // 3e-7 stops, well inside the tolerance.
            EXPECT_NEAR(s.stops.mean, cases[i].stops, 1e-5);
            EXPECT_NEAR(s.stops.max, cases[i].stops, 1e-5);
        }
        EXPECT_EQ(s.clippedPixels, cases[i].clipped ? 1u : 0u);
        EXPECT_EQ(s.crushedPixels, cases[i].crushed ? 1u : 0u);
    }
}

TEST(LogStatisticsTest, NothingToMeasureGivesNoPixels)
{
    const Picture picture(kPublished[0]);
    const LogCurve curve = *logCurveNamed("Tonra3");
    // Columns run from 0 to 4, so x = 5 is the first one outside.
    EXPECT_EQ(logStatistics(picture.view(), {5, 0, 1, 1}, curve, LumaWeights{}).pixels, 0u) << "outside";
    EXPECT_EQ(logStatistics(picture.view(), {1, 1, 0, 1}, curve, LumaWeights{}).pixels, 0u) << "empty";
    ImageView cut = picture.view();
    // One float less, 176 bytes instead of 180, so the last blue sample of the full area is
    // missing.
    cut.byteSize -= 4;
    EXPECT_EQ(logStatistics(cut, {0, 0, 5, 3}, curve, LumaWeights{}).pixels, 0u) << "block too short";
    ImageView display = picture.view();
    // Only the layout changes. At 8 bytes a pixel the block is still large enough, so the zero
    // must come from the layout and not from the size.
    display.layout = PixelLayout::RgbaU16;
    EXPECT_EQ(logStatistics(display, {0, 0, 1, 1}, curve, LumaWeights{}).pixels, 0u) << "not a log signal";
}

} // namespace

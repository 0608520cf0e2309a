#include "DalvAnalysis/FalseColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <cstring>
#include <string>
#include <vector>

using namespace DalvAnalysis;

namespace {

// A row of 4 x 4 patches of RgbF32 log code, one per value.
struct Chart {
    std::vector<float> samples;
    std::uint32_t patches = 0;
    static constexpr std::uint32_t kSide = 4;

    explicit Chart(const std::vector<std::array<double, 3>>& codes)
        : samples(codes.size() * kSide * kSide * 3), patches(static_cast<std::uint32_t>(codes.size()))
    {
        const std::uint32_t width = patches * kSide;
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    samples[(std::size_t(y) * width + x) * 3 + c] = static_cast<float>(codes[x / kSide][c]);
    }
    ImageView view() const
    {
        return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4, patches * kSide, kSide,
            std::uint64_t(patches) * kSide * 12, PixelLayout::RgbF32};
    }
};

std::string bandName(FalseColourScale scale, const std::array<std::uint8_t, 3>& colour)
{
    for (const FalseColourBand& band : falseColourBands(scale))
        if (band.colour == colour)
            return band.name;
    return "grey";
}

// Grey patches from -6 to +6 stops of 0.18, a clipped and a crushed one, encoded with each camera curve: each
// shows in the band its exposure names.
TEST(FalseColourTest, ChartPatchesShowInTheirStopBands)
{
    const std::vector<std::pair<int, std::string>> expected = {{-6, "-5 and under"}, {-5, "-5 and under"},
        {-4, "-2 to -5"}, {-3, "-2 to -5"}, {-2, "-2 to -5"}, {-1, "grey"}, {0, "middle grey \u00B11/3 stop"},
        {1, "+1 (skin highlights)"}, {2, "+2 to +5"}, {3, "+2 to +5"}, {4, "+2 to +5"}, {5, "+5 stops and over"},
        {6, "+5 stops and over"}};
    for (const char* name : {"Tonra3", "Tonra4"}) {
        SCOPED_TRACE(name);
        const LogCurve curve = *logCurveNamed(name);
        std::vector<std::array<double, 3>> codes;
        for (const auto& [stop, band] : expected) {
            // The curve's own formula, written out: code = a log2(linear + b) + c.
            const double code = curve.a * std::log2(0.18 * std::exp2(stop) + curve.b) + curve.c;
            codes.push_back({code, code, code});
        }
        codes.push_back({1.0, 0.6, 0.6});                  // one channel at the top code
        const double black = curve.a * std::log2(curve.b) + curve.c;
        codes.push_back({black - 0.01, black - 0.01, black - 0.01}); // below black
        const Chart chart(codes);
        const std::vector<std::uint8_t> picture
            = falseColourPicture(chart.view(), FalseColourScale::LogStops, curve, LumaWeights{});
        ASSERT_EQ(picture.size(), std::size_t(chart.patches) * Chart::kSide * Chart::kSide * 4);
        const std::uint32_t width = chart.patches * Chart::kSide;
        const auto patchBand = [&](std::uint32_t patch) {
            const std::uint8_t* p = &picture[(std::size_t(2) * width + patch * Chart::kSide + 1) * 4];
            return bandName(FalseColourScale::LogStops, {p[0], p[1], p[2]});
        };
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(patchBand(static_cast<std::uint32_t>(i)), expected[i].second) << "stop " << expected[i].first;
        EXPECT_EQ(patchBand(static_cast<std::uint32_t>(expected.size())), "clipped");
        EXPECT_EQ(patchBand(static_cast<std::uint32_t>(expected.size() + 1)), "crushed");
    }
}

// The probe's log figures against the curve's formula, decoded independently: linear = 2^((code - c) / a) - b.
TEST(FalseColourTest, LogReadingsDecodeWithTheCurvesFormula)
{
    const LogCurve curve = *logCurveNamed("Tonra4");
    for (double code : {0.2, 0.38, 0.51654, 0.7, 0.93}) {
        const LogReading r = readLog(curve, LumaWeights{}, code, code, code);
        const double linear = std::exp2((code - curve.c) / curve.a) - curve.b;
        EXPECT_NEAR(r.linear[1], linear, 1e-12 * std::max(1.0, linear)) << code;
        EXPECT_NEAR(r.stops, std::log2(linear / 0.18), 1e-9) << code;
    }
    // The area figure is the reading of the mean code.
    const Chart chart({{0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}});
    const std::optional<LogReading> mean = readLogArea(chart.view(), {2, 0, 4, 4}, curve, LumaWeights{});
    ASSERT_TRUE(mean.has_value());
    EXPECT_NEAR(mean->code[0], 0.5, 1e-6);
    EXPECT_FALSE(readLogArea(chart.view(), {8, 0, 1, 1}, curve, LumaWeights{}).has_value());
}

// Display-referred clips: percent of the top code in IRE-style bands.
TEST(FalseColourTest, DisplayCodeShowsInIreBands)
{
    const std::vector<std::pair<double, std::string>> patches = {{0.01, "crushed (under 2 IRE)"},
        {0.05, "2 to 10 IRE (shadows)"}, {0.30, "grey"}, {0.45, "41 to 48 IRE (middle grey)"},
        {0.55, "52 to 58 IRE (skin)"}, {0.95, "93 to 99 IRE (highlights)"}, {1.0, "clipped (100 IRE)"}};
    std::vector<std::uint16_t> samples;
    for (const auto& [value, band] : patches) {
        const auto v = static_cast<std::uint16_t>(std::lround(value * 65535.0));
        samples.insert(samples.end(), {v, v, v, 65535});
    }
    const ImageView view{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2,
        static_cast<std::uint32_t>(patches.size()), 1, patches.size() * 8, PixelLayout::RgbaU16};
    const std::vector<std::uint8_t> picture
        = falseColourPicture(view, FalseColourScale::DisplayIre, LogCurve{}, LumaWeights{});
    ASSERT_EQ(picture.size(), patches.size() * 4);
    for (std::size_t i = 0; i < patches.size(); ++i)
        EXPECT_EQ(bandName(FalseColourScale::DisplayIre, {picture[i * 4], picture[i * 4 + 1], picture[i * 4 + 2]}),
            patches[i].second)
            << patches[i].first;
}

TEST(FalseColourTest, AnUnreadableImageGivesNoPicture)
{
    const std::vector<float> few(5, 0.5f);
    const ImageView view{reinterpret_cast<const std::uint8_t*>(few.data()), few.size() * 4, 2, 1, 24, PixelLayout::RgbF32};
    EXPECT_TRUE(falseColourPicture(view, FalseColourScale::LogStops, *logCurveNamed("Tonra3"), LumaWeights{}).empty());
}

} // namespace

// Raw clips: the clip plane marks "clipped" beside the top code. Raw white at EI 800 is +6 stops, Tonra4 code ~0.71,
// far under the top code: marked it is red, unmarked its stop band; the top code stays clipped (the encoding's
// own clip); a plane of another size gives no picture.
TEST(FalseColourTest, AClipPlaneDecidesClippedForRawPictures)
{
    const LogCurve curve = *logCurveNamed("Tonra4");
    const double rawWhite = curve.a * std::log2(0.18 * 64.0 + curve.b) + curve.c;
    ASSERT_LT(rawWhite, 0.75);
    const Chart chart({{rawWhite, rawWhite, rawWhite}, {rawWhite, rawWhite, rawWhite}, {1.0, 1.0, 1.0}});
    const std::uint32_t width = chart.patches * Chart::kSide;
    const auto shown = [&](const std::vector<std::uint8_t>& picture, std::uint32_t patch) {
        const std::uint8_t* p = &picture[(std::size_t(1) * width + patch * Chart::kSide + 2) * 4];
        return bandName(FalseColourScale::LogStops, {p[0], p[1], p[2]});
    };
    // Marked: the first patch, and one pixel of the second.
    std::vector<std::uint8_t> plane(std::size_t(width) * Chart::kSide, 0);
    for (std::uint32_t y = 0; y < Chart::kSide; ++y)
        for (std::uint32_t x = 0; x < Chart::kSide; ++x)
            plane[std::size_t(y) * width + x] = 1;
    plane[std::size_t(3) * width + Chart::kSide] = 7;
    const std::vector<std::uint8_t> masked
        = falseColourPicture(chart.view(), FalseColourScale::LogStops, curve, LumaWeights{}, plane);
    ASSERT_EQ(masked.size(), std::size_t(width) * Chart::kSide * 4);
    EXPECT_EQ(shown(masked, 0), "clipped");
    EXPECT_EQ(shown(masked, 1), "+5 stops and over");
    EXPECT_EQ(shown(masked, 2), "clipped");
    // Every pixel of the first two patches against the plane, read back by colour.
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (i % width >= 2 * Chart::kSide)
            continue;
        const bool red = masked[i * 4] == 255 && masked[i * 4 + 1] == 0 && masked[i * 4 + 2] == 0;
        EXPECT_EQ(red, plane[i] != 0) << "pixel " << i;
    }
    // Without a plane: today's rule, the top code.
    const std::vector<std::uint8_t> plain = falseColourPicture(chart.view(), FalseColourScale::LogStops, curve, LumaWeights{});
    EXPECT_EQ(shown(plain, 0), "+5 stops and over");
    EXPECT_EQ(shown(plain, 2), "clipped");
    plane.pop_back();
    EXPECT_TRUE(falseColourPicture(chart.view(), FalseColourScale::LogStops, curve, LumaWeights{}, plane).empty());
}

namespace {

// The band of a pixel of log code written out independently: linear = 2^((code - c) / a) - b above the curve's
// black, its tangent below; stops of the Rec. 709 luma from 0.18; the table's half-open bands. Sets toEdge to the
// distance in stops to the nearest band edge (infinite for clipped and crushed pixels).
std::array<std::uint8_t, 3> formulaColour(const LogCurve& curve, float r, float g, float b, double& toEdge)
{
    toEdge = std::numeric_limits<double>::infinity();
    const double limit = 1022.5 / 1023.0;
    const std::span<const FalseColourBand> bands = falseColourBands(FalseColourScale::LogStops);
    if (r >= limit || g >= limit || b >= limit)
        return bands.front().colour;
    const double black = curve.a * std::log2(curve.b) + curve.c;
    const auto decode = [&](double code) {
        return code >= black ? std::exp2((code - curve.c) / curve.a) - curve.b
                             : (code - black) * curve.b * std::log(2.0) / curve.a;
    };
    const double y = 0.2126 * decode(r) + 0.7152 * decode(g) + 0.0722 * decode(b);
    if (!(y > 0))
        return bands.back().colour;
    const double stops = std::log2(y / 0.18);
    for (double edge : {-4.5, -1.5, -1.0 / 3.0, 1.0 / 3.0, 0.5, 1.5, 4.5})
        toEdge = std::min(toEdge, std::fabs(stops - edge));
    for (std::size_t i = 1; i + 1 < bands.size(); ++i)
        if (stops >= bands[i].low && stops < bands[i].high)
            return bands[i].colour;
    const double grey = std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 1.0);
    const auto v = static_cast<std::uint8_t>(std::lround(grey * 255.0));
    return {v, v, v};
}

} // namespace

// Every pixel of a dense sweep of grey codes, codes a few float steps either side of each band edge, random colours
// and codes beyond the curve (negative, over the top, infinite, not a number): the picture shows the band the
// curve's formula gives, and exactly what the per-pixel reading (readLog, bandOf) gives. The formula written here
// would be allowed to differ only where its stops lie within 1e-9 of an edge; in float codes none does.
TEST(FalseColourTest, BandsAgreeWithTheFormulaOverEveryCode)
{
    for (const char* name : {"Tonra3", "Tonra4"}) {
        SCOPED_TRACE(name);
        const LogCurve curve = *logCurveNamed(name);
        std::vector<std::array<float, 3>> pixels;
        for (int i = 0; i <= 400000; ++i) {
            const auto code = static_cast<float>(-0.1 + 1.4 * i / 400000.0);
            pixels.push_back({code, code, code});
        }
        for (double edge : {-4.5, -1.5, -1.0 / 3.0, 1.0 / 3.0, 0.5, 1.5, 4.5}) {
            const auto code = static_cast<float>(curve.a * std::log2(0.18 * std::exp2(edge) + curve.b) + curve.c);
            float below = code;
            float above = code;
            for (int k = 0; k < 40; ++k) {
                pixels.push_back({below, below, below});
                pixels.push_back({above, above, above});
                pixels.push_back({above, code, below});
                below = std::nextafter(below, -1.0f);
                above = std::nextafter(above, 2.0f);
            }
        }
        std::mt19937 random(117);
        std::uniform_real_distribution<float> codes(-0.05f, 1.1f);
        for (int i = 0; i < 200000; ++i)
            pixels.push_back({codes(random), codes(random), codes(random)});
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (float odd : {-inf, -3.0f, 1.25f, 1.3f, 7.0f, inf, nan})
            pixels.push_back({odd, 0.4f, 0.4f}), pixels.push_back({0.4f, odd, 0.2f}), pixels.push_back({odd, odd, odd});
        while (pixels.size() % 1024 != 0)
            pixels.push_back({0.4f, 0.4f, 0.4f});
        const ImageView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 12, 1024,
            static_cast<std::uint32_t>(pixels.size() / 1024), 1024 * 12, PixelLayout::RgbF32};
        // Eight pixels at a time (where the processor has AVX2) and one at a time: the same picture.
        std::vector<std::uint8_t> scalar;
        ASSERT_TRUE(falseColourPictureAtStep(
            view, FalseColourScale::LogStops, curve, LumaWeights{}, {}, 1, scalar, 1, Counting::Scalar));
        const std::vector<std::uint8_t> picture
            = falseColourPicture(view, FalseColourScale::LogStops, curve, LumaWeights{});
        ASSERT_EQ(picture.size(), pixels.size() * 4);
        ASSERT_TRUE(scalar == picture) << "the picture one pixel at a time differs";
        std::size_t nearEdges = 0;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const auto [r, g, b] = pixels[i];
            const std::array<std::uint8_t, 3> shown{picture[i * 4], picture[i * 4 + 1], picture[i * 4 + 2]};
            ASSERT_EQ(picture[i * 4 + 3], 255);
            // As read one pixel at a time.
            const LogReading reading = readLog(curve, LumaWeights{}, r, g, b);
            const std::optional<std::size_t> band
                = bandOf(FalseColourScale::LogStops, reading.stops, reading.clipped, reading.crushed);
            std::array<std::uint8_t, 3> read{};
            if (band) {
                read = falseColourBands(FalseColourScale::LogStops)[*band].colour;
            } else {
                const auto v = static_cast<std::uint8_t>(
                    std::lround(std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 1.0) * 255.0));
                read = {v, v, v};
            }
            ASSERT_EQ(shown, read) << "pixel " << i << " codes " << r << " " << g << " " << b;
            double toEdge = 0;
            const std::array<std::uint8_t, 3> expected = formulaColour(curve, r, g, b, toEdge);
            nearEdges += toEdge < 1e-5 ? 1 : 0;
            if (shown != expected) {
                ++differ;
                EXPECT_LT(toEdge, 1e-9) << "pixel " << i << " codes " << r << " " << g << " " << b;
            }
        }
        // The sweep reaches within a float step of the edges (a step of code is about 1e-6 stops there); none of
        // the pixels differs from the formula written here.
        EXPECT_GT(nearEdges, 100u);
        EXPECT_EQ(differ, 0u);
    }
}

// A picture at a step (the size it is shown at when the view shrinks the image): each of its pixels is the band the
// curve's formula gives the image pixel in the middle of its block (the last block's clamped to the image), the
// clip plane read there too; display code the same against the whole picture. Its buffer is kept between pictures
// of one size; step 0 and an unreadable image give none.
namespace {

// Random log codes with a clip plane marking about one pixel in five, and random 16-bit display code, of one size.
struct RandomImages {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> log;
    std::vector<std::uint8_t> plane;
    std::vector<std::uint16_t> display;

    RandomImages(std::mt19937& random, std::uint32_t w, std::uint32_t h)
        : width(w)
        , height(h)
        , log(std::size_t(w) * h * 3)
        , plane(std::size_t(w) * h)
    {
        std::uniform_real_distribution<float> code(0.0f, 1.0f);
        for (float& v : log)
            v = code(random);
        for (std::uint8_t& v : plane)
            v = random() % 5 == 0 ? 1 : 0;
    }
    ImageView logView() const
    {
        return {reinterpret_cast<const std::uint8_t*>(log.data()), log.size() * 4, width, height,
            std::uint64_t(width) * 12, PixelLayout::RgbF32};
    }
    // Made after the log signal's pictures, so each test draws its numbers in the order it always did.
    ImageView displayView(std::mt19937& random)
    {
        display.assign(std::size_t(width) * height * 4, 0);
        for (std::uint16_t& v : display)
            v = static_cast<std::uint16_t>(random() & 0xFFFF);
        return {reinterpret_cast<const std::uint8_t*>(display.data()), display.size() * 2, width, height,
            std::uint64_t(width) * 8, PixelLayout::RgbaU16};
    }
};

} // namespace

TEST(FalseColourTest, APictureAtAStepShowsEachBlocksMiddlePixel)
{
    const LogCurve curve = *logCurveNamed("Tonra4");
    std::mt19937 random(117);
    struct Case {
        std::uint32_t width, height, step;
    };
    // Rows of several groups of eight picture pixels, ending just before, at and after the image's last column.
    const Case cases[] = {{13, 7, 1}, {13, 7, 2}, {13, 7, 3}, {16, 8, 4}, {17, 9, 4}, {5, 3, 8}, {1, 1, 2}, {64, 36, 5},
        {15, 4, 2}, {16, 3, 2}, {17, 3, 2}, {70, 9, 3}, {130, 5, 2}, {99, 6, 6}, {40, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at step " << c.step);
        RandomImages images(random, c.width, c.height);
        const std::vector<float>& log = images.log;
        std::vector<std::uint8_t>& plane = images.plane;
        const ImageView view = images.logView();
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> bare;
        ASSERT_TRUE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, out));
        ASSERT_TRUE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, {}, c.step, bare));
        const std::uint32_t w = (c.width + c.step - 1) / c.step;
        const std::uint32_t h = (c.height + c.step - 1) / c.step;
        ASSERT_EQ(out.size(), std::size_t(w) * h * 4);
        ASSERT_EQ(bare.size(), out.size());
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::uint32_t x = std::min(i * c.step + c.step / 2, c.width - 1);
                const std::uint32_t y = std::min(j * c.step + c.step / 2, c.height - 1);
                const std::size_t at = std::size_t(y) * c.width + x;
                double toEdge = 0;
                const std::array<std::uint8_t, 3> formula
                    = formulaColour(curve, log[at * 3], log[at * 3 + 1], log[at * 3 + 2], toEdge);
                const std::array<std::uint8_t, 3> want
                    = plane[at] != 0 ? falseColourBands(FalseColourScale::LogStops).front().colour : formula;
                const std::uint8_t* got = &out[(std::size_t(j) * w + i) * 4];
                ASSERT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                    (std::array<std::uint8_t, 4>{want[0], want[1], want[2], 255}))
                    << "picture pixel " << i << "," << j << " (image " << x << "," << y << ")";
                const std::uint8_t* unmarked = &bare[(std::size_t(j) * w + i) * 4];
                ASSERT_EQ((std::array<std::uint8_t, 4>{unmarked[0], unmarked[1], unmarked[2], unmarked[3]}),
                    (std::array<std::uint8_t, 4>{formula[0], formula[1], formula[2], 255}))
                    << "picture without a plane, pixel " << i << "," << j << " (image " << x << "," << y << ")";
            }
        // Display code: the whole picture's pixel at the same place.
        const ImageView shown = images.displayView(random);
        const std::vector<std::uint8_t> whole = falseColourPicture(shown, FalseColourScale::DisplayIre, curve, LumaWeights{});
        ASSERT_TRUE(falseColourPictureAtStep(shown, FalseColourScale::DisplayIre, curve, LumaWeights{}, {}, c.step, out));
        ASSERT_EQ(out.size(), std::size_t(w) * h * 4);
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::uint32_t x = std::min(i * c.step + c.step / 2, c.width - 1);
                const std::uint32_t y = std::min(j * c.step + c.step / 2, c.height - 1);
                ASSERT_EQ(std::memcmp(&out[(std::size_t(j) * w + i) * 4], &whole[(std::size_t(y) * c.width + x) * 4], 4), 0)
                    << "display picture pixel " << i << "," << j;
            }
        // The plane made at the step (only the pixels read, one byte a picture pixel): the same picture; a plane
        // at another step, or of another size, gives none.
        std::vector<std::uint8_t> stepped(std::size_t(w) * h);
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i)
                stepped[std::size_t(j) * w + i] = plane[std::size_t(std::min(j * c.step + c.step / 2, c.height - 1)) * c.width
                    + std::min(i * c.step + c.step / 2, c.width - 1)];
        std::vector<std::uint8_t> fromFull, fromStepped;
        ASSERT_TRUE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, fromFull));
        ASSERT_TRUE(falseColourPictureAtStep(
            view, FalseColourScale::LogStops, curve, LumaWeights{}, stepped, c.step, fromStepped, c.step));
        EXPECT_EQ(fromStepped, fromFull);
        if (c.step > 1) {
            EXPECT_FALSE(falseColourPictureAtStep(
                view, FalseColourScale::LogStops, curve, LumaWeights{}, stepped, c.step, out, c.step + 1));
            stepped.push_back(0);
            EXPECT_FALSE(falseColourPictureAtStep(
                view, FalseColourScale::LogStops, curve, LumaWeights{}, stepped, c.step, out, c.step));
        }
        // Once more at the same size: the same buffer.
        const std::uint8_t* before = out.data();
        ASSERT_TRUE(falseColourPictureAtStep(shown, FalseColourScale::DisplayIre, curve, LumaWeights{}, {}, c.step, out));
        EXPECT_EQ(out.data(), before);
        // No step, a plane of another size, an unreadable image: nothing.
        EXPECT_FALSE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, 0, out));
        EXPECT_TRUE(out.empty());
        plane.push_back(0);
        EXPECT_FALSE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, out));
        ImageView cut = view;
        cut.byteSize -= 4;
        EXPECT_FALSE(falseColourPictureAtStep(cut, FalseColourScale::LogStops, curve, LumaWeights{}, {}, c.step, out));
        EXPECT_TRUE(out.empty());
    }
}

// A picture for fewer shown pixels than the step's blocks: each shown pixel (i, j) holds the band of the image
// pixel in the middle of the block its centre falls in when the step's picture is stretched over the same pixels,
// ((i + 0.5) * blocks / shown), by the curve's formula and the clip plane (whole, or at the step); the same picture
// the step's gives sampled there; display code alike; rows and columns packed, sides past the blocks clamped.
TEST(FalseColourTest, APictureForFewerShownPixelsHoldsTheBlockUnderEachPixel)
{
    const LogCurve curve = *logCurveNamed("Tonra4");
    std::mt19937 random(1170);
    struct Case {
        std::uint32_t width, height, step, shownWidth, shownHeight;
    };
    const Case cases[] = {{13, 7, 1, 9, 5}, {13, 7, 1, 13, 4}, {130, 5, 2, 40, 2}, {130, 9, 2, 64, 0}, {200, 50, 2, 67, 17},
        {99, 6, 6, 10, 1}, {17, 9, 4, 50, 50}, {70, 9, 3, 23, 3}, {41, 3, 1, 1, 1}, {257, 11, 2, 128, 6},
        // Groups of eight shown columns up to the image's last column, and a group short of it.
        {1001, 4, 2, 500, 3}, {1000, 4, 2, 497, 2}, {301, 5, 3, 77, 2}, {64, 3, 1, 63, 3}, {48, 2, 2, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at step " << c.step << " shown "
                                        << c.shownWidth << " x " << c.shownHeight);
        RandomImages images(random, c.width, c.height);
        const std::vector<float>& log = images.log;
        const std::vector<std::uint8_t>& plane = images.plane;
        const ImageView view = images.logView();
        const std::uint32_t blocksWide = (c.width + c.step - 1) / c.step;
        const std::uint32_t blocksHigh = (c.height + c.step - 1) / c.step;
        const std::uint32_t w = c.shownWidth == 0 ? blocksWide : std::min(c.shownWidth, blocksWide);
        const std::uint32_t h = c.shownHeight == 0 ? blocksHigh : std::min(c.shownHeight, blocksHigh);
        const auto blockUnder = [](std::uint32_t index, std::uint32_t blocks, std::uint32_t pixels) {
            return static_cast<std::uint32_t>(std::floor((index + 0.5) * blocks / pixels));
        };
        std::vector<std::uint8_t> stepped(std::size_t(blocksWide) * blocksHigh);
        for (std::uint32_t j = 0; j < blocksHigh; ++j)
            for (std::uint32_t i = 0; i < blocksWide; ++i)
                stepped[std::size_t(j) * blocksWide + i] = plane[std::size_t(std::min(j * c.step + c.step / 2, c.height - 1))
                        * c.width + std::min(i * c.step + c.step / 2, c.width - 1)];
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(falseColourPictureAtStep(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, whole));
        // Over a picture of another size first: every byte is written.
        std::vector<std::uint8_t> out(std::size_t(blocksWide) * blocksHigh * 4 + 40, 0xAB);
        std::vector<std::uint8_t> fromStepped, scalar;
        const ShownSize shown{c.shownWidth, c.shownHeight};
        ASSERT_TRUE(falseColourPictureShown(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, shown, out));
        ASSERT_TRUE(falseColourPictureShown(
            view, FalseColourScale::LogStops, curve, LumaWeights{}, stepped, c.step, shown, fromStepped, c.step));
        ASSERT_TRUE(falseColourPictureShown(view, FalseColourScale::LogStops, curve, LumaWeights{}, plane, c.step, shown,
            scalar, 1, Counting::Scalar));
        ASSERT_EQ(out.size(), std::size_t(w) * h * 4);
        EXPECT_EQ(fromStepped, out);
        EXPECT_EQ(scalar, out);
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::uint32_t bx = blockUnder(i, blocksWide, w);
                const std::uint32_t by = blockUnder(j, blocksHigh, h);
                const std::uint32_t x = std::min(bx * c.step + c.step / 2, c.width - 1);
                const std::uint32_t y = std::min(by * c.step + c.step / 2, c.height - 1);
                const std::size_t at = std::size_t(y) * c.width + x;
                double toEdge = 0;
                const std::array<std::uint8_t, 3> want = plane[at] != 0
                    ? falseColourBands(FalseColourScale::LogStops).front().colour
                    : formulaColour(curve, log[at * 3], log[at * 3 + 1], log[at * 3 + 2], toEdge);
                const std::uint8_t* got = &out[(std::size_t(j) * w + i) * 4];
                ASSERT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                    (std::array<std::uint8_t, 4>{want[0], want[1], want[2], 255}))
                    << "shown pixel " << i << "," << j << " (image " << x << "," << y << ")";
                ASSERT_EQ(std::memcmp(got, &whole[(std::size_t(by) * blocksWide + bx) * 4], 4), 0)
                    << "shown pixel " << i << "," << j << " against the step's picture";
            }
        // Display code: the whole picture's pixel under each shown pixel.
        const ImageView codes = images.displayView(random);
        const std::vector<std::uint8_t> full = falseColourPicture(codes, FalseColourScale::DisplayIre, curve, LumaWeights{});
        ASSERT_TRUE(falseColourPictureShown(codes, FalseColourScale::DisplayIre, curve, LumaWeights{}, {}, c.step, shown, out));
        ASSERT_EQ(out.size(), std::size_t(w) * h * 4);
        for (std::uint32_t j = 0; j < h; ++j)
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::uint32_t x = std::min(blockUnder(i, blocksWide, w) * c.step + c.step / 2, c.width - 1);
                const std::uint32_t y = std::min(blockUnder(j, blocksHigh, h) * c.step + c.step / 2, c.height - 1);
                ASSERT_EQ(std::memcmp(&out[(std::size_t(j) * w + i) * 4], &full[(std::size_t(y) * c.width + x) * 4], 4), 0)
                    << "display picture pixel " << i << "," << j;
            }
        // A stepped plane of another step or size: nothing.
        EXPECT_FALSE(falseColourPictureShown(
            view, FalseColourScale::LogStops, curve, LumaWeights{}, stepped, c.step, shown, out, c.step + 1));
        EXPECT_TRUE(out.empty());
    }
}

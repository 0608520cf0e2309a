/*
 * Checks the minimum, mean, maximum and pixel count that probeStatistics takes from a rectangle of
 * 16-bit samples, and the rounding of eightBitCode. Figures come back on a 0 to 1 scale, so they
 * are multiplied by 65535 before being compared with sample values. Input that cannot be read
 * shows as a pixel count of 0, so the count is checked ahead of the figures.
 */
#include "DalvAnalysis/ProbeStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace DalvAnalysis;

namespace {

// A 4 x 3 RGBA picture whose red is 1000 * (x + 1) + y, green 65535 - red, blue 7, so that every figure below
// can be worked out by hand.
std::vector<std::uint16_t> picture()
{
    std::vector<std::uint16_t> samples(4 * 3 * 4);
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint16_t* p = &samples[(y * 4 + x) * 4];
            p[0] = static_cast<std::uint16_t>(1000 * (x + 1) + y);
            p[1] = static_cast<std::uint16_t>(65535 - p[0]);
            p[2] = 7;
            p[3] = 65535;
        }
    }
    return samples;
}

// Expected figures for red, in 16-bit sample units. The mean of green is derived from them as
// 65535 minus the red mean.
struct AreaCase {
    const char* name;
    Area area;
    std::uint64_t pixels;
    double redMin;
    double redMean;
    double redMax;
};

TEST(ProbeStatisticsTest, AreasGiveTheirMinimumMeanAndMaximum)
{
    const std::vector<std::uint16_t> samples = picture();
    const U16Pixels pixels{samples.data(), samples.size(), 4, 3, 4};
    // Areas are x, y, width, height. Two by two at (1, 0) takes the reds 2000, 2001, 3000 and
    // 3001, mean 2500.5. The 10 x 10 area at (3, 2) keeps the one pixel that lies in the picture,
    // red 4002.
    const std::vector<AreaCase> cases = {
        {"one pixel", {2, 1, 1, 1}, 1, 3001, 3001, 3001},
        {"a row of two", {0, 2, 2, 1}, 2, 1002, 1502, 2002},
        {"two by two", {1, 0, 2, 2}, 4, 2000, 2500.5, 3001},
        {"clamped to the picture", {3, 2, 10, 10}, 1, 4002, 4002, 4002},
        {"the whole picture", {0, 0, 4, 3}, 12, 1000, 2501, 4002},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeStatistics s = probeStatistics(pixels, c.area);
        ASSERT_EQ(s.pixels, c.pixels);
        EXPECT_DOUBLE_EQ(s.min[0] * 65535.0, c.redMin);
        EXPECT_NEAR(s.mean[0] * 65535.0, c.redMean, 1e-9);
        EXPECT_DOUBLE_EQ(s.max[0] * 65535.0, c.redMax);
        EXPECT_NEAR(s.mean[1] * 65535.0, 65535.0 - c.redMean, 1e-9);
        EXPECT_DOUBLE_EQ(s.max[2] * 65535.0, 7.0);
    }
}

TEST(ProbeStatisticsTest, AMonochromePictureHasItsValueInEveryChannel)
{
    const std::vector<std::uint16_t> samples = {0, 65535, 32768, 100};
    // The area is column 1, which holds 65535 and 100.
    const ProbeStatistics s = probeStatistics({samples.data(), samples.size(), 2, 2, 1}, {1, 0, 1, 2});
    ASSERT_EQ(s.pixels, 2u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(s.min[c], 100 / 65535.0);
        EXPECT_DOUBLE_EQ(s.max[c], 1.0);
    }
}

TEST(ProbeStatisticsTest, UnreadableInputGivesNoPixels)
{
    // A 2 x 2 RGBA picture needs 16 samples, so 15 is one short. Three channels would need just
    // 12, so that case turns on the channel count. The huge size would wrap to 4 samples in 32-bit
    // arithmetic and seem to fit.
    const std::vector<std::uint16_t> samples(16, 1);
    const struct {
        const char* name;
        U16Pixels pixels;
        Area area;
    } cases[] = {
        {"no data", {nullptr, 16, 2, 2, 4}, {0, 0, 1, 1}},
        {"too few samples", {samples.data(), 15, 2, 2, 4}, {0, 0, 1, 1}},
        {"three channels", {samples.data(), 16, 2, 2, 3}, {0, 0, 1, 1}},
        {"empty area", {samples.data(), 16, 2, 2, 4}, {0, 0, 0, 1}},
        {"area outside", {samples.data(), 16, 2, 2, 4}, {2, 0, 1, 1}},
        {"huge size", {samples.data(), 16, 0xFFFFFFFFu, 0xFFFFFFFFu, 4}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probeStatistics(c.pixels, c.area).pixels, 0u) << c.name;
    }
}

TEST(ProbeStatisticsTest, EightBitCodesRoundAndClamp)
{
    EXPECT_EQ(eightBitCode(0.0), 0);
    EXPECT_EQ(eightBitCode(1.0), 255);
    // 0.5 * 255 is 127.5 and goes up to 128, while the 127.4 of the next check goes down.
    EXPECT_EQ(eightBitCode(0.5), 128);
    EXPECT_EQ(eightBitCode(127.0 / 255.0 + 0.4 / 255.0), 127);
    EXPECT_EQ(eightBitCode(-0.2), 0);
    EXPECT_EQ(eightBitCode(1.5), 255);
    EXPECT_EQ(eightBitCode(std::nan("")), 0);
}

} // namespace

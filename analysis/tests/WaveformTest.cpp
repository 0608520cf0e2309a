#include "DalvAnalysis/Waveform.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace DalvAnalysis;

namespace {

// The rows of a grid's column that hold samples.
std::vector<std::uint32_t> litRows(const DensityGrid& grid, std::uint32_t column)
{
    std::vector<std::uint32_t> rows;
    for (std::uint32_t row = 0; row < grid.height; ++row) {
        if (grid.at(column, row) != 0)
            rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(Waveform, AHorizontalRampIsOneStraightDiagonal)
{
    // 1024 columns from code 0 to code 1023: column x holds 16-bit x * 65535 / 1023.
    const U16Picture ramp(1024, 9, [](std::uint32_t x, std::uint32_t) {
        const auto v = static_cast<std::uint16_t>(std::lround(x * 65535.0 / 1023.0));
        return std::array<std::uint16_t, 3>{v, v, v};
    });
    const std::vector<DensityGrid> grids =
        waveformOf(ramp.view(), std::nullopt, LumaWeights{}, {Channel::Luma}, WaveformOptions{1024, 1024, 1, 1});
    ASSERT_EQ(grids.size(), 1u);
    for (std::uint32_t x = 0; x < 1024; ++x) {
        const std::vector<std::uint32_t> rows = litRows(grids[0], x);
        ASSERT_EQ(rows, std::vector<std::uint32_t>{x}) << "column " << x;
        EXPECT_EQ(grids[0].at(x, x), 9u);
    }
}

TEST(Waveform, FlatPatchesDrawOneLineEachAtTheirCodes)
{
    // Three vertical patches, in the parade each channel at its own code.
    struct Patch {
        std::uint16_t r, g, b;
        std::uint32_t rCode, gCode, bCode;
    };
    const std::vector<Patch> patches{{0, 65535, 32800, 0, 1023, 512}, {6400, 12800, 19200, 100, 200, 300},
        {65535, 0, 64, 1023, 0, 1}};
    const U16Picture picture(300, 20, [&](std::uint32_t x, std::uint32_t) {
        const Patch& p = patches[x / 100];
        return std::array<std::uint16_t, 3>{p.r, p.g, p.b};
    });
    const std::vector<DensityGrid> grids = waveformOf(picture.view(), std::nullopt, LumaWeights{},
        {Channel::Red, Channel::Green, Channel::Blue}, WaveformOptions{150, 1024, 1, 1});
    ASSERT_EQ(grids.size(), 3u);
    for (std::uint32_t column = 0; column < 150; ++column) {
        const Patch& p = patches[column / 50];
        EXPECT_EQ(litRows(grids[0], column), std::vector<std::uint32_t>{p.rCode}) << column;
        EXPECT_EQ(litRows(grids[1], column), std::vector<std::uint32_t>{p.gCode}) << column;
        EXPECT_EQ(litRows(grids[2], column), std::vector<std::uint32_t>{p.bCode}) << column;
        EXPECT_EQ(grids[0].at(column, p.rCode), 2u * 20u); // two picture columns per grid column
    }
}

TEST(Waveform, FewerLevelsBinCodesTogetherAndStepsSampleFewerPixels)
{
    const U16Picture grey(64, 64, [](std::uint32_t, std::uint32_t) { return std::array<std::uint16_t, 3>{40000, 40000, 40000}; });
    const auto grids = waveformOf(grey.view(), Area{0, 0, 32, 64}, LumaWeights{}, {Channel::Green},
        WaveformOptions{16, 256, 2, 4});
    ASSERT_EQ(grids[0].width, 16u);
    ASSERT_EQ(grids[0].height, 256u);
    // Code 624 in 256 levels is row 156; 16 columns of 32 / 2 sampled columns: one each; 16 sampled rows.
    for (std::uint32_t column = 0; column < 16; ++column)
        EXPECT_EQ(grids[0].at(column, 156), 16u) << column;
    std::uint64_t total = 0;
    for (std::uint32_t c : grids[0].counts)
        total += c;
    EXPECT_EQ(total, 16u * 16u);
}

TEST(Waveform, NarrowAreasGetNoMoreColumnsThanPixelsAndBadViewsStayEmpty)
{
    const U16Picture grey(10, 4, [](std::uint32_t, std::uint32_t) { return std::array<std::uint16_t, 3>{0, 0, 0}; });
    EXPECT_EQ(waveformOf(grey.view(), Area{2, 0, 3, 4}, LumaWeights{}, {Channel::Luma}, WaveformOptions{})[0].width, 3u);
    ImageView broken = grey.view();
    broken.byteSize = 10;
    const auto grids = waveformOf(broken, std::nullopt, LumaWeights{}, {Channel::Luma}, WaveformOptions{});
    for (std::uint32_t c : grids[0].counts)
        ASSERT_EQ(c, 0u);
}

TEST(Waveform, SamplingStepKeepsTheSamplesNearTheBudget)
{
    struct Row {
        Area area;
        std::uint64_t budget;
        std::uint32_t step;
    };
    const std::vector<Row> rows{{{0, 0, 1920, 1080}, 1u << 22, 1}, {{0, 0, 4096, 2160}, 1u << 20, 3},
        {{0, 0, 3840, 2160}, 1000000, 3}, {{0, 0, 100, 100}, 0, 1}};
    for (const Row& row : rows) {
        const std::uint32_t step = samplingStep(row.area, row.budget);
        EXPECT_EQ(step, row.step);
        if (row.budget) {
            EXPECT_LE(std::uint64_t(row.area.width / step) * (row.area.height / step), row.budget);
        }
    }
}

TEST(Waveform, TheVectorCountingDrawsTheSameGridsAsTheScalarCodeAndAPlainCount)
{
    // Noise over every code, and runs of equal pixels (neighbours in one cell, as in smooth pictures, up to the
    // whole row); widths and areas that leave pixels past the last group of eight, and grid columns that do not
    // divide the width.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_int_distribution<int> runLength(1, 24);
    const auto noise = [&] {
        return std::array<std::uint16_t, 3>{std::uint16_t(sample(random)), std::uint16_t(sample(random)),
            std::uint16_t(sample(random))};
    };
    std::array<std::uint16_t, 3> held{};
    int left = 0;
    const U16Picture noisy(203, 37, [&](std::uint32_t, std::uint32_t) { return noise(); });
    const U16Picture runs(203, 37, [&](std::uint32_t, std::uint32_t y) {
        if (y == 5)
            return std::array<std::uint16_t, 3>{1000, 40000, 65535};
        if (left-- <= 0) {
            held = noise();
            left = runLength(random);
        }
        return held;
    });
    for (const U16Picture* pictureOf : {&noisy, &runs}) {
        const U16Picture& picture = *pictureOf;
        SCOPED_TRACE(pictureOf == &noisy ? "noise" : "runs");
        struct Row {
            std::optional<Area> area;
            std::uint32_t columns, levels, step;
        };
        // Grids of narrow columns (four samples a column or more, as a parade's) and of wide ones.
        const std::vector<Row> rows{{std::nullopt, 64, 1024, 1}, {std::nullopt, 40, 1024, 1},
            {std::nullopt, 203, 256, 1}, {Area{3, 2, 190, 30}, 17, 1000, 1}, {Area{5, 1, 9, 9}, 9, 1024, 1},
            {std::nullopt, 50, 512, 2}};
        const std::vector<Channel> channels{Channel::Red, Channel::Green, Channel::Blue, Channel::Luma};
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.columns << " columns, " << row.levels << " levels, step "
                                            << row.step << (row.area ? " area" : " whole"));
            WaveformOptions options{row.columns, row.levels, row.step, row.step, Counting::Scalar};
            const auto scalar = waveformOf(picture.view(), row.area, LumaWeights{}, channels, options);
            options.counting = Counting::Fastest;
            const auto fastest = waveformOf(picture.view(), row.area, LumaWeights{}, channels, options);
            ASSERT_EQ(scalar.size(), 4u);
            ASSERT_EQ(fastest.size(), 4u);
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(scalar[c].counts == fastest[c].counts) << "channel " << c;
            // Red counted plainly, in double.
            const Area a = clampArea(picture.view(), row.area);
            std::vector<std::uint32_t> red(std::size_t(fastest[0].width) * fastest[0].height, 0);
            for (std::uint32_t y = a.y; y < a.y + a.height; y += row.step) {
                for (std::uint32_t x = 0; x < a.width; x += row.step) {
                    const double v = picture.samples[(std::size_t(y) * picture.width + a.x + x) * 4];
                    const auto code = static_cast<std::uint32_t>(std::lround(v * 1023.0 / 65535.0));
                    const std::uint32_t column
                        = static_cast<std::uint32_t>(std::uint64_t(x) * fastest[0].width / a.width);
                    ++red[std::size_t(code * row.levels / 1024) * fastest[0].width + column];
                }
            }
            EXPECT_TRUE(red == fastest[0].counts);
        }
    }
}

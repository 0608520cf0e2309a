#include "DalvAnalysis/Waveform.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>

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

/*
 * Checks waveformOf, samplingStep, countLuma and binsOfTrace on synthetic pictures whose counts
 * can be worked out by hand or by a slow loop. The expected numbers rest on three rules: a 16-bit
 * value v has the code round(v * 1023 / 65535), a code lands in grid row code * levels / 1024, and
 * pixel x of an area lands in grid column x * columns / width. The first tests use ramps and flat
 * colours; later ones compare Counting::Fastest with Counting::Scalar and with plain counts in
 * double. The random generators have fixed seeds, so a failure can be repeated.
 */
#include "DalvAnalysis/Waveform.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
        // Rounding to 16 bits moves a value by at most half a step, while codes lie about 64 steps
        // apart, so each column still rounds back to its own code: x = 1 gives 64, and 64 * 1023 /
        // 65535 is 0.999, hence code 1.
        const auto v = static_cast<std::uint16_t>(std::lround(x * 65535.0 / 1023.0));
        return std::array<std::uint16_t, 3>{v, v, v};
    });
    const std::vector<DensityGrid> grids =
        waveformOf(ramp.view(), std::nullopt, LumaWeights{}, {Channel::Luma}, WaveformOptions{1024, 1024, 1, 1});
    ASSERT_EQ(grids.size(), 1u);
    for (std::uint32_t x = 0; x < 1024; ++x) {
        const std::vector<std::uint32_t> rows = litRows(grids[0], x);
        ASSERT_EQ(rows, std::vector<std::uint32_t>{x}) << "column " << x;
        // The 9 pixels of a picture column share one value, so they pile up in the single cell
        // where row equals column.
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
    // The codes are the 16-bit values scaled and rounded: 32800 * 1023 / 65535 is 512.007, so 512,
    // and 6400 gives 99.9, so 100. The values 0 and 65535 reach the two end rows.
    const std::vector<Patch> patches{{0, 65535, 32800, 0, 1023, 512}, {6400, 12800, 19200, 100, 200, 300},
        {65535, 0, 64, 1023, 0, 1}};
    const U16Picture picture(300, 20, [&](std::uint32_t x, std::uint32_t) {
        const Patch& p = patches[x / 100];
        return std::array<std::uint16_t, 3>{p.r, p.g, p.b};
    });
    const std::vector<DensityGrid> grids = waveformOf(picture.view(), std::nullopt, LumaWeights{},
        {Channel::Red, Channel::Green, Channel::Blue}, WaveformOptions{150, 1024, 1, 1});
    ASSERT_EQ(grids.size(), 3u);
    // 150 grid columns over 300 pixels take two pixels each, so the patch borders at pixels 100
    // and 200 fall exactly on grid columns 50 and 100 and no column mixes two patches.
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
    // The cell checks above look at row 156 alone; the total of 256 shows that no sample was
    // counted in another row.
    std::uint64_t total = 0;
    for (std::uint32_t c : grids[0].counts)
        total += c;
    EXPECT_EQ(total, 16u * 16u);
}

TEST(Waveform, NarrowAreasGetNoMoreColumnsThanPixelsAndBadViewsStayEmpty)
{
    const U16Picture grey(10, 4, [](std::uint32_t, std::uint32_t) { return std::array<std::uint16_t, 3>{0, 0, 0}; });
    // The default column count is cut down to the area's 3 pixels; a wider grid would have columns
    // that no pixel maps to.
    EXPECT_EQ(waveformOf(grey.view(), Area{2, 0, 3, 4}, LumaWeights{}, {Channel::Luma}, WaveformOptions{})[0].width, 3u);
    ImageView broken = grey.view();
    // The picture holds 10 * 4 pixels of four 16-bit samples, 320 bytes, so a size of 10
    // contradicts the view. waveformOf must still return a grid for the channel, since grids[0] is
    // read, but without a single count.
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
    // 4096 x 2160 at step 2 is 2048 * 1080 = 2211840 samples, over the budget of 1048576, while
    // step 3 gives 1365 * 720 = 982800. Step 2 on 3840 x 2160 still leaves 2073600 samples, so
    // that row needs 3 as well.
    const std::vector<Row> rows{{{0, 0, 1920, 1080}, 1u << 22, 1}, {{0, 0, 4096, 2160}, 1u << 20, 3},
        {{0, 0, 3840, 2160}, 1000000, 3}, {{0, 0, 100, 100}, 0, 1}};
    for (const Row& row : rows) {
        const std::uint32_t step = samplingStep(row.area, row.budget);
        EXPECT_EQ(step, row.step);
        // A budget of 0 yields step 1 and so gives no upper bound to check.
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
        // left is compared before it is decremented, so a drawn length of n gives n + 1 equal
        // pixels: with 1, the next call finds 1 and repeats held, and the one after finds 0 and
        // draws again.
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
            // Agreement between scalar and fastest would not show a mistake common to both, so red
            // is counted once more without either of them.
            std::vector<std::uint32_t> red(std::size_t(fastest[0].width) * fastest[0].height, 0);
            for (std::uint32_t y = a.y; y < a.y + a.height; y += row.step) {
                for (std::uint32_t x = 0; x < a.width; x += row.step) {
                    const double v = picture.samples[(std::size_t(y) * picture.width + a.x + x) * 4];
                    const auto code = static_cast<std::uint32_t>(std::lround(v * 1023.0 / 65535.0));
                    // x is the pixel's offset inside the area, not the number of the sample, so
                    // the column does not depend on the step: with 203 pixels and 50 columns, x =
                    // 100 lands in 5000 / 203 = 24.
                    const std::uint32_t column
                        = static_cast<std::uint32_t>(std::uint64_t(x) * fastest[0].width / a.width);
                    // Cells are stored row after row. The code is binned before it is multiplied
                    // by the width: code 1023 in 1000 levels is 1023000 / 1024 = 999, the last
                    // row.
                    ++red[std::size_t(code * row.levels / 1024) * fastest[0].width + column];
                }
            }
            EXPECT_TRUE(red == fastest[0].counts);
        }
    }
}

TEST(Waveform, TheParadesGridsAndTheLumaCountGiveEveryBinOfAPlainCount)
{
    // Every 16-bit value as red alone and as grey, then noise and runs of equal pixels; rows that leave pixels
    // past the last group of four and eight, and grid columns that do not divide the width.
    constexpr std::uint32_t kWidth = 1003;
    constexpr std::uint32_t kHeight = 149;
    std::mt19937 random(23);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_int_distribution<int> runLength(1, 12);
    std::array<std::uint16_t, 3> held{};
    int left = 0;
    const U16Picture picture(kWidth, kHeight, [&](std::uint32_t x, std::uint32_t y) {
        // The 149447 pixels take the 65536 reds and the 65536 greys, which leaves 18375 for noise
        // and runs, from row 130 on. A picture of fewer than 131072 pixels would miss some of the
        // greys.
        const std::uint32_t i = y * kWidth + x;
        const auto v = static_cast<std::uint16_t>(i % 65536);
        if (i < 65536)
            return std::array<std::uint16_t, 3>{v, 0, 0};
        if (i < 2 * 65536)
            return std::array<std::uint16_t, 3>{v, v, v};
        if (left-- <= 0) {
            held = {std::uint16_t(sample(random)), std::uint16_t(sample(random)), std::uint16_t(sample(random))};
            // In even rows a 0 makes the next call draw a new colour; in odd rows a colour is held
            // for 2 to 13 pixels.
            left = y % 2 == 0 ? 0 : runLength(random);
        }
        return held;
    });
    const FloatPicture floats(picture);
    const ImageView floatView = floats.view();

    // The rule written out: per pixel, in double, R G B rounded to codes and the luma of the weights scaled to codes.
    const auto reference = [&](const ImageView& view, const Area& area, const LumaWeights& w) {
        std::array<std::array<std::uint64_t, 1024>, 4> bins{};
        // The callers add 0.5, so the floor rounds to the nearest code. The clamp is needed
        // because weights can push luma out of range: with the negative weights, pure green at
        // 65535 gives 1.2 * 1023 = 1227.6 and counts at 1023, and pure red gives -102.3 and counts
        // at 0.
        const auto clampCode = [](double v) {
            return static_cast<std::size_t>(std::min(1023.0, std::max(0.0, std::floor(v))));
        };
        for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
            for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
                const std::size_t i = std::size_t(y) * kWidth + x;
                if (view.layout == PixelLayout::RgbaU16) {
                    const std::uint16_t* p = &picture.samples[i * 4];
                    for (int c = 0; c < 3; ++c)
                        ++bins[c][static_cast<std::size_t>(std::lround(p[c] * 1023.0 / 65535.0))];
                    ++bins[3][clampCode(w.r * 1023 / 65535.0 * p[0] + w.g * 1023 / 65535.0 * p[1]
                        + w.b * 1023 / 65535.0 * p[2] + 0.5)];
                } else {
                    const float* p = &floats.samples[i * 3];
                    const double luma = std::clamp(w.r * p[0] + w.g * p[1] + w.b * p[2], 0.0, 1.0);
                    // A NaN luma has no code of its own and is counted at 0.
                    ++bins[3][std::isnan(luma) ? 0 : clampCode(luma * 1023 + 0.5)];
                }
            }
        }
        return bins;
    };
    struct Weights {
        const char* name;
        LumaWeights w;
    };
    // With the last weights greys keep their code, as 100 - 99 = 1, while other colours land far
    // outside the range and are clamped: pure red at 65535 gives 100 * 1023.
    const std::vector<Weights> weights{{"Rec.709", LumaWeights{}}, {"Rec.2020", LumaWeights{0.2627, 0.6780, 0.0593}},
        {"halves", LumaWeights{0.5, 0.5, 0.0}}, {"negative", LumaWeights{-0.1, 1.2, -0.1}},
        {"beyond the fixed point", LumaWeights{100.0, -99.0, 0.0}}};
    const std::vector<std::optional<Area>> areas{std::nullopt, Area{3, 7, 990, 131}, Area{1, 2, 13, 5}};
    const std::vector<Channel> rgb{Channel::Red, Channel::Green, Channel::Blue};
    for (const ImageView& view : {picture.view(), floatView}) {
        for (const Weights& row : weights) {
            for (const std::optional<Area>& area : areas) {
                const Area a = area.value_or(Area{0, 0, kWidth, kHeight});
                const auto expected = reference(view, a, row.w);
                for (const Counting counting : {Counting::Fastest, Counting::Scalar}) {
                    SCOPED_TRACE(std::string(row.name) + (view.layout == PixelLayout::RgbaU16 ? " 16-bit" : " float")
                        + (area ? " area" : " whole") + (counting == Counting::Scalar ? ", scalar" : ", fastest"));
                    Histogram h;
                    // The 7s must be gone afterwards: countLuma has to replace the luma bins, not
                    // add to them.
                    h.bins[3].fill(7);
                    countLuma(view, area, row.w, h, counting);
                    ASSERT_EQ(h.pixels, std::uint64_t(a.width) * a.height);
                    for (int code = 0; code < 1024; ++code)
                        ASSERT_EQ(h.bins[3][code], expected[3][code]) << "luma code " << code;
                    // For float views the reference fills the luma bins alone, so there is nothing
                    // to compare a parade with.
                    if (view.layout != PixelLayout::RgbaU16)
                        continue;
                    // Over the whole width these give about 6 and 27 pixels a column, yet the bins
                    // must come out the same. The second pass finds the first one's bins in
                    // h.bins[c], so binsOfTrace must overwrite them.
                    for (const std::uint32_t columns : {170u, 37u}) {
                        const auto parade
                            = waveformOf(view, area, row.w, rgb, WaveformOptions{columns, kCodes, 1, 1, counting});
                        ASSERT_EQ(parade.size(), 3u);
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_TRUE(binsOfTrace(parade[c], h.bins[c]));
                            for (int code = 0; code < 1024; ++code)
                                ASSERT_EQ(h.bins[c][code], expected[c][code]) << "channel " << c << " code " << code;
                        }
                    }
                }
            }
        }
    }
    // Grids of fewer levels than codes give no bins; a bad view no pixels.
    Histogram h;
    // The 5s show that a refused grid leaves the bins as they were. With 512 levels two codes
    // share a row and cannot be told apart again.
    h.bins[0].fill(5);
    const auto coarse = waveformOf(picture.view(), std::nullopt, LumaWeights{}, rgb, WaveformOptions{64, 512, 1, 1});
    EXPECT_FALSE(binsOfTrace(coarse[0], h.bins[0]));
    EXPECT_EQ(h.bins[0][0], 5u);
    countLuma(ImageView{}, std::nullopt, LumaWeights{}, h);
    EXPECT_EQ(h.pixels, 0u);
    EXPECT_EQ(h.bins[3][0], 0u);
}

TEST(Waveform, CellsOfMoreThanSixteenBitsOfSamplesKeepTheirWholeCounts)
{
    // Flat pictures put every sample of a column in one cell; the heights take that cell to the largest 16-bit
    // count, one past it, and further, on columns of four samples and more, with a row step and a repeated channel.
    struct Row {
        std::uint32_t width, height, columns, rowStep;
    };
    // A cell's count is the pixels of its column times the sampled rows: 5 * 13107 = 65535 is the
    // largest 16-bit count, and 4 * 16384 = 65536 is one past it. The last case splits 9 pixels
    // over 2 columns as 5 and 4.
    const std::vector<Row> rows{{5, 13107, 1, 1}, {4, 16384, 1, 1}, {8, 8192, 2, 1}, {4, 32767, 1, 2},
        {12, 9000, 3, 1}, {9, 7282, 2, 1}};
    // Red is asked for twice, and each of its two grids must hold the full count.
    const std::vector<Channel> channels{Channel::Red, Channel::Green, Channel::Red, Channel::Blue, Channel::Luma};
    const std::array<std::uint16_t, 3> pixel{1000, 40000, 65535};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << ", " << row.columns << " columns, row step "
                                        << row.rowStep);
        const U16Picture picture(row.width, row.height, [&](std::uint32_t, std::uint32_t) { return pixel; });
        WaveformOptions options{row.columns, kCodes, 1, row.rowStep, Counting::Fastest};
        const auto fastest = waveformOf(picture.view(), std::nullopt, LumaWeights{}, channels, options);
        options.counting = Counting::Scalar;
        const auto scalar = waveformOf(picture.view(), std::nullopt, LumaWeights{}, channels, options);
        ASSERT_EQ(fastest.size(), channels.size());
        // Rounds up because a last, partial step still samples its first row: 32767 rows at step 2
        // sample rows 0 to 32766, which makes 16384.
        const std::uint64_t rowsCounted = (row.height + row.rowStep - 1) / row.rowStep;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            EXPECT_TRUE(fastest[k].counts == scalar[k].counts) << "grid " << k;
            // Luma has no component in pixel to look up, so for it the comparison with the scalar
            // grid has to do.
            if (channels[k] == Channel::Luma)
                continue;
            // Each column's samples, counted plainly at the channel's code.
            const std::size_t c = static_cast<std::size_t>(channels[k]);
            // The three codes are 16, 624 and 1023, the first from 1000 * 1023 / 65535 = 15.6.
            const auto code = static_cast<std::uint32_t>(std::lround(pixel[c] * 1023.0 / 65535.0));
            std::vector<std::uint32_t> expected(std::size_t(row.columns) * kCodes, 0);
            for (std::uint32_t x = 0; x < row.width; ++x)
                expected[std::size_t(code) * row.columns + std::uint64_t(x) * row.columns / row.width]
                    += static_cast<std::uint32_t>(rowsCounted);
            EXPECT_TRUE(fastest[k].counts == expected) << "grid " << k;
        }
    }
}

/*
 * Checks the vectorscope from colour to grid cell: chromaOf turns RGB into a colour difference,
 * cellOf finds its cell or refuses it when it lies outside the grid, and vectorscopeOf counts a
 * picture's samples into such cells. Known bars are looked up in the cells of their targets, and
 * the vector counting must fill the same grid as the scalar code.
 */
#include "DalvAnalysis/Vectorscope.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

using namespace DalvAnalysis;

TEST(Vectorscope, TargetsOfTheBarsArePublishedColourDifferences)
{
    // Rec. ITU-R BT.709 colour differences of the 100 % bars: red Cb -0.1146 Cr 0.5, green -0.3854 -0.4542,
    // blue 0.5 -0.0458; secondaries are their negatives.
    struct Row {
        const char* name;
        double cb, cr;
    };
    // The order matters, since targets are compared by index. Colour differences add up, so
    // magenta is red plus blue: Cb -0.1146 + 0.5 = 0.3854.
    const std::vector<Row> rows{{"R", -0.1146, 0.5}, {"Mg", 0.3854, 0.4542}, {"B", 0.5, -0.0458},
        {"Cy", 0.1146, -0.5}, {"G", -0.3854, -0.4542}, {"Yl", -0.5, 0.0458}};
    for (double level : {1.0, 0.75}) {
        // Default weights have to be those of BT.709 for the table to hold. The level scales the
        // differences in proportion, so Cb 0.5 becomes 0.375 at 75 %.
        const auto targets = vectorscopeTargets(LumaWeights{}, level);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << rows[i].name << " at " << level);
            EXPECT_EQ(targets[i].name, rows[i].name);
            EXPECT_NEAR(targets[i].chroma.cb, rows[i].cb * level, 1e-4);
            EXPECT_NEAR(targets[i].chroma.cr, rows[i].cr * level, 1e-4);
        }
    }
}

TEST(Vectorscope, SeventyFivePercentBarsLandInTheirTargetCellsAndGreyInTheCentre)
{
    // Grey, then the six 75 % bars in the order of the targets.
    const std::uint16_t on = 49151; // 0.75 of 65535
    const std::vector<std::array<std::uint16_t, 3>> bars{{on, on, on}, {on, 0, 0}, {on, 0, on}, {0, 0, on},
        {0, on, on}, {0, on, 0}, {on, on, 0}};
    // Each bar is 8 columns by 6 rows, which gives the 48 samples expected in its cell.
    const U16Picture picture(7 * 8, 6, [&](std::uint32_t x, std::uint32_t) { return bars[x / 8]; });
    for (double zoom : {1.0, 2.0}) {
        // 250 cells: no target sits exactly on a cell edge, where float and double may pick neighbours.
        const VectorscopeOptions options{250, zoom, 1};
        const DensityGrid grid = vectorscopeOf(picture.view(), std::nullopt, LumaWeights{}, options);
        std::uint64_t total = 0;
        for (std::uint32_t c : grid.counts)
            total += c;
        const auto targets = vectorscopeTargets(LumaWeights{}, 0.75);
        std::uint32_t column = 0;
        std::uint32_t row = 0;
        std::uint64_t inTargets = 0;
        ASSERT_TRUE(cellOf(Chroma{0, 0}, options, column, row));
        EXPECT_EQ(grid.at(column, row), 48u) << "grey at zoom " << zoom;
        inTargets += grid.at(column, row);
        for (const auto& target : targets) {
            // A target refused here adds nothing to inTargets, so its bar's samples must be absent
            // from the grid as well, or the sum below would differ from the total.
            if (!cellOf(target.chroma, options, column, row))
                continue; // beyond a zoomed grid
            EXPECT_EQ(grid.at(column, row), 48u) << target.name << " at zoom " << zoom;
            inTargets += grid.at(column, row);
        }
        EXPECT_EQ(inTargets, total) << "every sample within the grid is in a target cell";
    }
}

TEST(Vectorscope, ChromaOfGreyIsZeroForAnyWeights)
{
    // The weights add up to 1, so the luma of a grey equals its value and both differences vanish,
    // apart from rounding.
    const LumaWeights rec2020{0.2627, 0.6780, 0.0593};
    for (double v : {0.0, 0.3, 1.0}) {
        const Chroma c = chromaOf(rec2020, v, v, v);
        EXPECT_NEAR(c.cb, 0, 1e-12);
        EXPECT_NEAR(c.cr, 0, 1e-12);
    }
    VectorscopeOptions options{100, 1, 1};
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    // The range includes its lower edge but not its upper one: at zoom 1, -0.5 falls in cell 0 and
    // 0.5 is already outside.
    EXPECT_FALSE(cellOf(Chroma{0.5, 0}, options, column, row));
    EXPECT_TRUE(cellOf(Chroma{-0.5, -0.5}, options, column, row));
    EXPECT_EQ(column, 0u);
    EXPECT_EQ(row, 0u);
}

TEST(Vectorscope, TheVectorCountingFillsTheSameCellsAsTheScalarCode)
{
    // Noise over the whole square, widths that leave pixels past the last group of eight, zooms that put
    // samples outside the grid.
    std::mt19937 random(23);
    std::uniform_int_distribution<int> sample(0, 65535);
    // The braces fix the order of the three draws, so the seed determines the picture completely.
    // 101 columns are twelve groups of eight and 5 more; the 91 of the area leave 3.
    const U16Picture picture(101, 43, [&](std::uint32_t, std::uint32_t) {
        return std::array<std::uint16_t, 3>{std::uint16_t(sample(random)), std::uint16_t(sample(random)),
            std::uint16_t(sample(random))};
    });
    for (const double zoom : {1.0, 2.0, 5.0}) {
        for (const std::optional<Area>& area : {std::optional<Area>{}, std::optional<Area>{Area{2, 3, 91, 17}}}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (area ? " area" : " whole"));
            VectorscopeOptions options{181, zoom, 1, Counting::Scalar};
            const DensityGrid scalar = vectorscopeOf(picture.view(), area, LumaWeights{0.2627, 0.6780, 0.0593}, options);
            options.counting = Counting::Fastest;
            const DensityGrid fastest = vectorscopeOf(picture.view(), area, LumaWeights{0.2627, 0.6780, 0.0593}, options);
            // Whole grids are compared, so a sample placed one cell off fails even when the totals
            // agree.
            EXPECT_TRUE(scalar.counts == fastest.counts);
            std::uint64_t total = 0;
            for (std::uint32_t c : fastest.counts)
                total += c;
            const Area a = clampArea(picture.view(), area);
            // The equality must hold at zoom 1 and fail at 2 and 5, which proves that the larger
            // zooms really do push samples outside. The area alone has 91 * 17 = 1547 samples.
            EXPECT_EQ(total == std::uint64_t(a.width) * a.height, zoom == 1.0) << "at x1 every sample is inside";
        }
    }
}

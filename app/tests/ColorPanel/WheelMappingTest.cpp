/*
 * Checks the mapping between a colour wheel position plus master value and three channel values,
 * in both directions. The forward results are compared with known figures and the clamped flag,
 * and the inverse is judged mainly by feeding its result back through wheelToValues() and
 * comparing channels. Clamped results are left out of the grid, since a cut channel no longer
 * tells where the handle stood.
 */
#include "Presentation/ColorPanel/WheelMapping.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace DalvQt::ColorPanel;

namespace {

// The numbers are lowest, highest and mode. kPower and kSlope share a range but differ in mode,
// which turns the effect round: at the right rim the third channel rises to 1.833 for kSlope and
// falls to 0.5 for kPower.
const WheelScale kOffset{-0.5, 0.5, 0};
const WheelScale kPower{0.5, 2.0, 1};
const WheelScale kSlope{0.5, 2.0, 0};

struct ForwardCase {
    const char* name;
    WheelScale scale;
    QPointF offset;
    double master;
    std::array<double, 3> rgb;
};

} // namespace

TEST(WheelMappingTest, KnownPositions)
{
    // The shifts around the master add up to zero until a channel is cut. kSlope at the right rim
    // moves 1.0 by -0.417, -0.417 and +0.833; kOffset would reach 0.556 in the third channel and
    // stops at 0.5.
    const std::vector<ForwardCase> cases = {
        {"offset centre", kOffset, {0, 0}, 0.0, {0, 0, 0}},
        {"offset right rim", kOffset, {1, 0}, 0.0, {-0.278, -0.278, 0.5}},
        {"offset top rim", kOffset, {0, -1}, 0.0, {0.481, -0.481, 0}},
        {"slope right rim", kSlope, {1, 0}, 1.0, {0.583, 0.583, 1.833}},
        {"slope master 2", kSlope, {0, 0}, 2.0, {2, 2, 2}},
        {"power right rim", kPower, {1, 0}, 1.0, {1.417, 1.417, 0.5}},
        {"power master 0.5", kPower, {0, 0}, 0.5, {0.5, 0.5, 0.5}},
    };
    for (const ForwardCase& c : cases) {
        const WheelValues values = wheelToValues(c.scale, c.offset, c.master);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(values.rgb[i], c.rgb[i], 0.0005) << c.name << " channel " << i;
    }
}

TEST(WheelMappingTest, ClampingIsReported)
{
    EXPECT_FALSE(wheelToValues(kSlope, {0.2, 0.1}, 1.0).clamped);
    EXPECT_FALSE(wheelToValues(kSlope, {1, 0}, 1.0).clamped);
    EXPECT_TRUE(wheelToValues(kOffset, {1, 0}, 0.0).clamped);
    // The handle is centred, so the master alone causes the clamping: 0.6 lies above the highest
    // value, 0.5.
    EXPECT_TRUE(wheelToValues(kOffset, {0, 0}, 0.6).clamped);
}

TEST(WheelMappingTest, InverseOfKnownValues)
{
    // A reachable balance returns its offset; one beyond the wheel lands on the rim.
    const WheelSetting inside = valuesToWheel(kSlope, {1.2, 1.0, 1.0});
    // The master is the mean of the channels: 3.2 / 3 = 1.0667.
    EXPECT_NEAR(inside.master, 1.0667, 0.0001);
    EXPECT_LT(std::hypot(inside.offset.x(), inside.offset.y()), 1.0);
    const WheelValues back = wheelToValues(kSlope, inside.offset, inside.master);
    EXPECT_NEAR(back.rgb[0], 1.2, 1e-9);
    EXPECT_NEAR(back.rgb[1], 1.0, 1e-9);
    EXPECT_NEAR(back.rgb[2], 1.0, 1e-9);

    // The mean is 1.0 and the first channel asks for +1.0, but the rim gives only +0.833, hence
    // 1.833 and 0.583 below.
    const WheelSetting outside = valuesToWheel(kSlope, {2.0, 0.5, 0.5});
    EXPECT_NEAR(std::hypot(outside.offset.x(), outside.offset.y()), 1.0, 1e-12);
    const WheelValues rim = wheelToValues(kSlope, outside.offset, outside.master);
    EXPECT_NEAR(rim.rgb[0], 1.833, 0.0005);
    EXPECT_NEAR(rim.rgb[1], 0.583, 0.0005);
    EXPECT_NEAR(rim.rgb[2], 0.583, 0.0005);
}

// Over a grid of offsets inside the wheel and Master values, the inverse of an unclamped result maps
// forward to the same values.
TEST(WheelMappingTest, InverseThenForwardOverAGrid)
{
    int checked = 0;
    for (const WheelScale& scale : {kOffset, kPower, kSlope}) {
        for (int mi = 0; mi <= 10; ++mi) {
            const double master = scale.lowest + (scale.highest - scale.lowest) * mi / 10.0;
            for (int xi = -10; xi <= 10; ++xi) {
                for (int yi = -10; yi <= 10; ++yi) {
                    const QPointF offset(xi / 10.0, yi / 10.0);
                    if (std::hypot(offset.x(), offset.y()) > 1.0)
                        continue;
                    const WheelValues values = wheelToValues(scale, offset, master);
                    if (values.clamped)
                        continue;
                    // The spin boxes hold 3 decimals.
                    std::array<double, 3> shown;
                    // Rounding moves a channel by up to 0.0005, which the tolerance of 0.001
                    // leaves room for.
                    for (int i = 0; i < 3; ++i)
                        shown[i] = std::round(values.rgb[i] * 1000.0) / 1000.0;
                    const WheelSetting setting = valuesToWheel(scale, shown);
                    const WheelValues again = wheelToValues(scale, setting.offset, setting.master);
                    for (int i = 0; i < 3; ++i)
                        ASSERT_NEAR(again.rgb[i], shown[i], 0.001)
                            << "scale " << scale.lowest << ".." << scale.highest << " mode " << scale.mode
                            << ", offset (" << offset.x() << ", " << offset.y() << "), master " << master;
                    EXPECT_NEAR(setting.master, master, 0.001);
                    ++checked;
                }
            }
        }
    }
    // Fails if so many results were clamped that the loops compared next to nothing.
    EXPECT_GT(checked, 300);
}

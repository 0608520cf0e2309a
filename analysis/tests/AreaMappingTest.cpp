/*
 * Checks scaleArea with a table of areas carried from one picture size to another, covering
 * rounding, cutting at the edge, empty results and the largest 32-bit sides.
 */
#include "DalvAnalysis/AreaMapping.h"

#include <gtest/gtest.h>

using namespace DalvAnalysis;

namespace {

struct AreaMappingCase {
    const char* name;
    Area area;
    std::uint32_t fromWidth, fromHeight, toWidth, toHeight;
    Area expected;
};

TEST(AreaMappingTest, AreasScaleOutwardOntoTheOtherPicture)
{
    // In the half-size case the left edge 11 / 2 = 5.5 goes down to 5 and the right edge 41 / 2 =
    // 20.5 up to 21, hence width 16. In the largest case, position times size needs 64 bits.
    const AreaMappingCase cases[] = {
        {"same size", {10, 20, 30, 40}, 100, 100, 100, 100, {10, 20, 30, 40}},
        {"twice the size", {10, 20, 30, 40}, 100, 100, 200, 200, {20, 40, 60, 80}},
        {"half: odd corners round outward", {11, 21, 30, 40}, 100, 100, 50, 50, {5, 10, 16, 21}},
        {"a pixel on a smaller picture stays a pixel", {99, 0, 1, 1}, 100, 100, 10, 10, {9, 0, 1, 1}},
        {"a pixel on a larger picture covers its pixels", {3, 4, 1, 1}, 10, 10, 30, 20, {9, 8, 3, 2}},
        {"past the edge: cut to the picture", {90, 90, 50, 50}, 100, 100, 200, 200, {180, 180, 20, 20}},
        {"outside its own picture", {100, 0, 5, 5}, 100, 100, 200, 200, {}},
        {"empty", {10, 10, 0, 5}, 100, 100, 200, 200, {}},
        {"no source size", {0, 0, 5, 5}, 0, 100, 200, 200, {}},
        {"no target size", {0, 0, 5, 5}, 100, 100, 0, 200, {}},
        {"largest sides", {4294967294u, 0, 1, 1}, 4294967295u, 1, 4294967295u, 1, {4294967294u, 0, 1, 1}},
    };
    for (const AreaMappingCase& c : cases) {
        const Area got = scaleArea(c.area, c.fromWidth, c.fromHeight, c.toWidth, c.toHeight);
        // EXPECT, not ASSERT, so one failing case does not hide the later ones.
        EXPECT_EQ(got, c.expected) << c.name << ": got " << got.x << "," << got.y << " " << got.width << "x"
                                   << got.height;
    }
}

} // namespace

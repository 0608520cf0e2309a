/*
 * Exercises the builder that collects cube LUTs by target colour space and turns them into one
 * look file. The tests feed it a two-point identity cube through add(), watch readyState() after
 * additions, and parse the built bytes back to see what was stored. Each test owns its builders,
 * and the order of calls inside a test matters, because an accepted LUT takes a role and build()
 * empties the builder even when it throws.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Look/LookFileBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace DalvLib::Look;
using DalvLib::Sdk::ColorSpace;

// Red changes fastest, as the cube format demands: bit 0 of i is red, bit 1 green, bit 2 blue, so
// i = 3 writes "1 1 0".
std::string identityCube()
{
    std::string text = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) {
        text += std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string(i >> 2) + "\n";
    }
    return text;
}

void add(LookFileBuilder& b, const ColorSpace& target, std::string name = "")
{
    const std::string cube = identityCube();
    b.addLut(cube.data(), cube.size(), target, std::move(name), "", nullptr, 0);
}

std::string failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DalvLib::ErrorValue& e) {
        return e.message();
    }
    return "no error";
}

const char* kTaken = "Invalid target color space, or LUT already set!";

TEST(LookFileBuilderTest, SingleLuts)
{
    LookFileBuilder zorv;
    add(zorv, ColorSpace::rec709Bt1886());
    EXPECT_EQ(zorv.readyState(), LookFileType::Zorv);
    const std::vector<std::uint8_t> bytes = zorv.build();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(parseUlvoLook(bytes.data(), bytes.size()).sourceColorSpace, ColorSpace::gamvo3Tonra3());
    LookFileBuilder qvk4;
    add(qvk4, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(qvk4.readyState(), LookFileType::Qvk4);
    LookFileBuilder p3;
    add(p3, ColorSpace::p3DciDci());
    // A refused LUT must leave the earlier one usable, hence the second look at readyState().
    EXPECT_EQ(failure([&] { add(p3, ColorSpace::rec709Bt1886()); }), kTaken);
    EXPECT_EQ(p3.readyState(), LookFileType::Zorv);
}

TEST(LookFileBuilderTest, CustomColourManagement)
{
    LookFileBuilder b;
    add(b, ColorSpace::rec2020Bt1886());
    add(b, ColorSpace::rec2020Pq());
    EXPECT_EQ(b.readyState(), LookFileType::Qvk4c);
    add(b, ColorSpace::gamvo4Tonra4(), "creative.cube");
    EXPECT_EQ(b.readyState(), LookFileType::Qvk4c);
    b.setName("set");
    const std::vector<std::uint8_t> bytes = b.build();
    ASSERT_FALSE(bytes.empty());
    const DalvLib::Sdk::LookDescriptor look = parseUlvoLook(bytes.data(), bytes.size());
    // Three LUTs become two operators: the creative LUT stays first, and the SDR and HDR pair
    // shares the transform behind it.
    ASSERT_EQ(look.operators.size(), 2u);
    const auto& creative = std::get<DalvLib::Sdk::Lut3d>(look.operators.front());
    EXPECT_EQ(creative.lutFileName, "creative.cube");
    EXPECT_TRUE(std::holds_alternative<DalvLib::Sdk::ColorSpaceTransform>(look.operators.back()));
    EXPECT_EQ(look.description, "set");
    EXPECT_EQ(look.targetColorSpace, ColorSpace::rec2020Bt1886());
    EXPECT_EQ(failure([&] { b.build(); }), "Look file builder not ready.");
}

TEST(LookFileBuilderTest, IncompleteSetsAndTakenRoles)
{
    LookFileBuilder b;
    add(b, ColorSpace::rec709Bt1886());
    add(b, ColorSpace::gamvo4Tonra4());
    // An SDR and a log LUT without an HDR one are neither a single LUT nor a full set.
    EXPECT_FALSE(b.readyState());
    EXPECT_EQ(failure([&] { b.build(); }), "Look file builder not ready.");
    EXPECT_FALSE(b.readyState());
    // The failed build emptied the builder: the HDR LUT is now the only one, not the third of a set.
    add(b, ColorSpace::rec2020Hlg());
    EXPECT_EQ(b.readyState(), LookFileType::Zorv);
    // HLG and PQ compete for the same HDR role.
    EXPECT_EQ(failure([&] { add(b, ColorSpace::rec2020Pq()); }), kTaken);
}

TEST(LookFileBuilderTest, ACubeErrorAddsNothing)
{
    LookFileBuilder b;
    EXPECT_EQ(failure([&] { b.addLut("LUT_1D_SIZE 2\n", 14, ColorSpace::rec709Bt1886(), "", "", nullptr, 0); }),
              "Error parsing Cube file: line 1: 1D LUTs are not supported");
    EXPECT_FALSE(b.readyState());
}

} // namespace

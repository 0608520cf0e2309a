// The built-in look library and example pictures from the build's look-asset generator, read the way
// the application reads them and rendered by the image SDK's look transform.
#include "LookTestSupport.h"
#include "BuildPaths.h"

#include "DalvLib/Look/LookFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using DalvLib::Sdk::ColorSpace;
using LookTest::Rgb;

const std::filesystem::path kAssets = BuildPaths::lookAssetsDir();

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Rgb> picture(const char* name, std::size_t width, std::size_t height)
{
    const std::string bytes = slurp(kAssets / name);
    EXPECT_EQ(bytes.size(), width * height * sizeof(Rgb)) << name;
    std::vector<Rgb> pixels(bytes.size() / sizeof(Rgb));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Rgb));
    return pixels;
}

TEST(BuiltInLooksTest, EveryLookParsesAndChangesItsExamplePicture)
{
    const std::vector<Rgb> tonra3 = picture("LookExampleTonra3.rgbf", 384, 267);
    const std::vector<Rgb> tonra4 = picture("LookExampleTonra4.rgbf", 384, 264);
    int looks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kAssets / "looks")) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = slurp(entry.path());
        const DalvLib::Sdk::LookDescriptor look
            = DalvLib::Look::parseUlvoLook(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++looks;
        const bool zorv = entry.path().extension() == ".zorv";
        EXPECT_EQ(look.sourceColorSpace, zorv ? ColorSpace::gamvo3Tonra3() : ColorSpace::gamvo4Tonra4());
        const std::vector<Rgb>& example = zorv ? tonra3 : tonra4;
        const std::vector<Rgb> out = LookTest::renderLook(look, example, 384, zorv ? 267 : 264);
        ASSERT_EQ(out.size(), example.size());
        double moved = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(out[i][c])) << i;
                moved += std::abs(out[i][c] - example[i][c]);
            }
        }
        // On average the look moves every component by more than two 8-bit codes.
        EXPECT_GT(moved / (3.0 * out.size()), 2.0 / 255);
    }
    EXPECT_EQ(looks, 5);
}

// OpenColorIO's checker loads the built-in identity cube and passes colours through.
TEST(BuiltInLooksTest, OciochecklutLoadsTheUnityCube)
{
    if (!LookTest::haveOciochecklut()) {
        GTEST_SKIP() << "ociochecklut is not installed";
    }
    const Rgb out = LookTest::ociochecklut((kAssets / "unity_33.cube").string(), {0.9f, 0.2f, 0.1f});
    EXPECT_NEAR(out[0], 0.9f, 1e-5);
    EXPECT_NEAR(out[1], 0.2f, 1e-5);
    EXPECT_NEAR(out[2], 0.1f, 1e-5);
}

} // namespace

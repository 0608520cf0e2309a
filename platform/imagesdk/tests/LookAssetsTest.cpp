/*
 * Checks the look asset files on disk against the parsers. One test reads a 33-point identity cube
 * and compares its text and its parsed codes; the other parses each file of the looks directory
 * and requires its LUT to shift an example picture. Both load files whole through slurp, and
 * picture turns such bytes into float pixels.
 */
#include "LookElements.h"
#include "BuildPaths.h"
#include "metadata/ValueCast.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest::LookParts;
using Metadata::IMetaElement;

const std::filesystem::path kAssets = BuildPaths::lookAssetsDir();

std::string slurp(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, so it is the callers' size and parse
    // checks that report it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LookAssetsTest, UnityCube)
{
    const std::string text = slurp(kAssets / "unity_33.cube");
    // 15 bytes of header line plus 33³ = 35937 rows of 33 bytes each.
    ASSERT_EQ(text.size(), 1185936u);
    EXPECT_EQ(text.rfind("LUT_3D_SIZE 33\n0.00000000 0.00000000 0.00000000\n0.03125000 0.00000000 0.00000000\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 33), "1.00000000 1.00000000 1.00000000\n");
    SharedPtr<IMetaElement> look;
    ASSERT_TRUE(Look::IO::parseAdobeCube(text.data(), text.size(), refOf(kTonra4), refOf(kTonra4), look));
    const IMetaElement* lut = look->findSubElement(L::Elements::operatorList(), 0)->subElementAt(0);
    EXPECT_EQ(*Metadata::detail::uint16sOf(*lut->property("data", 4)), identityLut(33));
}

std::vector<float> picture(const char* name, std::size_t width, std::size_t height)
{
    const std::string bytes = slurp(kAssets / name);
    // Three 4-byte floats per pixel, copied below in the machine's own byte order.
    EXPECT_EQ(bytes.size(), width * height * 12);
    std::vector<float> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

TEST(LookAssetsTest, EveryBuiltInLookParsesAndChangesItsExample)
{
    const std::vector<float> tonra3 = picture("LookExampleTonra3.rgbf", 384, 267);
    const std::vector<float> tonra4 = picture("LookExampleTonra4.rgbf", 384, 264);
    for (const std::vector<float>* p : {&tonra3, &tonra4}) {
        EXPECT_TRUE(std::all_of(p->begin(), p->end(), [](float v) { return v >= 0.0f && v <= 1.0f; }));
    }
    int looks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kAssets / "looks")) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = slurp(entry.path());
        const bool zorv = entry.path().extension() == ".zorv";
        SharedPtr<IMetaElement> look;
        const Result r = zorv ? Look::IO::parseQvk2Look(bytes.data(), bytes.size(), look)
                              : Look::IO::parseQvk4Look(bytes.data(), bytes.size(), look);
        ASSERT_TRUE(r) << r.msg();
        ++looks;
        // The LUT at the node nearest each pixel moves the picture.
        const IMetaElement* lut = look->findSubElement(L::Elements::operatorList(), 0)->findSubElement(L::Elements::lut3d(), 0);
        ASSERT_NE(lut, nullptr);
        const std::uint32_t n = *Metadata::detail::u32Property(*lut, "meshPoints");
        const std::vector<std::uint16_t> data = *Metadata::detail::uint16sOf(*lut->property("data", 4));
        const std::vector<float>& pixels = zorv ? tonra3 : tonra4;
        double moved = 0;
        // Samples every 97th pixel; the step is a multiple of 3, so i stays on a red value.
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3 * 97) {
            std::size_t at = 0;
            // Blue is folded in first because red runs fastest in the table. With n = 33, node (1,
            // 0, 2) gives 2, then 66, then 2179.
            for (int c = 2; c >= 0; --c) {
                at = at * n + static_cast<std::size_t>(std::lround(pixels[i + c] * (n - 1)));
            }
            for (int c = 0; c < 3; ++c) {
                const double node = std::lround(pixels[i + c] * (n - 1)) / double(n - 1);
                // An identity LUT would give back the node's own coordinate, so only a real change
                // raises this above rounding error.
                moved = std::max(moved, std::abs(data[at * 3 + c] / 65535.0 - node));
            }
        }
        EXPECT_GT(moved, 0.02);
    }
    EXPECT_EQ(looks, 5);
}

} // namespace

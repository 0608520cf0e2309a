// Cube LUTs made from a look, read back by OpenColorIO, against the look as the image SDK renders it.
#include "DalvLib/Look/LookFiles.h"
#include "LookTestSupport.h"

#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace OCIO = OCIO_NAMESPACE;
namespace Sdk = DalvLib::Sdk;
using LookTest::haveOciochecklut;
using LookTest::ociochecklut;
using LookTest::Rgb;
using Sdk::ColorSpace;

constexpr std::uint32_t kMesh = 33;

// The colours through the SDK's look transform, as one row of pixels.
std::vector<Rgb> renderLive(const Sdk::LookDescriptor& look, const std::vector<Rgb>& colours)
{
    return LookTest::renderLook(look, colours, static_cast<std::uint32_t>(colours.size()), 1);
}

Sdk::Lut3d lutOf(std::uint32_t n, const std::function<Rgb(const Rgb&)>& f)
{
    Sdk::Lut3d lut;
    lut.meshPoints = n;
    lut.scalingFactor = 65535;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const Rgb v = f({float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)});
                for (float c : v) {
                    lut.data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 65535.0f)));
                }
            }
        }
    }
    return lut;
}

// A Tonra4 creative look graded with a CDL, shown in Rec.709.
Sdk::LookDescriptor gradedTonra4Look()
{
    Sdk::LookDescriptor look;
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    Sdk::Cdl cdl;
    cdl.slope = {1.08f, 1.0f, 0.93f};
    cdl.offset = {0.01f, 0.0f, -0.012f};
    cdl.power = {1.0f, 1.04f, 0.96f};
    cdl.saturation = 0.9f;
    look.operators.push_back(cdl);
    look.operators.push_back(lutOf(kMesh, [](const Rgb& v) {
        return Rgb{0.95f * v[0] + 0.03f, std::pow(v[1], 1.05f), 0.9f * v[2] + 0.04f * v[0] + 0.02f};
    }));
    look.operators.push_back(Sdk::ColorSpaceTransform{ColorSpace::rec709Bt1886()});
    return look;
}

// The same CDL and LUT where the LUT ends in Rec.709 display code: the look shows it as it is.
Sdk::LookDescriptor gradedTonra4DisplayLook()
{
    Sdk::LookDescriptor look = gradedTonra4Look();
    look.operators.pop_back();
    return look;
}

struct CubeCase {
    const char* what;
    Sdk::LookDescriptor look;
    // Where the caller says the look's LUT ends; none: the library's own rule.
    std::optional<ColorSpace> lutEndsIn;
};

void PrintTo(const CubeCase& c, std::ostream* os)
{
    *os << c.what;
}

// A scratch file of the running test: ctest runs the cases of this program side by side.
std::string tempPath(const std::string& name)
{
    const char* dir = std::getenv("TEST_TMPDIR");
    const std::filesystem::path folder = dir ? dir : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(folder);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = test ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
    // Parameterised names hold slashes.
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    return (folder / (prefix + name)).string();
}

std::string saved(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<Rgb> throughOcio(const std::string& cubePath, std::vector<Rgb> colours)
{
    OCIO::ClearAllCaches();
    OCIO::FileTransformRcPtr file = OCIO::FileTransform::Create();
    file->setSrc(cubePath.c_str());
    file->setInterpolation(OCIO::INTERP_TETRAHEDRAL);
    const OCIO::ConstCPUProcessorRcPtr cpu = OCIO::Config::CreateRaw()->getProcessor(file)->getDefaultCPUProcessor();
    OCIO::PackedImageDesc image(colours.data(), static_cast<long>(colours.size()), 1, 3);
    cpu->apply(image);
    return colours;
}

float worstDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
{
    EXPECT_EQ(a.size(), b.size());
    float worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(a[i][c] - b[i][c]));
        }
    }
    return worst;
}

Rgb node(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return {float(r) / float(kMesh - 1), float(g) / float(kMesh - 1), float(b) / float(kMesh - 1)};
}

std::vector<Rgb> allNodes()
{
    std::vector<Rgb> nodes;
    for (std::uint32_t b = 0; b < kMesh; ++b) {
        for (std::uint32_t g = 0; g < kMesh; ++g) {
            for (std::uint32_t r = 0; r < kMesh; ++r) {
                nodes.push_back(node(r, g, b));
            }
        }
    }
    return nodes;
}

// Whether the display shows the colour without clipping, with a margin: near a clip, and for colours
// far outside Rec.709, one 16-bit step of the log codes the CDL is burned into moves the display
// value by more than a 10-bit code.
bool shownUnclipped(const Rgb& display)
{
    return std::all_of(display.begin(), display.end(), [](float v) { return v >= 0.05f && v <= 0.95f; });
}

class CubeLutOcioTest : public testing::TestWithParam<CubeCase> {
protected:
    void SetUp() override
    {
        const std::list<DalvLib::Look::CubeLut> cubes
            = DalvLib::Look::createCubeLuts(look, true, kMesh, GetParam().lutEndsIn);
        ASSERT_EQ(cubes.size(), 1u);
        cube = std::string(cubes.front().data.begin(), cubes.front().data.end());
        path = saved(cubes.front().data, "graded_tonra4_rec709.cube");
    }

    const Sdk::LookDescriptor& look = GetParam().look;
    std::string cube;
    std::string path;
};

// At the grid nodes OpenColorIO's reading of the exported cube (tetrahedral) gives the look's own
// colours, where the display shows them unclipped.
TEST_P(CubeLutOcioTest, ExportedCubeMatchesTheLiveLookAtTheNodes)
{
    const std::vector<Rgb> nodes = allNodes();
    const std::vector<Rgb> live = renderLive(look, nodes);
    const std::vector<Rgb> ocio = throughOcio(path, nodes);
    ASSERT_EQ(live.size(), nodes.size());
    std::vector<Rgb> shownLive, shownOcio;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (shownUnclipped(live[i])) {
            shownLive.push_back(live[i]);
            shownOcio.push_back(ocio[i]);
        }
    }
    EXPECT_GT(shownLive.size(), 500u);
    EXPECT_LT(worstDifference(shownOcio, shownLive), 1.0f / 1023);
    // Elsewhere the cube still holds the look's colours, clipped as the display clips them.
    EXPECT_LT(worstDifference(ocio, live), 16.0f / 1023);
}

// Between the nodes the cube, read back as a display look and rendered by the image SDK, and
// OpenColorIO's tetrahedral reading of the same file give the same colours: the same axis order and
// the same split of each cell.
TEST_P(CubeLutOcioTest, OcioInterpolatesTheCubeLikeTheLookTransform)
{
    Sdk::LookDescriptor display = DalvLib::Look::parseCubeLook(
        cube.data(), cube.size(), ColorSpace::gamvo4Tonra4(), ColorSpace::rec709Bt1886());
    std::mt19937 random(29);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Rgb> colours(4096);
    for (Rgb& c : colours) {
        c = {unit(random), unit(random), unit(random)};
    }
    EXPECT_LT(worstDifference(throughOcio(path, colours), renderLive(display, colours)), 1.0f / 65535);
}

// The command-line checker reads the same cube and gives the look's colours at grid nodes.
TEST_P(CubeLutOcioTest, OciochecklutAgreesAtGridNodes)
{
    if (!haveOciochecklut()) {
        GTEST_SKIP() << "ociochecklut is not installed";
    }
    const std::vector<Rgb> nodes
        = {node(0, 0, 0), node(32, 32, 32), node(16, 16, 16), node(8, 20, 28), node(31, 3, 17)};
    const std::vector<Rgb> live = renderLive(look, nodes);
    ASSERT_EQ(live.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Rgb checked = ociochecklut(path, nodes[i]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(checked[c], live[i][c], 1.0 / 1023) << "node " << i << " component " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LutEnds, CubeLutOcioTest,
    testing::Values(CubeCase{"a LUT on the log codes shown through Rec.709", gradedTonra4Look(), std::nullopt},
        CubeCase{"a LUT ending in Rec.709 code", gradedTonra4DisplayLook(), ColorSpace::rec709Bt1886()}));

// A look with its own display rendering gives the pair first, HDR before SDR, then its LUT; the
// checker loads each of them.
TEST(CubeLutsOfACustomRenderingLook, ComeInOrderAndEveryOneLoads)
{
    const auto scaled = [](float k) { return [k](const Rgb& v) { return Rgb{v[0] * k, v[1] * k, v[2] * k}; }; };
    Sdk::LookDescriptor look;
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec2020Bt1886();
    Sdk::CustomDrtLuts pair;
    pair.sdr = {lutOf(9, scaled(0.9f)), ColorSpace::rec2020Bt1886()};
    pair.hdr = {lutOf(9, scaled(0.5f)), ColorSpace::rec2020Pq()};
    look.operators.push_back(Sdk::ColorSpaceTransform{pair});
    look.operators.push_back(lutOf(5, scaled(0.8f)));
    const std::list<DalvLib::Look::CubeLut> cubes = DalvLib::Look::createCubeLuts(look, false, std::nullopt);
    std::vector<std::string> names;
    for (const DalvLib::Look::CubeLut& c : cubes) {
        names.push_back(c.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"hdrLut3d", "sdrLut3d", "lut3d"}));
    if (!haveOciochecklut()) {
        GTEST_SKIP() << "ociochecklut is not installed";
    }
    const float expected[] = {0.5f, 0.9f, 0.8f};
    int i = 0;
    for (const DalvLib::Look::CubeLut& c : cubes) {
        const Rgb grey = ociochecklut(saved(c.data, "custom_" + c.name + ".cube"), {0.5f, 0.5f, 0.5f});
        for (float v : grey) {
            EXPECT_NEAR(v, 0.5f * expected[i], 1e-4) << c.name;
        }
        ++i;
    }
}

} // namespace

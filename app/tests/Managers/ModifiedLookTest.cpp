// The maker's look as the colour panel modifies it: rendered through the image SDK, live and from the
// look file it is exported to, on the clip encodings and the kinds of library look.
#include "ColorPanelTestSupport.h"
#include "BuildPaths.h"
#include "LookExportTestSupport.h"
#include "LookTestSupport.h"
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Look/LookModel.h"
#include "Core/LookExport/CdlFileService.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "Core/LookExport/LookFileExporter.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Look/LookFiles.h"
#include "Input/MxfClipSupport.h"
#include "Look/LookTestSupport.h"
#include "Render/DirectChain.h"
#include "SyntheticScene.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ColorPanelTesting;
using namespace DalvQt::Types;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using LookTest::Rgb;

// One 8-bit code on screen.
constexpr float kLevel = 1.0f / 255.0f;

enum class LibraryLook { None, BuiltIn, LogLut, DisplayLut };

struct Case {
    const char* what;
    ColorSpace tonra;
    LibraryLook library;
    // The built-in look file (LibraryLook::BuiltIn).
    const char* builtIn;
    // The look is a CDL and a LUT ending in display code, a chain OpenColorIO can bake from the
    // exported CDL file and the LUT.
    bool ocioChain;
    // A Zorv file holds a LUT that ends in display code: the display transform after a log LUT is
    // burnt into the LUT. Where a saturated colour's channel is clipped at 0 it rises steeply, within
    // a fraction of the LUT's node spacing, which no LUT follows: compared are the colours a camera
    // records (its bars and ramp away from the bars' edges, where the demosaic blends two bars, and
    // the grid inside the camera's gamut), not the grid's corners far outside it.
    bool cameraColoursOnly;
    // The 3D LUT export renders it: its LUT ends in display code, or ends in the log codes and the
    // export converts it to the display. A look without a 3D LUT on Tonra3 has none to export.
    bool cube;
    // The suffix of the exported look file; none for a look without a 3D LUT on Tonra3, which is refused.
    const char* suffix;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

constexpr std::size_t kGridSamples = 6 * 6 * 6;

// Codes of the clip's log encoding: a grid over the cube (kGridSamples) and a grey ramp.
std::vector<Rgb> sampleCodes()
{
    std::vector<Rgb> codes;
    for (int b = 0; b < 6; ++b) {
        for (int g = 0; g < 6; ++g) {
            for (int r = 0; r < 6; ++r)
                codes.push_back({0.08f + 0.16f * r, 0.08f + 0.16f * g, 0.08f + 0.16f * b});
        }
    }
    for (int i = 0; i <= 40; ++i) {
        const float v = 0.05f + 0.0225f * static_cast<float>(i);
        codes.push_back({v, v, v});
    }
    return codes;
}

std::vector<Rgb> render(const LookDescriptor& look, const std::vector<Rgb>& codes)
{
    return LookTest::renderLook(look, codes, static_cast<std::uint32_t>(codes.size()), 1);
}

std::vector<Rgb> render(const LookDescriptor& look) { return render(look, sampleCodes()); }

// A look of the identity CDL from Tonra3 codes to the given colour space.
LookDescriptor tonra3To(const DalvLib::Sdk::ColorSpace& target)
{
    LookDescriptor look;
    look.operators.push_back(LookTesting::identityCdl());
    look.sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo3Tonra3();
    look.targetColorSpace = target;
    return look;
}

// The colours a camera records, as Tonra3 codes: the mxfsynth ULVORAW clip (a Tonra3 camera clip of
// colour bars over a grey ramp) decoded by the clip's own decoder; the pixels whose neighbourhood in
// the scene holds one colour (or a step of the ramp), and the codes of the grid the camera's primaries
// span.
std::vector<Rgb> cameraCodes()
{
    constexpr std::uint32_t kWidth = 256, kHeight = 144;
    LookExportTesting::ScratchFolder folder;
    const std::string path = folder.fileUtf8(QStringLiteral("bars.mxf"));
    DalvTools::SynthOptions options = DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 1);
    options.width = kWidth;
    options.height = kHeight;
    DalvLib::Testing::writeMxfClip(path, options);
    const std::shared_ptr<DalvLib::Input::IClipSource> source = DalvLib::Input::ClipSourceFactory::instance().create(path);
    EXPECT_EQ(source->getStaticMetadata().color.sceneColorEncoding.sceneColorEncodingTransferCurve,
        DalvLib::Sdk::TransferCurve::Tonra3);
    const std::optional<LookDescriptor> identity = tonra3To(DalvLib::Sdk::ColorSpace::gamvo3Tonra3());
    DalvLib::Testing::DirectChain chain(*source, DalvLib::PixelFormat::RgbFloatInterleaved, 1, nullptr, &identity);
    const std::vector<std::uint8_t> bytes = chain.render(0);
    EXPECT_EQ(bytes.size(), std::size_t(kWidth) * kHeight * sizeof(Rgb));
    std::vector<Rgb> picture(bytes.size() / sizeof(Rgb));
    std::memcpy(picture.data(), bytes.data(), picture.size() * sizeof(Rgb));
    if (picture.size() != std::size_t(kWidth) * kHeight)
        return {};

    const auto scene = [&](int x, int y) { return DalvTools::sceneColour(x, y, kWidth, kHeight, 0); };
    const auto alone = [&](int x, int y) {
        const DalvTools::SceneColour here = scene(x, y);
        for (int v = std::max(0, y - 3); v <= std::min<int>(kHeight - 1, y + 3); ++v) {
            for (int u = std::max(0, x - 3); u <= std::min<int>(kWidth - 1, x + 3); ++u) {
                const DalvTools::SceneColour there = scene(u, v);
                if (std::abs(there.r - here.r) + std::abs(there.g - here.g) + std::abs(there.b - here.b) > 0.05f)
                    return false;
            }
        }
        return true;
    };
    std::vector<Rgb> codes;
    std::vector<Rgb> primaries(3, Rgb{NAN, NAN, NAN});
    for (int y = 0; y < int(kHeight); ++y) {
        for (int x = 0; x < int(kWidth); ++x) {
            if (!alone(x, y))
                continue;
            const Rgb& code = picture[std::size_t(y) * kWidth + x];
            codes.push_back(code);
            const DalvTools::SceneColour c = scene(x, y);
            const float lit[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                if (lit[k] > 0.0f && lit[(k + 1) % 3] == 0.0f && lit[(k + 2) % 3] == 0.0f)
                    primaries[k] = code;
            }
        }
    }

    // The grid's codes whose light is a mix of the camera's primaries, none negative.
    std::vector<Rgb> grid = sampleCodes();
    grid.resize(kGridSamples);
    const std::vector<Rgb> gridLight = render(tonra3To(DalvLib::Sdk::ColorSpace::gamvo3Linear()), grid);
    const std::vector<Rgb> p = render(tonra3To(DalvLib::Sdk::ColorSpace::gamvo3Linear()), primaries);
    if (gridLight.size() != grid.size() || p.size() != 3)
        return {};
    // Cramer's rule: the weight of primary k is det(p with column k replaced by the light) / det(p).
    const auto det = [](const Rgb& a, const Rgb& b, const Rgb& c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) + c[0] * (a[1] * b[2] - a[2] * b[1]);
    };
    const float whole = det(p[0], p[1], p[2]);
    EXPECT_GT(std::abs(whole), 1e-3f);
    std::size_t inside = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const Rgb& light = gridLight[i];
        const float w[3] = {det(light, p[1], p[2]) / whole, det(p[0], light, p[2]) / whole, det(p[0], p[1], light) / whole};
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f) {
            codes.push_back(grid[i]);
            ++inside;
        }
    }
    EXPECT_GT(inside, 0u);
    return codes;
}

float meanDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (int c = 0; c < 3; ++c)
            sum += std::abs(a[i][c] - b[i][c]);
    }
    return a.empty() || a.size() != b.size() ? INFINITY : static_cast<float>(sum / (3.0 * a.size()));
}

float largestDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
{
    EXPECT_EQ(a.size(), b.size());
    float largest = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(a[i][c] - b[i][c]));
    }
    return largest;
}

Cdl slopeRed(float slope)
{
    Cdl cdl = LookTesting::identityCdl();
    cdl.slope[0] = slope;
    return cdl;
}

// A 17-point LUT of a curve per channel, y = curve(channel, x), clamped to 0..1.
DalvLib::Sdk::Lut3d channelCurveLut(const std::function<float(int, float)>& curve, const char* fileName)
{
    constexpr std::uint32_t n = 17;
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = n;
    lut.scalingFactor = 65535;
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const float x[3] = {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1)};
                for (int c = 0; c < 3; ++c) {
                    const float v = std::clamp(curve(c, x[c]), 0.0f, 1.0f);
                    lut.data.push_back(static_cast<std::uint16_t>(std::lround(v * 65535.0f)));
                }
            }
        }
    }
    lut.lutFileName = fileName;
    return lut;
}

// A 17-point LUT of the affine curve y = gain * x + lift per channel, clamped to 0..1.
DalvLib::Sdk::Lut3d affineLut(const float (&gain)[3], const float (&lift)[3], const char* fileName)
{
    return channelCurveLut([&](int c, float x) { return gain[c] * x + lift[c]; }, fileName);
}

// A creative LUT on Tonra3 codes that ends in them: lifts red and lowers blue a little.
DalvLib::Sdk::Lut3d tonra3LogLut() { return affineLut({0.97f, 1.0f, 0.95f}, {0.03f, 0.0f, 0.0f}, "T3Log.cube"); }

// A creative LUT on Tonra4 codes that ends in Rec.709 display code: a contrast curve with a warm tint,
// flat at black and white as a display rendering is. (A hard clip between the nodes of the exported
// 33-point cube, the CDL's own at 0 and 1 included, would leave it more than a level from the look.)
DalvLib::Sdk::Lut3d tonra4DisplayLut()
{
    return channelCurveLut(
        [](int c, float x) {
            const float black[3] = {0.03f, 0.02f, 0.02f};
            const float white[3] = {1.0f, 0.97f, 0.92f};
            return black[c] + (white[c] - black[c]) * x * x * (3.0f - 2.0f * x);
        },
        "T4Display.cube");
}

// The entries of a cube file, in file order.
std::vector<Rgb> cubeEntries(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::vector<Rgb> entries;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList words = in.readLine().simplified().split(' ');
        bool ok[3] = {false, false, false};
        if (words.size() != 3)
            continue;
        const Rgb v{words[0].toFloat(&ok[0]), words[1].toFloat(&ok[1]), words[2].toFloat(&ok[2])};
        if (ok[0] && ok[1] && ok[2])
            entries.push_back(v);
    }
    return entries;
}

LookDescriptor readLookFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    return DalvLib::Look::parseUlvoLook(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

class ModifiedLookTest : public ::testing::TestWithParam<Case> {
protected:
    // The clip with a look of its own (an identity CDL on its log codes, as a camera clip carries it)
    // and, when the case has one, the library look applied from the Ulvo Looks.
    void openClipWithLook()
    {
        const Case& c = GetParam();
        clip = ulvoClip(c.tonra);
        rig.sdk.input = LookTesting::look({LookTesting::identityCdl()}, c.tonra, c.tonra);
        rig.lookManager.onActiveClipInfoChanged(clip.get());
        rig.panel->onActiveClipInfoChanged(clip.get());
        rig.sources.onTonraChanged(c.tonra);
        rig.panel->onTonraChanged(c.tonra);
        rig.lookManager.onTonraChanged(c.tonra);
        if (c.library == LibraryLook::BuiltIn) {
            const QString path = QString::fromUtf8(BuildPaths::lookAssetsDir()) + QStringLiteral("/looks/") + QString::fromLatin1(c.builtIn);
            rig.sdk.files[path] = readLookFile(path);
            rig.selectLibraryLook(QStringLiteral("ulvo-looks"), path);
        } else if (c.library == LibraryLook::LogLut) {
            const QString path = QStringLiteral("/looks/T3Log.zorv");
            rig.sdk.files[path] = LookTesting::look({tonra3LogLut()}, c.tonra, c.tonra);
            rig.selectLibraryLook(QStringLiteral("ulvo-looks"), path);
        } else if (c.library == LibraryLook::DisplayLut) {
            const QString path = QStringLiteral("/looks/T4Display.qvk4");
            rig.sdk.files[path] = LookTesting::look({tonra4DisplayLut()}, c.tonra, Video_REC709);
            rig.selectLibraryLook(QStringLiteral("ulvo-looks"), path);
        }
    }

    static Cdl grade()
    {
        Cdl graded = slopeRed(1.1f);
        graded.offset = {0.0f, 0.01f, -0.01f};
        graded.saturation = 1.2f;
        return graded;
    }

    LookDescriptor liveLook() const
    {
        const LookModel* model = rig.lookManager.lookModel();
        EXPECT_NE(model, nullptr);
        EXPECT_TRUE(model != nullptr && model->lookDescriptor() != nullptr);
        return model != nullptr && model->lookDescriptor() ? *model->lookDescriptor() : LookDescriptor{};
    }

    TestHome home;
    PanelRig rig;
    std::unique_ptr<IClipInfo> clip;
};

// Typing the grade back to identity gives the unedited picture exactly, and a small edit moves it a
// little: the display transform is applied once, whatever the LUT ends in.
TEST_P(ModifiedLookTest, AnIdentityEditGivesTheUneditedPictureAndASmallEditASmallStep)
{
    openClipWithLook();
    const std::vector<Rgb> unedited = render(liveLook());
    ASSERT_FALSE(unedited.empty());

    rig.panel->onCdlEdited(slopeRed(1.01f));
    ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
    // One percent more red on the log codes moves the picture by about a level on average.
    const float step = meanDifference(render(liveLook()), unedited);
    EXPECT_GT(step, 0.0f);
    EXPECT_LT(step, 0.02f);

    rig.panel->onCdlEdited(slopeRed(1.0f));
    ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
    EXPECT_EQ(largestDifference(render(liveLook()), unedited), 0.0f);
}

// The modified look written as a look file and applied again from My Looks renders as the live look
// did, within one level on screen.
TEST_P(ModifiedLookTest, TheExportedLookAppliedAgainRendersAsTheLiveLook)
{
    const Case& c = GetParam();
    openClipWithLook();
    rig.panel->onCdlEdited(grade());
    ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
    const LookDescriptor live = liveLook();
    std::vector<Rgb> codes = sampleCodes();
    if (c.cameraColoursOnly) {
        std::vector<Rgb> camera = cameraCodes();
        ASSERT_FALSE(camera.empty());
        // The grey ramp and the camera's colours.
        codes.erase(codes.begin(), codes.begin() + kGridSamples);
        codes.insert(codes.end(), camera.begin(), camera.end());
    }
    const std::vector<Rgb> livePicture = render(live, codes);
    ASSERT_FALSE(livePicture.empty());

    const auto exported = rig.ulvoLook();
    ASSERT_NE(exported, nullptr);
    if (c.suffix == nullptr) {
        EXPECT_EQ(LookFileExporter::fileExtension(*exported), QString());
        return;
    }
    ASSERT_EQ(LookFileExporter::fileExtension(*exported), QString::fromLatin1(c.suffix));
    LookExportTesting::ScratchFolder folder;
    const QString path = folder.file(QStringLiteral("Modified") + QString::fromLatin1(c.suffix));
    const DalvQt::Result written = LookFileExporter::writeLookFile(*exported, path);
    ASSERT_TRUE(written.isSuccess()) << written.message();

    rig.sdk.files[path] = readLookFile(path);
    rig.selectLibraryLook(QStringLiteral("my-looks"), path);
    ASSERT_EQ(rig.activeId(), QStringLiteral("my-looks"));
    const LookDescriptor again = liveLook();
    EXPECT_LE(largestDifference(render(again, codes), livePicture), kLevel);
    // Both name the colour spaces the picture is in.
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(again.sourceColorSpace), c.tonra);
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(again.targetColorSpace), DalvQt::toDalvQtColorSpace(live.targetColorSpace));
}

// The 3D LUT exported for the modified look, read by OpenColorIO, renders as the live look; where
// OpenColorIO can express the chain, its own bake of the exported CDL and LUT gives the same cube.
TEST_P(ModifiedLookTest, TheExported3dLutRendersAsTheLiveLook)
{
    const Case& c = GetParam();
    if (!LookExportTesting::hasTool("ociochecklut") || !LookExportTesting::hasTool("ociobakelut"))
        GTEST_SKIP() << "OpenColorIO's ociochecklut and ociobakelut are not installed";
    openClipWithLook();
    rig.panel->onCdlEdited(grade());
    const LookDescriptor live = liveLook();
    const auto exported = rig.ulvoLook();
    ASSERT_NE(exported, nullptr);
    if (!c.cube) {
        // A look without a 3D LUT on Tonra3 has no cube: its export is refused and writes nothing.
        if (c.suffix == nullptr) {
            LookExportTesting::ScratchFolder folder;
            const QString cube = folder.file(QStringLiteral("graded.cube"));
            const DalvQt::Result refused = CubeFileExporter::exportCube(*exported, live.targetColorSpace, 33, true, cube);
            EXPECT_EQ(refused.code(), DalvQt::ErrorCode::INVALID_FORMAT) << refused.message();
            EXPECT_FALSE(QFile::exists(cube));
        }
        return;
    }
    LookExportTesting::ScratchFolder folder;
    // The cube for the display the live look is shown in.
    const QString cube = folder.file(QStringLiteral("graded.cube"));
    const DalvQt::Result written = CubeFileExporter::exportCube(*exported, live.targetColorSpace, 33, true, cube);
    ASSERT_TRUE(written.isSuccess()) << written.message();

    std::vector<Rgb> codes;
    for (int i = 0; i < 27; ++i)
        codes.push_back({0.1f + 0.4f * (i % 3), 0.1f + 0.4f * (i / 3 % 3), 0.1f + 0.4f * (i / 9)});
    for (float v : {0.23f, 0.41f, 0.58f, 0.77f})
        codes.push_back({v, v, v});
    const std::vector<Rgb> livePicture = LookTest::renderLook(live, codes, static_cast<std::uint32_t>(codes.size()), 1);
    ASSERT_EQ(livePicture.size(), codes.size());
    const std::vector<Rgb> read = LookTest::ocioLut(cube.toStdString(), codes);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(read[i][k], livePicture[i][k], kLevel) << "code " << i << " channel " << k;
    }

    if (!c.ocioChain)
        return;
    const QString cdl = folder.file(QStringLiteral("graded.cdl"));
    ASSERT_TRUE(CdlFileService::writeCdl(grade(), QStringLiteral("test"), QString(), QString(), cdl));
    const QString lut = folder.file(QStringLiteral("lut.cube"));
    ASSERT_TRUE(CubeFileExporter::exportCube(*exported, live.targetColorSpace, 33, false, lut).isSuccess());
    const QString baked = folder.file(QStringLiteral("baked.cube"));
    const auto run = LookExportTesting::runCommand("ociobakelut --cccid 0 --lut "
        + LookExportTesting::shellQuoted(cdl.toStdString()) + " --lut "
        + LookExportTesting::shellQuoted(lut.toStdString()) + " --cubesize 33 --format resolve_cube "
        + LookExportTesting::shellQuoted(baked.toStdString()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<Rgb> ours = cubeEntries(cube);
    const std::vector<Rgb> theirs = cubeEntries(baked);
    ASSERT_EQ(ours.size(), std::size_t(33 * 33 * 33));
    ASSERT_EQ(theirs.size(), ours.size());
    // OpenColorIO's CDL file transform does not clamp; the nodes where the grade stays within the range
    // are compared.
    const Cdl g = grade();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const float x[3] = {float(i % 33) / 32.0f, float(i / 33 % 33) / 32.0f, float(i / (33 * 33)) / 32.0f};
        float v[3];
        bool inRange = true;
        for (int k = 0; k < 3; ++k) {
            v[k] = x[k] * g.slope[k] + g.offset[k];
            inRange = inRange && v[k] >= 0.0f && v[k] <= 1.0f;
            v[k] = std::pow(std::max(v[k], 0.0f), g.power[k]);
        }
        const float luma = 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
        for (int k = 0; k < 3; ++k) {
            const float saturated = luma + g.saturation * (v[k] - luma);
            inRange = inRange && saturated >= 0.0f && saturated <= 1.0f;
        }
        if (!inRange)
            continue;
        ++compared;
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(ours[i][k], theirs[i][k], kLevel) << "node " << i << " channel " << k;
    }
    EXPECT_GT(compared, ours.size() / 2);
}

// ---- A LUT that ends in display code, shown at other displays ------------------------------------

// The display-to-display conversion, written here from the standards: BT.1886 decode of the Rec.709
// code (gamma 2.4 on a zero-black display), the primaries' matrix between the two RGB spaces over
// their xy chromaticities, the target's transfer (gamma 2.4, gamma 2.6, or ST 2084 with the SDR white at
// 100 cd/m²).
struct Chromaticities {
    double r[2], g[2], b[2], white[2];
};
constexpr Chromaticities kRec709Xy{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
constexpr Chromaticities kP3D65Xy{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.3127, 0.3290}};
constexpr Chromaticities kRec2020Xy{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}};

using Matrix3 = std::array<double, 9>;

Matrix3 inverse(const Matrix3& m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
        + m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
        (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

Matrix3 product(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k)
                out[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        }
    }
    return out;
}

// RGB to CIE XYZ: the primaries' XYZ columns scaled so that RGB 1 gives the white at Y = 1.
Matrix3 rgbToXyz(const Chromaticities& c)
{
    const auto xyz = [](const double (&xy)[2]) {
        return std::array<double, 3>{xy[0] / xy[1], 1.0, (1.0 - xy[0] - xy[1]) / xy[1]};
    };
    const auto r = xyz(c.r), g = xyz(c.g), b = xyz(c.b), w = xyz(c.white);
    const Matrix3 primaries{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const Matrix3 inv = inverse(primaries);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv[i * 3] * w[0] + inv[i * 3 + 1] * w[1] + inv[i * 3 + 2] * w[2];
    return {r[0] * s[0], g[0] * s[1], b[0] * s[2], r[1] * s[0], g[1] * s[1], b[1] * s[2], r[2] * s[0], g[2] * s[1],
        b[2] * s[2]};
}

double pqFromLight(double light)
{
    const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    const double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double y = std::pow(std::max(0.0, light * 100.0 / 10000.0), m1);
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

struct DisplayOutput {
    ColorSpace output;
    const Chromaticities* primaries;
    // Display light (0..1, the SDR white at 1) to code.
    double (*encode)(double);
};

const DisplayOutput kDisplayOutputs[] = {
    {Video_REC709, &kRec709Xy, [](double l) { return std::pow(std::max(0.0, l), 1.0 / 2.4); }},
    {Video_P3_DCI_D65, &kP3D65Xy, [](double l) { return std::pow(std::max(0.0, l), 1.0 / 2.6); }},
    {Video_REC2020, &kRec2020Xy, [](double l) { return std::pow(std::max(0.0, l), 1.0 / 2.4); }},
    {Video_REC2100_PQ, &kRec2020Xy, pqFromLight},
};

const DisplayOutput& displayOutput(ColorSpace output)
{
    return *std::find_if(std::begin(kDisplayOutputs), std::end(kDisplayOutputs),
        [&](const DisplayOutput& d) { return d.output == output; });
}

// The Rec.709 picture as the given display shows it.
std::vector<Rgb> rec709PictureAt(const std::vector<Rgb>& rec709, ColorSpace output)
{
    const DisplayOutput& display = displayOutput(output);
    const Matrix3 m = product(inverse(rgbToXyz(*display.primaries)), rgbToXyz(kRec709Xy));
    std::vector<Rgb> shown;
    for (const Rgb& code : rec709) {
        double light[3];
        for (int c = 0; c < 3; ++c)
            light[c] = std::pow(std::clamp<double>(code[c], 0.0, 1.0), 2.4);
        Rgb out{};
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<float>(display.encode(m[c * 3] * light[0] + m[c * 3 + 1] * light[1] + m[c * 3 + 2] * light[2]));
        shown.push_back(out);
    }
    return shown;
}

struct DisplayLutCase {
    const char* what;
    ColorSpace output;
    // The modified look written as a .qvk4 and applied again from My Looks; otherwise the live
    // Modified Ulvo Look itself.
    bool fromMyLooks;
};

void PrintTo(const DisplayLutCase& c, std::ostream* os)
{
    *os << c.what;
}

// A Tonra4 look whose LUT ends in Rec.709 display code (the CMT slot's LUT, the CDL edited and typed
// back to identity), shown with the viewer's output at Rec.709 and at other displays.
class DisplayLutOutputTest : public ::testing::TestWithParam<DisplayLutCase> {
protected:
    void SetUp() override
    {
        clip = ulvoClip(Tonra_WideGamut_V4);
        rig.sdk.input = LookTesting::look({LookTesting::identityCdl()}, Tonra_WideGamut_V4, Tonra_WideGamut_V4);
        rig.lookManager.onActiveClipInfoChanged(clip.get());
        rig.panel->onActiveClipInfoChanged(clip.get());
        rig.sources.onTonraChanged(Tonra_WideGamut_V4);
        rig.panel->onTonraChanged(Tonra_WideGamut_V4);
        rig.lookManager.onTonraChanged(Tonra_WideGamut_V4);
        const QString library = QStringLiteral("/looks/T4Display.qvk4");
        rig.sdk.files[library] = LookTesting::look({tonra4DisplayLut()}, Tonra_WideGamut_V4, Video_REC709);
        rig.selectLibraryLook(QStringLiteral("ulvo-looks"), library);
        rig.panel->onCdlEdited(slopeRed(1.01f));
        rig.panel->onCdlEdited(slopeRed(1.0f));
        ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
        ASSERT_NE(rig.ulvoLook(), nullptr);
        exported = *rig.ulvoLook();
        if (!GetParam().fromMyLooks)
            return;
        const QString path = folder.file(QStringLiteral("Modified.qvk4"));
        ASSERT_EQ(LookFileExporter::fileExtension(exported), QStringLiteral(".qvk4"));
        const DalvQt::Result written = LookFileExporter::writeLookFile(exported, path);
        ASSERT_TRUE(written.isSuccess()) << written.message();
        exported = readLookFile(path);
        rig.sdk.files[path] = exported;
        rig.selectLibraryLook(QStringLiteral("my-looks"), path);
        ASSERT_EQ(rig.activeId(), QStringLiteral("my-looks"));
    }

    LookDescriptor lookAt(ColorSpace output)
    {
        rig.lookManager.onViewerColorSpaceChanged({output, false});
        const LookModel* model = rig.lookManager.lookModel();
        EXPECT_TRUE(model != nullptr && model->lookDescriptor() != nullptr);
        return model != nullptr && model->lookDescriptor() ? *model->lookDescriptor() : LookDescriptor{};
    }

    TestHome home;
    LookExportTesting::ScratchFolder folder;
    PanelRig rig;
    std::unique_ptr<IClipInfo> clip;
    // The look the exports read: the Modified Ulvo Look, or the look file read back.
    LookDescriptor exported;
};

// The picture at each display is the LUT's Rec.709 picture converted to that display, not the LUT's
// codes rendered through the display transform a second time; the look still says where its LUT ends.
TEST_P(DisplayLutOutputTest, ThePictureIsTheRec709PictureConvertedToTheOutput)
{
    const DisplayLutCase& c = GetParam();
    const std::vector<Rgb> codes = sampleCodes();
    const std::vector<Rgb> rec709 = render(lookAt(Video_REC709), codes);
    ASSERT_EQ(rec709.size(), codes.size());
    const LookDescriptor shown = lookAt(c.output);
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(shown.targetColorSpace), c.output);
    EXPECT_EQ(DalvQt::LookDescriptorUtils::lut3dOutputColorSpace(shown), Video_REC709);
    const std::vector<Rgb> picture = render(shown, codes);
    const std::vector<Rgb> expected = rec709PictureAt(rec709, c.output);
    EXPECT_LE(meanDifference(picture, expected), 0.1f * kLevel);
    EXPECT_LE(largestDifference(picture, expected), 0.5f * kLevel);
}

// The 3D LUT exported for each display, read by OpenColorIO, gives the picture the viewer shows there.
TEST_P(DisplayLutOutputTest, TheExportedCubeForTheOutputGivesThePictureShown)
{
    const DisplayLutCase& c = GetParam();
    if (!LookExportTesting::hasTool("ociochecklut"))
        GTEST_SKIP() << "OpenColorIO's ociochecklut is not installed";
    const QString cube = folder.file(QStringLiteral("display.cube"));
    const DalvQt::Result written
        = CubeFileExporter::exportCube(exported, DalvQt::toLibraryColorSpace(c.output), 33, true, cube);
    ASSERT_TRUE(written.isSuccess()) << written.message();
    // Nodes of the cube's grid, where the cube holds the look's colours exactly: the corners of a box
    // inside the cube and two greys (one checker run each).
    std::vector<Rgb> codes;
    for (int i = 0; i < 8; ++i) {
        const auto node = [](int k) { return static_cast<float>(k != 0 ? 27 : 5) / 32.0f; };
        codes.push_back({node(i & 1), node(i & 2), node(i & 4)});
    }
    codes.push_back({12.0f / 32.0f, 12.0f / 32.0f, 12.0f / 32.0f});
    codes.push_back({20.0f / 32.0f, 20.0f / 32.0f, 20.0f / 32.0f});
    const std::vector<Rgb> picture = render(lookAt(c.output), codes);
    ASSERT_EQ(picture.size(), codes.size());
    const std::vector<Rgb> read = LookTest::ocioLut(cube.toStdString(), codes);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(read[i][k], picture[i][k], kLevel) << "code " << i << " channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, DisplayLutOutputTest,
    ::testing::Values(DisplayLutCase{"the modified look at Rec.709", Video_REC709, false},
        DisplayLutCase{"the modified look at P3 D65", Video_P3_DCI_D65, false},
        DisplayLutCase{"the modified look at Rec.2020", Video_REC2020, false},
        DisplayLutCase{"the modified look at Rec.2100 PQ", Video_REC2100_PQ, false},
        DisplayLutCase{"the qvk4 from My Looks at Rec.709", Video_REC709, true},
        DisplayLutCase{"the qvk4 from My Looks at P3 D65", Video_P3_DCI_D65, true},
        DisplayLutCase{"the qvk4 from My Looks at Rec.2020", Video_REC2020, true},
        DisplayLutCase{"the qvk4 from My Looks at Rec.2100 PQ", Video_REC2100_PQ, true}));

INSTANTIATE_TEST_SUITE_P(LookKinds, ModifiedLookTest,
    ::testing::Values(Case{"Tonra3 with a LUT ending in Rec.709 code", Tonra_WideGamut_V3, LibraryLook::BuiltIn,
                          "Rec709Contrast.zorv", true, false, true, ".zorv"},
        Case{"Tonra3 with a LUT ending in log", Tonra_WideGamut_V3, LibraryLook::LogLut, nullptr, false, true, true,
            ".zorv"},
        Case{"Tonra3 with the CDL only", Tonra_WideGamut_V3, LibraryLook::None, nullptr, false, false, false, nullptr},
        Case{"Tonra4 with a LUT ending in log", Tonra_WideGamut_V4, LibraryLook::BuiltIn, "Warm.qvk4", false, false,
            true, ".qvk4"},
        Case{"Tonra4 with a LUT ending in Rec.709 code", Tonra_WideGamut_V4, LibraryLook::DisplayLut, nullptr, true,
            false, true, ".qvk4"},
        Case{"Tonra4 with the CDL only", Tonra_WideGamut_V4, LibraryLook::None, nullptr, false, false, true, ".qvk4"}));

} // namespace

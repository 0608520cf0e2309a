#include "LookElements.h"
#include "metadata/ElementBinary.h"
#include "metadata/ValueCast.h"

#include <random>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest::LookParts;
using Metadata::IMetaElement;
using SdkTest::LookElementBuilder;
namespace M = Look::Manipulator;

std::vector<std::uint16_t> dataOf(const IMetaElement& lut)
{
    return *Metadata::detail::uint16sOf(*lut.property("data", 4));
}

const IMetaElement& firstOperator(const IMetaElement& look, const char* tag)
{
    return *look.findSubElement(L::Elements::operatorList(), 0)->findSubElement(tag, 0);
}

// Equal within one code: the grid of codes itself is rounded.
void expectNear(const std::vector<std::uint16_t>& got, const std::vector<std::uint16_t>& want, int codes = 1)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_LE(std::abs(int(got[i]) - int(want[i])), codes) << i;
    }
}

std::vector<std::uint16_t> warmLut(std::uint32_t n)
{
    return lutOf(n, [](const C::Vec3& v) { return C::Vec3{std::pow(v[0], 0.8), v[1] * 0.95, v[2] * v[2]}; });
}

TEST(LutManipulatorTest, BurningIntensity)
{
    struct Case {
        float intensity;
        std::vector<std::uint16_t> expected;
    };
    const std::vector<std::uint16_t> warm = warmLut(5);
    for (const Case& c : {Case{1.0f, warm}, Case{0.0f, identityLut(5)}}) {
        LookElementBuilder b(kTonra4, kTonra4);
        IMetaElement& lut = b.lut3d(5, warm);
        set(lut, L::Properties::lutIntensity(), Metadata::makePropertyValue(c.intensity));
        SharedPtr<IMetaElement> out;
        ASSERT_TRUE(M::burnIntensityInto3dLut(lut, out));
        EXPECT_EQ(dataOf(*out), c.expected) << c.intensity;
        EXPECT_FALSE(out->property("lutIntensity", 12));
    }
    LookElementBuilder b(kTonra4, kTonra4);
    SharedPtr<IMetaElement> out;
    EXPECT_FALSE(M::burnIntensityInto3dLut(*b.look, out));
}

TEST(LutManipulatorTest, AnIdentityCdlLeavesTheLutAndIsRemoved)
{
    LookElementBuilder b(kTonra4, kRec709);
    b.cdl({});
    b.lut3d(9, warmLut(9));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::burnCdlInto3dLut(*b.look, out));
    const IMetaElement* list = out->findSubElement(L::Elements::operatorList(), 0);
    ASSERT_EQ(list->subElementCount(), 1u);
    EXPECT_EQ(dataOf(*list->subElementAt(0)), warmLut(9));
}

TEST(LutManipulatorTest, ACdlIsFoldedIntoAnIdentityLut)
{
    C::Cdl cdl;
    cdl.slope = {1.2, 1.0, 0.8};
    cdl.offset = {0.02, 0.0, -0.01};
    cdl.saturation = 0.7;
    LookElementBuilder b(kTonra4, kTonra4);
    b.cdl(cdl);
    b.lut3d(7, identityLut(7));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::burnCdlInto3dLut(*b.look, out));
    // The element holds the CDL in floats.
    C::Cdl asFloats;
    for (int i = 0; i < 3; ++i) {
        asFloats.slope[i] = float(cdl.slope[i]);
        asFloats.offset[i] = float(cdl.offset[i]);
    }
    asFloats.saturation = float(cdl.saturation);
    expectNear(dataOf(firstOperator(*out, L::Elements::lut3d())),
               lutOf(7, [&](const C::Vec3& v) { return C::applyCdl(asFloats, v); }));
}

TEST(LutManipulatorTest, AConversionIntoTheSameSpaceOnlySetsTheTarget)
{
    LookElementBuilder b(kTonra4, kRec709);
    b.lut3d(5, warmLut(5));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::burnColorSpaceConversionInto3dLut(*b.look, refOf(kRec709), out));
    EXPECT_TRUE(Metadata::detail::sameTree(*b.look, *out));
}

TEST(LutManipulatorTest, AConversionIsBurnedIntoTheLastLut)
{
    LookElementBuilder b(kTonra4, kTonra4);
    b.lut3d(17, identityLut(17));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::burnColorSpaceConversionInto3dLut(*b.look, refOf(kRec709), out));
    EXPECT_EQ(*Metadata::detail::textProperty(*out->findSubElement(L::Elements::targetColorSpace(), 0), "transferCurve"),
              C::curveText(kRec709.curve));
    expectNear(dataOf(firstOperator(*out, L::Elements::lut3d())),
               lutOf(17, [](const C::Vec3& v) {
                   C::Vec3 coded = v;
                   for (double& c : coded) {
                       c = std::lround(c * 65535) / 65535.0;
                   }
                   return *C::convert(kTonra4, kRec709, coded);
               }));
    // Display light has no way back to the camera's log.
    LookElementBuilder display(kTonra4, kRec709);
    display.lut3d(2, identityLut(2));
    EXPECT_FALSE(M::burnColorSpaceConversionInto3dLut(*display.look, refOf(kTonra4), out));
}

// Scene-linear targets reach far above 1: the scaling factor drops until the largest value fits,
// instead of every highlight being cut at 1.
TEST(LutManipulatorTest, AConversionToSceneLinearKeepsValuesAboveOne)
{
    const C::ColourSpace gamvo4Linear{C::Primaries::Gamvo4, C::WhitePoint::D65, C::Curve::Linear};
    const C::ColourSpace acesLinear{C::Primaries::Ap0, C::WhitePoint::D60, C::Curve::Linear};
    for (const C::ColourSpace& target : {gamvo4Linear, acesLinear}) {
        SCOPED_TRACE(C::text(target));
        LookElementBuilder b(kTonra4, kTonra4);
        b.lut3d(9, identityLut(9));
        SharedPtr<IMetaElement> out;
        ASSERT_TRUE(M::burnColorSpaceConversionInto3dLut(*b.look, refOf(target), out));
        const IMetaElement& lut = firstOperator(*out, L::Elements::lut3d());
        const std::uint32_t scaling = *Metadata::detail::u32Property(lut, L::Properties::scalingFactor());
        const std::vector<std::uint16_t> data = dataOf(lut);
        const std::vector<std::uint16_t> identity = identityLut(9);
        std::size_t aboveOne = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const C::Vec3 node{identity[i - i % 3] / 65535.0, identity[i - i % 3 + 1] / 65535.0,
                identity[i - i % 3 + 2] / 65535.0};
            const double want = std::max(0.0, (*C::convert(kTonra4, target, node))[i % 3]);
            const double got = data[i] / double(scaling);
            ASSERT_NEAR(got, want, 0.5 / scaling + 1e-9 * want) << i;
            aboveOne += got > 1.0;
        }
        EXPECT_GT(aboveOne, data.size() / 4);
        EXPECT_LT(scaling, 65535u);
    }
    // A display target stays within 0..1 at the full scaling factor.
    LookElementBuilder b(kTonra4, kTonra4);
    b.lut3d(5, identityLut(5));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::burnColorSpaceConversionInto3dLut(*b.look, refOf(kRec709), out));
    EXPECT_EQ(*Metadata::detail::u32Property(firstOperator(*out, L::Elements::lut3d()), L::Properties::scalingFactor()),
              65535u);
}

TEST(LutManipulatorTest, ResamplingKeepsAffineMapsAndTheIdentity)
{
    LookElementBuilder b(kTonra4, kTonra4);
    const auto affine = [](const C::Vec3& v) {
        return C::Vec3{0.1 + 0.5 * v[0] + 0.2 * v[1] + 0.1 * v[2], 0.05 + 0.3 * v[1] + 0.4 * v[2], 0.9 - 0.6 * v[2] + 0.05 * v[0]};
    };
    IMetaElement& identity = b.lut3d(17, identityLut(17));
    IMetaElement& mapped = b.lut3d(5, lutOf(5, affine));
    set(identity, L::Properties::lutFileName(), Metadata::makePropertyValue("id.cube"));
    SharedPtr<IMetaElement> out;
    ASSERT_TRUE(M::resampleLut3d(identity, 33, out));
    EXPECT_EQ(*Metadata::detail::u32Property(*out, "meshPoints"), 33u);
    EXPECT_EQ(*Metadata::detail::textProperty(*out, "lutFileName"), "id.cube");
    const std::vector<std::uint16_t> got = dataOf(*out);
    const std::vector<std::uint16_t> want = identityLut(33);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_LE(std::abs(int(got[i]) - int(want[i])), 1) << i;
    }
    ASSERT_TRUE(M::resampleLut3d(mapped, 9, out));
    const std::vector<std::uint16_t> a = dataOf(*out);
    const std::vector<std::uint16_t> ref = lutOf(9, affine);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_LE(std::abs(int(a[i]) - int(ref[i])), 1) << i;
    }
    EXPECT_FALSE(M::resampleLut3d(identity, 1, out));
    EXPECT_FALSE(M::resampleLut3d(identity, 130, out));
}

TEST(LutManipulatorTest, SupportedTargets)
{
    const auto count = [](const IMetaElement& look) {
        std::uint32_t i = 0;
        Look::ColorSpaceRef ref;
        while (M::enumSupportedBurnedInTargetColorSpaces(look, i, ref)) {
            ++i;
        }
        return i;
    };
    LookElementBuilder scene(kTonra4, kRec709);
    scene.lut3d(2, identityLut(2));
    EXPECT_EQ(count(*scene.look), 13u);
    Look::ColorSpaceRef first;
    ASSERT_TRUE(M::enumSupportedBurnedInTargetColorSpaces(*scene.look, 0, first));
    LookElementBuilder display(kRec709, kRec709);
    display.lut3d(2, identityLut(2));
    EXPECT_EQ(count(*display.look), 1u);
    LookElementBuilder noLut(kTonra4, kRec709);
    noLut.cdl({});
    EXPECT_EQ(count(*noLut.look), 0u);
}

// A Tonra4 look with a CDL and a 33-point LUT, burned for Rec.709, against the exact chain at
// the grid points.
TEST(LutManipulatorTest, ExportedLutMatchesTheLook)
{
    C::Cdl cdl;
    cdl.slope = {1.1, 1.0, 0.9};
    cdl.offset = {0.01, 0.0, -0.01};
    cdl.saturation = 0.9;
    LookElementBuilder b(kTonra4, kTonra4);
    b.cdl(cdl);
    const auto creative = [](const C::Vec3& v) { return C::Vec3{v[0] * 0.95 + 0.02, v[1], v[2] * 0.9 + 0.03}; };
    b.lut3d(33, lutOf(33, creative));
    SharedPtr<IMetaElement> withCdl, converted, resampled;
    ASSERT_TRUE(M::burnCdlInto3dLut(*b.look, withCdl));
    ASSERT_TRUE(M::burnColorSpaceConversionInto3dLut(*withCdl, refOf(kRec709), converted));
    ASSERT_TRUE(M::resampleLut3d(firstOperator(*converted, L::Elements::lut3d()), 33, resampled));
    const std::vector<std::uint16_t> data = dataOf(*resampled);
    C::Cdl asFloats;
    for (int i = 0; i < 3; ++i) {
        asFloats.slope[i] = float(cdl.slope[i]);
        asFloats.offset[i] = float(cdl.offset[i]);
    }
    asFloats.saturation = float(cdl.saturation);
    const std::vector<std::uint16_t> logCodes = dataOf(firstOperator(*withCdl, L::Elements::lut3d()));
    expectNear(logCodes, lutOf(33, [&](const C::Vec3& v) { return creative(C::applyCdl(asFloats, v)); }));
    double worst = 0;
    std::array<std::uint32_t, 4> where{};
    for (std::uint32_t bl = 0; bl < 33; ++bl) {
        for (std::uint32_t g = 0; g < 33; ++g) {
            for (std::uint32_t r = 0; r < 33; ++r) {
                // The conversion starts from the 16-bit log codes of the burned CDL (one code
                // there can move a saturated colour by several display codes).
                const std::size_t at = ((bl * 33 + g) * 33 + r) * 3;
                const C::Vec3 logValue{logCodes[at] / 65535.0, logCodes[at + 1] / 65535.0, logCodes[at + 2] / 65535.0};
                const C::Vec3 want = *C::convert(kTonra4, kRec709, logValue);
                for (int c = 0; c < 3; ++c) {
                    const double e = std::abs(data[at + c] / 65535.0 - std::clamp(want[c], 0.0, 1.0));
                    if (e > worst) {
                        worst = e;
                        where = {r, g, bl, std::uint32_t(c)};
                    }
                }
            }
        }
    }
    EXPECT_LT(worst, 1.0 / 1023) << where[0] << " " << where[1] << " " << where[2] << " " << where[3];
}

} // namespace

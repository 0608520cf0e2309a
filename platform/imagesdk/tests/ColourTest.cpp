/*
 * Checks the colour library's curves, gamut matrices, grading and lookup shapers, partly against
 * OpenColorIO as an independent implementation and partly against known values and round trips. A
 * comparison with OpenColorIO builds a transform, has cpuOf turn it into a processor, sends random
 * colours both through that and through the library's own function, and compares the results
 * channel by channel. The processors work on float while the library's exact functions work on
 * double, so these tolerances lie between 1e-5 and 1e-3, where checks that stay in double go down
 * to 1e-12. The float encoder and the shapers are held to the exact functions instead.
 */
#include "colour/Cdl.h"
#include "colour/ColourSpace.h"
#include "colour/DisplayRendering.h"
#include "colour/LogEncoder.h"
#include "colour/OctaveShaper.h"
#include "colour/Planckian.h"
#include "colour/UniformShaper.h"

#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

namespace OCIO = OCIO_NAMESPACE;
using namespace UlvoImageSdk::Colour;

OCIO::ConstCPUProcessorRcPtr cpuOf(const OCIO::ConstTransformRcPtr& transform)
{
    // One raw config, built on the first call and shared by later ones. It needs no colour spaces
    // of its own, since the transforms are handed to getProcessor directly.
    static const OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    return config->getProcessor(transform)->getDefaultCPUProcessor();
}

Vec3 applied(const OCIO::ConstCPUProcessorRcPtr& cpu, const Vec3& in)
{
    // The colour is narrowed to float because applyRGB works in place on three floats; the result
    // therefore carries float rounding even though it is returned as doubles.
    float p[3] = {float(in[0]), float(in[1]), float(in[2])};
    cpu->applyRGB(p);
    return {p[0], p[1], p[2]};
}

std::vector<Vec3> randomColours(double lo, double hi, int count = 200)
{
    // The seed is fixed, so a failure repeats with the same colours, and two calls with the same
    // range and count give the same list. Braced initialisers are evaluated left to right, so the
    // channel order of the draws is fixed too.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<Vec3> colours;
    for (int i = 0; i < count; ++i) {
        colours.push_back({d(rng), d(rng), d(rng)});
    }
    return colours;
}

void expectNear(const Vec3& expected, const Vec3& actual, double tolerance, const std::string& what)
{
    // EXPECT rather than ASSERT lets all three channels report, which shows whether a mismatch is
    // a common offset or sits in one channel.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(expected[c], actual[c], tolerance) << what << " channel " << c;
    }
}

OCIO::ConstTransformRcPtr logCamera(const LogCurve& k)
{
    // Builds code = a * log2(x + b) + c for light above the break, which is placed at 0 in each
    // channel. Below it the transform goes on in a straight line; no linear slope is set, so
    // OpenColorIO derives the one that continues the log part smoothly, a / (b * ln 2).
    auto t = OCIO::LogCameraTransform::Create({0.0, 0.0, 0.0});
    t->setBase(2.0);
    t->setLogSideSlopeValue({k.a, k.a, k.a});
    t->setLogSideOffsetValue({k.c, k.c, k.c});
    t->setLinSideSlopeValue({1.0, 1.0, 1.0});
    t->setLinSideOffsetValue({k.b, k.b, k.b});
    return t;
}

struct LogCase {
    const char* name;
    LogCurve curve;
};

class TonraVsOcio : public testing::TestWithParam<LogCase> {};

TEST_P(TonraVsOcio, EncodeAndDecodeEqualTheBase2LogCameraTransform)
{
    const LogCurve k = GetParam().curve;
    const OCIO::ConstCPUProcessorRcPtr encoder = cpuOf(logCamera(k));
    // The range starts just below zero so that the straight part under the break is compared as
    // well as the logarithm.
    for (const Vec3& linear : randomColours(-0.004, 60.0)) {
        expectNear(applied(encoder, linear), {logEncode(k, linear[0]), logEncode(k, linear[1]), logEncode(k, linear[2])},
                   1e-5, "encode");
    }
    // The inverse takes the same parameters as logCamera with the direction flipped. The linear
    // side slope is not set here because its default is already 1.
    auto inverse = OCIO::LogCameraTransform::Create({0.0, 0.0, 0.0});
    inverse->setBase(2.0);
    inverse->setLogSideSlopeValue({k.a, k.a, k.a});
    inverse->setLogSideOffsetValue({k.c, k.c, k.c});
    inverse->setLinSideOffsetValue({k.b, k.b, k.b});
    inverse->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
    const OCIO::ConstCPUProcessorRcPtr decoder = cpuOf(inverse);
    // Codes start at 0, below the code of black (about 0.09 or 0.08), so the linear part of the
    // decode is covered too.
    for (const Vec3& code : randomColours(0.0, 0.9)) {
        const Vec3 ours{logDecode(k, code[0]), logDecode(k, code[1]), logDecode(k, code[2])};
        const Vec3 theirs = applied(decoder, code);
        for (int c = 0; c < 3; ++c) {
            // Decoded light grows exponentially with the code, so above 1 the tolerance is
            // relative: at a light of 30 it is 3e-4, and below 1 it stays at 1e-5.
            EXPECT_NEAR(theirs[c], ours[c], 1e-5 * std::max(1.0, std::abs(ours[c]))) << "decode";
        }
    }
}

TEST_P(TonraVsOcio, DecodeInvertsEncodeAcrossTheRange)
{
    const LogCurve k = GetParam().curve;
    // Both directions run in double, so the round trip may lose only rounding. The list has values
    // on both sides of the break and the break itself; at 300 the allowed error is 3e-10.
    for (double x : {-0.01, -0.001, 0.0, 1e-6, 0.0045, 0.18, 1.0, 16.0, 300.0}) {
        EXPECT_NEAR(logDecode(k, logEncode(k, x)), x, 1e-12 * std::max(1.0, x));
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, TonraVsOcio,
                         testing::Values(LogCase{"Tonra3", kTonra3}, LogCase{"Tonra4", kTonra4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TonraCurves, GreyAndBlackCodes)
{
    // A tolerance of 5e-4 pins each code to the three decimals written here, independent of the
    // formula. It catches a wrong constant that encode and decode share, which a round trip cannot
    // see.
    EXPECT_NEAR(logEncode(kTonra3, 0.0), 0.092, 5e-4);
    EXPECT_NEAR(logEncode(kTonra3, 0.18), 0.400, 5e-4);
    EXPECT_NEAR(logEncode(kTonra4, 0.0), 0.080, 5e-4);
    EXPECT_NEAR(logEncode(kTonra4, 0.18), 0.380, 5e-4);
}

TEST(LogEncoder, FollowsTheExactCurvesEverywhere)
{
    for (const LogCurve& curve : {kTonra3, kTonra4}) {
        // Negative light, the knee near 0, every octave up to the hold at 2^9, and beyond it.
        std::vector<float> light;
        for (double x = -0.5; x < 0.01; x += 0.0007) {
            light.push_back(float(x));
        }
        // Steps of 1 % give about 70 samples in each octave, whatever its size; even steps would
        // leave the small octaves nearly untested.
        for (double x = 1e-6; x < 2000.0; x *= 1.01) {
            light.push_back(float(x));
        }
        std::vector<float> code(light.size());
        LogEncoder(curve).encode(light.data(), code.data(), light.size());
        for (std::size_t i = 0; i < light.size(); ++i) {
            // The expected value starts from the stored float, not from the x it was made of, so
            // the rounding of the input does not count as an error. Light above 512 must give the
            // code of 512.
            const double expected = logEncode(curve, std::min(double(light[i]), 512.0));
            ASSERT_NEAR(code[i], expected, 1e-6) << "light " << light[i];
        }
        const float nan = std::nanf("");
        // Starts at 1, far from the code of black, so an encoder that leaves the output unwritten
        // on NaN fails.
        float atNan = 1.0f;
        LogEncoder(curve).encode(&nan, &atNan, 1);
        EXPECT_FLOAT_EQ(atNan, float(logEncode(curve, 0.0)));
    }
}

// NaN, infinities, signed zeros, subnormals and the hold at 2^9 at every place of a long span
// (the vector steps and the rest of the row), against the same values encoded one at a time and
// the exact curve.
TEST(LogEncoder, SpecialValuesEncodeAlikeAtEveryPlace)
{
    const float specials[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, 1e-40f, -1e-40f,
                              511.99f, 512.0f, 512.01f, 3.4e38f, -3.4e38f, 0.18f, -0.001f, 1.0f};
    for (const LogCurve& curve : {kTonra3, kTonra4}) {
        const LogEncoder encoder(curve);
        for (const float special : specials) {
            // A span of 37 is no multiple of 4, 8 or 16: steps of 8 leave 5 samples over, for
            // example. Moving the special value through all places puts it in full steps as well
            // as in the rest.
            for (std::size_t place = 0; place < 37; ++place) {
                std::vector<float> light(37);
                for (std::size_t i = 0; i < light.size(); ++i) {
                    light[i] = 0.001f * float(i * i);
                }
                light[place] = special;
                std::vector<float> code(light.size());
                encoder.encode(light.data(), code.data(), light.size());
                for (std::size_t i = 0; i < light.size(); ++i) {
                    // Encoding a span of one gives the value free of neighbours. A special value
                    // that disturbs the samples beside it in a step shows up as a difference from
                    // this.
                    float alone = -7.0f;
                    encoder.encode(&light[i], &alone, 1);
                    const double x = light[i];
                    // True for NaN alone. It has to come first, since NaN fails x >= 0.0 and would
                    // otherwise land in the branch for negative light.
                    if (x != x) {
                        ASSERT_FLOAT_EQ(code[i], float(logEncode(curve, 0.0))) << "NaN at " << place;
                    } else if (x >= 0.0) {
                        // Negative zero compares equal to zero and is checked here, and so is plus
                        // infinity, which the min turns into 512.
                        ASSERT_NEAR(code[i], logEncode(curve, std::min(x, 512.0)), 1e-6) << x << " at " << place;
                    } else {
                        // Negative light, down to minus infinity, is not compared with the curve
                        // here but must match the single encoding exactly.
                        ASSERT_EQ(code[i], alone) << x << " at " << place;
                    }
                    // Equality is tested first because the difference of two equal infinities is
                    // NaN and would fail a tolerance check. The 2e-7 then leaves non-negative
                    // samples a rounding difference between the long span and the single one.
                    if (code[i] != alone) {
                        ASSERT_NEAR(code[i], alone, 2e-7) << x << " at " << place << " of " << i;
                    }
                }
            }
        }
    }
}

// Pairs an OpenColorIO builtin style with the library's description of the same display space.
struct DisplayCase {
    const char* builtin;
    ColourSpace space;
    double peak; // display light drawn up to this value
};

class DisplayVsOcio : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayVsOcio, EncodeFromXyzEqualsTheBuiltin)
{
    const DisplayCase& c = GetParam();
    auto builtin = OCIO::BuiltinTransform::Create();
    builtin->setStyle(c.builtin);
    const OCIO::ConstCPUProcessorRcPtr cpu = cpuOf(builtin);
    // Light is drawn in the display's own primaries and then taken to XYZ, so each sample lies
    // inside the display's gamut and below its peak.
    Matrix3 toXyz = rgbToXyz(c.space.primaries, c.space.white);
    // The builtins take XYZ relative to D65. For a display with another white, the Bradford matrix
    // moves that white to D65, and displayEncodeFromXyz has to undo it: display light {1, 1, 1}
    // arrives as D65 white and must still encode as neutral.
    if (c.space.white != WhitePoint::D65) {
        toXyz = bradford(chromaticity(c.space.white), chromaticity(WhitePoint::D65)) * toXyz;
    }
    for (const Vec3& light : randomColours(0.01 * c.peak, c.peak)) {
        const Vec3 xyz = toXyz * light;
        expectNear(applied(cpu, xyz), displayEncodeFromXyz(c.space, xyz), 1e-3, c.builtin);
    }
}

// The style names hold spaces, dots and hyphens, which are not allowed in test names, so the cases
// are named by index; the style itself appears in the failure text.
INSTANTIATE_TEST_SUITE_P(
    Builtins, DisplayVsOcio,
    testing::Values(
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_REC.1886-REC.709", {Primaries::Rec709, WhitePoint::D65, Curve::Bt1886}, 1},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_REC.1886-REC.2020", {Primaries::Rec2020, WhitePoint::D65, Curve::Bt1886}, 1},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_G2.6-P3-D65", {Primaries::P3, WhitePoint::D65, Curve::Dci}, 1},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_G2.6-P3-DCI-BFD", {Primaries::P3, WhitePoint::Dci, Curve::Dci}, 1},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_G2.6-P3-D60-BFD", {Primaries::P3, WhitePoint::D60, Curve::Dci}, 1},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_REC.2100-PQ", {Primaries::Rec2020, WhitePoint::D65, Curve::Pq}, 10},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_REC.2100-HLG-1000nit", {Primaries::Rec2020, WhitePoint::D65, Curve::Hlg}, 10},
        DisplayCase{"DISPLAY - CIE-XYZ-D65_to_ST2084-P3-D65", {Primaries::P3, WhitePoint::D65, Curve::Pq}, 10}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Gamuts, Ap0ToXyzD65EqualsTheBradfordBuiltin)
{
    auto builtin = OCIO::BuiltinTransform::Create();
    builtin->setStyle("UTILITY - ACES-AP0_to_CIE-XYZ-D65_BFD");
    const OCIO::ConstCPUProcessorRcPtr cpu = cpuOf(builtin);
    // The product applies right to left: AP0 to XYZ under D60 first, then the adaptation to D65.
    // Swapping the factors would adapt RGB values as if they were XYZ.
    const Matrix3 m = bradford(chromaticity(WhitePoint::D60), chromaticity(WhitePoint::D65)) *
                      rgbToXyz(Primaries::Ap0, WhitePoint::D60);
    for (const Vec3& rgb : randomColours(0.0, 4.0)) {
        expectNear(applied(cpu, rgb), m * rgb, 1e-5 * 4, "AP0");
    }
}

class CameraGamut : public testing::TestWithParam<Primaries> {};

TEST_P(CameraGamut, WhiteMapsToD65AndEachPrimaryToItsChromaticity)
{
    const Matrix3 m = rgbToXyz(GetParam(), WhitePoint::D65);
    // Equal RGB must give exactly the white the matrix was built for, so the scaling of the three
    // primaries is checked as well as their directions.
    expectNear(xyzOf(chromaticity(WhitePoint::D65)), m * Vec3{1, 1, 1}, 1e-12, "white");
    const PrimaryChromaticities p = chromaticities(GetParam());
    const Chromaticity expected[] = {p.red, p.green, p.blue};
    for (int i = 0; i < 3; ++i) {
        // A unit vector picks out one column of the matrix, which is the XYZ of that primary.
        // Dividing by X + Y + Z removes its brightness and leaves the chromaticity it was defined
        // by.
        Vec3 unit{0, 0, 0};
        unit[i] = 1;
        const Vec3 xyz = m * unit;
        const double sum = xyz[0] + xyz[1] + xyz[2];
        EXPECT_NEAR(xyz[0] / sum, expected[i].x, 1e-12);
        EXPECT_NEAR(xyz[1] / sum, expected[i].y, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Ours, CameraGamut, testing::Values(Primaries::Gamvo3, Primaries::Gamvo4));

TEST(Gamuts, BradfordKeepsTheWhiteAndRoundTrips)
{
    const Matrix3 m = bradford(chromaticity(WhitePoint::D65), chromaticity(WhitePoint::Dci));
    expectNear(xyzOf(chromaticity(WhitePoint::Dci)), m * xyzOf(chromaticity(WhitePoint::D65)), 1e-12, "white");
    // The two spaces differ in primaries and in white, so the way back must undo both changes.
    const Matrix3 there = rgbToRgb(Primaries::Gamvo4, WhitePoint::D65, Primaries::P3, WhitePoint::D60);
    const Matrix3 back = rgbToRgb(Primaries::P3, WhitePoint::D60, Primaries::Gamvo4, WhitePoint::D65);
    expectNear({0.3, 0.5, 0.7}, back * (there * Vec3{0.3, 0.5, 0.7}), 1e-12, "round trip");
}

TEST(Cdl, EqualsTheAscCdlTransformWithSaturation)
{
    struct Case {
        Cdl cdl;
    };
    // The first two sets move slope, offset and power with saturation above and below 1. The last
    // leaves the channels alone and sets saturation to 0, which reduces each colour to its luma.
    const std::vector<Case> cases = {
        {{{1.2, 1.0, 0.8}, {0.01, -0.02, 0.03}, {0.9, 1.1, 1.3}, 1.4}},
        {{{0.5, 2.0, 1.0}, {0.1, 0.0, -0.1}, {2.0, 0.5, 1.0}, 0.3}},
        {{{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 0.0}},
    };
    for (const Case& c : cases) {
        auto t = OCIO::CDLTransform::Create();
        // This style clamps to 0..1, unlike the one without clamping, and the inputs from -0.1 to
        // 1.2 are chosen to reach both ends: with the first set, a red of 1.0 becomes 1.2 * 1.0 +
        // 0.01 = 1.21 and is cut to 1.
        t->setStyle(OCIO::CDL_ASC);
        t->setSlope(c.cdl.slope.data());
        t->setOffset(c.cdl.offset.data());
        t->setPower(c.cdl.power.data());
        t->setSat(c.cdl.saturation);
        const OCIO::ConstCPUProcessorRcPtr cpu = cpuOf(t);
        for (const Vec3& rgb : randomColours(-0.1, 1.2)) {
            expectNear(applied(cpu, rgb), applyCdl(c.cdl, rgb), 1e-5, "cdl");
        }
    }
}

TEST(Cdl, RaisingTheFirstSlopeMakesGreyRedder)
{
    Cdl cdl;
    cdl.slope = {1.2, 1.0, 1.0};
    // A grey input separates the channels: only the first slope differs from the others, so the
    // second and third outputs must stay equal.
    const Vec3 out = applyCdl(cdl, {0.4, 0.4, 0.4});
    EXPECT_GT(out[0], out[1]);
    EXPECT_DOUBLE_EQ(out[1], out[2]);
}

TEST(DisplayRendering, GreyLandsWhereTheCurvesSay)
{
    EXPECT_NEAR(tone(sdrToneCurve(), 0.18), 0.10, 1e-12);
    EXPECT_NEAR(tone(hdrToneCurve(), 0.18), 0.15, 1e-12);
    EXPECT_NEAR(sdrToneCurve().k, 0.889, 1e-3);
    EXPECT_NEAR(hdrToneCurve().k, 6.49, 1e-2);
    const ColourSpace tonra4{Primaries::Gamvo4, WhitePoint::D65, Curve::Tonra4};
    const ColourSpace rec709{Primaries::Rec709, WhitePoint::D65, Curve::Bt1886};
    // Follows scene grey through the whole chain: the SDR tone curve takes 0.18 to 0.10, and the
    // BT.1886 encoding with its gamma of 2.4 gives 0.10^(1/2.4), about 0.383.
    const double grey = logEncode(kTonra4, 0.18);
    const auto out = convert(tonra4, rec709, {grey, grey, grey});
    ASSERT_TRUE(out);
    for (double v : *out) {
        EXPECT_NEAR(v, 0.383, 0.002);
    }
}

TEST(ColourSpaces, ThirteenSupportedAndDisplayToSceneHasNoConversion)
{
    std::size_t count = 0;
    const ColourSpace* spaces = supportedSpaces(count);
    // An ASSERT, since the indices below are valid only with this count. The test also fixes the
    // order of the table: a new or moved entry changes what indices 0, 4, 5 and 12 refer to.
    ASSERT_EQ(count, 13u);
    EXPECT_EQ(text(spaces[0]), "AP0/D60/linear");
    EXPECT_EQ(text(spaces[12]), "P3/D65/PQ");
    EXPECT_FALSE(isSupported({Primaries::Rec709, WhitePoint::D65, Curve::Pq}));
    // By the test's name, entry 5 is a display space and entry 4 a scene space; that direction
    // must give an empty result, not a colour.
    EXPECT_FALSE(convert(spaces[5], spaces[4], {0.5, 0.5, 0.5}));
}

TEST(ColourSpaces, DisplayToDisplayKeepsNeutralsAndRoundTrips)
{
    const ColourSpace rec709{Primaries::Rec709, WhitePoint::D65, Curve::Bt1886};
    const ColourSpace p3dci{Primaries::P3, WhitePoint::Dci, Curve::Dci};
    const ColourSpace hlg{Primaries::Rec2020, WhitePoint::D65, Curve::Hlg};
    // One partner differs from Rec.709 in white and the other in its curve, so the round trip has
    // to invert both kinds of change.
    for (const ColourSpace& other : {p3dci, hlg}) {
        const Vec3 there = *convert(rec709, other, {0.2, 0.5, 0.7});
        expectNear({0.2, 0.5, 0.7}, *convert(other, rec709, there), 1e-9, text(other));
    }
    // The two whites differ, so equal channels stay equal only if the white is adapted on the way.
    const Vec3 grey = *convert(rec709, p3dci, {0.5, 0.5, 0.5});
    EXPECT_NEAR(grey[0], grey[1], 1e-9);
    EXPECT_NEAR(grey[2], grey[1], 1e-9);
}

TEST(Planckian, IlluminantAAndTintTowardsGreen)
{
    // 2856 K is the temperature of CIE illuminant A, whose published chromaticity is the pair
    // expected here.
    const Chromaticity a = chromaticityOf(planckianUv(2856.0));
    EXPECT_NEAR(a.x, 0.4476, 5e-4);
    EXPECT_NEAR(a.y, 0.4074, 5e-4);
    const Uv on = illuminantUv(5600.0, 0.0);
    const Uv green = illuminantUv(5600.0, 5.0);
    EXPECT_GT(green.v, on.v);
    // A tint of 5 moves the point by five steps as a straight distance in u, v; the check above
    // gives the sign, with positive tint raising v.
    EXPECT_NEAR(std::hypot(green.u - on.u, green.v - on.v), 5 * kTintStep, 1e-9);
    // Index 1 is Y: the illuminant is scaled to a luminance of 1, so using it as a white does not
    // change brightness.
    EXPECT_NEAR(illuminantXyz(6500.0, 0.0)[1], 1.0, 1e-12);
}

TEST(Shapers, OctaveShaperFollowsPowerLogAndPqCurves)
{
    struct Case {
        const char* name;
        std::function<double(double)> f;
        double negativeSlope;
        double lo, hi, tolerance;
    };
    // The derivative of a * log2(x + b) + c at x = 0. Given as the slope for negative light, it
    // lets the shaper continue the curve without a kink.
    const double tonraSlope = kTonra4.a / (kTonra4.b * std::log(2.0));
    const std::vector<Case> cases = {
        {"BT.1886", [](double x) { return gammaEncode(x, kBt1886Gamma); }, 0.0, 0.0, 1.5, 2e-5},
        {"PQ", [](double x) { return pqEncode(x); }, 0.0, 0.0, 100.0, 2e-5},
        {"Tonra4", [](double x) { return logEncode(kTonra4, x); }, tonraSlope, -0.004, 400.0, 2e-5},
        {"power 0.45", [](double x) { return std::pow(x, 0.45); }, 0.0, 0.0, 1.0, 2e-5},
    };
    for (const Case& c : cases) {
        const OctaveShaper shaper(c.f, c.negativeSlope);
        for (int i = 0; i <= 20000; ++i) {
            const double x = c.lo + (c.hi - c.lo) * i / 20000.0;
            // Below zero the shaper follows a line from f(0) instead of calling f, so a slope of 0
            // holds the value at f(0).
            const double expected = x < 0 ? c.f(0.0) + x * c.negativeSlope : c.f(x);
            ASSERT_NEAR(shaper(float(x)), expected, c.tolerance) << c.name << " at " << x;
        }
        // NaN must give the value at zero, compared without tolerance.
        EXPECT_EQ(shaper(std::nanf("")), float(c.f(0.0))) << c.name;
    }
}

TEST(Shapers, UniformShaperFollowsDecodesAndClampsOutside)
{
    // The table reaches a quarter beyond 0..1 at both ends. The loop checks codes inside 0..1, and
    // the last two lines check that inputs outside the table return its end values.
    const UniformShaper shaper([](double v) { return logDecode(kTonra4, v); }, -0.25, 1.25);
    for (int i = 0; i <= 10000; ++i) {
        const double v = i / 10000.0;
        const double expected = logDecode(kTonra4, v);
        ASSERT_NEAR(shaper(float(v)), expected, 1e-5 * std::max(1.0, expected)) << v;
    }
    EXPECT_FLOAT_EQ(shaper(5.0f), float(logDecode(kTonra4, 1.25)));
    EXPECT_FLOAT_EQ(shaper(-5.0f), float(logDecode(kTonra4, -0.25)));
}

} // namespace

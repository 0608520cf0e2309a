/*
 * Checks raw decoding from single row routines up to whole frames. The row tests call demosaicing
 * and unpacking directly and compare them with an outside converter, a bit-by-bit reading or a
 * required gain in decibels. The frame tests render a scene, turn it into camera values, mosaic
 * and pack it, and decode it with a factory set up from a picture descriptor and a parameter
 * element, or with a frame decoder set up by hand. Factory tests set the input before the
 * parameters and then ask ready(), where unusable values are refused. Texture tests hold the
 * texture filter to a slow reference with equal floats. Fixed random seeds make failures
 * repeatable.
 */
#include "DecoderTestSupport.h"

#include "CameraKit.h"
#include "Scene.h"
#include "colour/TransferCurve.h"
#include "metadata/ValueCast.h"
#include "transform/rawdecoder/Demosaic.h"
#include "transform/decoder/Resample.h"
#include "transform/rawdecoder/RawDecodeSetup.h"
#include "transform/rawdecoder/RawFrameDecoder.h"
#include "transform/rawdecoder/RawPacking.h"
#include "transform/rawdecoder/TextureFilter.h"
#include "threading/TaskExecutor.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest;
namespace S = Metadata::Structural;
namespace D = Transform::UlvoDecoder;
namespace R = Transform::UlvoRawDecoder;
namespace T = Transform::detail;
using Metadata::IMetaElement;

// Full-resolution float demosaic of a 16-bit mosaic (values / scale), rows split by column
// parity with mirrored margins; interleaved RGB out.
std::vector<float> demosaicAll(const std::vector<std::uint16_t>& m, std::uint32_t w, std::uint32_t h,
                               const T::CfaPhase& phase, bool mhc, const T::MhcGains& gains = {}, float scale = 65535.0f)
{
    // The width must be even. Each parity row holds w / 2 samples plus one margin sample at each
    // end: a width of 96 gives 48 pairs, 50 floats for each parity and 100 for each image row.
    const std::uint32_t pairs = w / 2;
    const std::size_t half = pairs + 2;
    std::vector<float> split(std::size_t(h) * 2 * half);
    std::vector<float> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            row[x] = float(m[std::size_t(y) * w + x]) / scale;
        }
        // Starting one float in makes index -1 and index pairs valid for both parities. At width
        // 96 the even samples sit at 1 to 48 with margins at 0 and 49, and the odd ones at 51 to
        // 98 with margins at 50 and 99.
        float* even = split.data() + std::size_t(y) * 2 * half + 1;
        T::splitColumns(row.data(), w, even, even + half);
        // The margins are copied from samples inside the row, so this must follow the split.
        T::mirrorSplitMargins(even, even + half, pairs);
    }
    std::vector<float> planes(6 * std::size_t(pairs));
    T::PlanarRow out{};
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 2; ++p) {
            // Six planes lie one after another, two parities for each colour: the even reds first,
            // then the odd reds, and the odd blues at 5 * pairs.
            out.plane[c][p] = planes.data() + std::size_t(2 * c + p) * pairs;
        }
    }
    std::vector<float> rgb(std::size_t(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The window is the current row with two rows on each side, the current one at index 2.
        // Row 0 asks for rows -2 and -1, which mirroredRow folds back into the image, so the
        // kernels need no special case at the top or bottom.
        T::SplitRow window[5];
        for (int k = 0; k < 5; ++k) {
            const float* even = split.data() + std::size_t(T::mirroredRow(std::int64_t(y) + k - 2, h)) * 2 * half + 1;
            window[k] = {even, even + half};
        }
        if (mhc) {
            // The filter pattern repeats every two rows, so the low bit of y picks the colour pair
            // of the row.
            T::demosaicMhcRow(window, pairs, phase.colour[y & 1], gains, out);
        } else {
            T::demosaicBilinearRow(window, pairs, phase.colour[y & 1], out);
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Puts the parity planes back in column order: column 7 is odd and comes from
                // index 3 of the odd plane.
                rgb[(std::size_t(y) * w + x) * 3 + c] = out.plane[c][x & 1][x / 2];
            }
        }
    }
    return rgb;
}

// Both members must name the same 2x2 pattern: cfa selects the phase for the code under test and
// format tells swscale how to read the same samples.
struct PhaseCase {
    const char* cfa;
    AVPixelFormat format;
};

class BilinearAgainstSwscale : public testing::TestWithParam<PhaseCase> {};

TEST_P(BilinearAgainstSwscale, InteriorPixelsWithinOneCode)
{
    const std::uint32_t w = 96, h = 64;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<std::uint16_t> mosaic(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The wave swings 20000 around 30000 and the noise adds up to 3000, so values stay
            // between 7000 and 53000. The clamp does not act, and clipping cannot hide a
            // difference between the two demosaics.
            const int v = 30000 + int(20000 * std::sin(x * 0.3) * std::cos(y * 0.2)) + noise(rng);
            mosaic[std::size_t(y) * w + x] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    }
    // Source and target have the same size, so the converter does no scaling and just turns the
    // mosaic into RGB. The strides below are in bytes: 2 for a mosaic sample and 6 for three
    // 16-bit channels.
    SwsContext* sws = sws_getContext(int(w), int(h), GetParam().format, int(w), int(h), AV_PIX_FMT_RGB48LE, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    std::vector<std::uint16_t> reference(std::size_t(w) * h * 3);
    const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(mosaic.data()), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(w * 2), 0, 0, 0};
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(reference.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(w * 6), 0, 0, 0};
    ASSERT_EQ(sws_scale(sws, src, srcStride, 0, int(h), dst, dstStride), int(h));
    sws_freeContext(sws);

    const std::vector<float> ours = demosaicAll(mosaic, w, h, *T::cfaPhaseOf(GetParam().cfa), false);
    int worst = 0;
    // Starting two pixels in keeps the five-row window inside the image, so the mirrored margins
    // made by demosaicAll do not enter the comparison.
    for (std::uint32_t y = 2; y < h - 2; ++y) {
        for (std::uint32_t x = 2; x < w - 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (std::size_t(y) * w + x) * 3 + c;
                // The floats go back to 16-bit codes before comparing: 0.5 becomes 32767.5 and
                // rounds to 32768. An integer converter may round the other way, which the
                // one-code tolerance below allows.
                worst = std::max(worst, std::abs(int(std::lround(ours[i] * 65535.0f)) - int(reference[i])));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, BilinearAgainstSwscale,
                         testing::Values(PhaseCase{"rggb", AV_PIX_FMT_BAYER_RGGB16LE},
                                         PhaseCase{"grbg", AV_PIX_FMT_BAYER_GRBG16LE},
                                         PhaseCase{"gbrg", AV_PIX_FMT_BAYER_GBRG16LE},
                                         PhaseCase{"bggr", AV_PIX_FMT_BAYER_BGGR16LE}),
                         [](const auto& info) { return std::string(info.param.cfa); });

// Peak signal-to-noise ratio against a peak of 1.0: a mean squared error of 0.0001 gives 40 dB,
// and equal images give infinity. border must be less than half of each dimension; otherwise no
// pixel is counted, or the unsigned subtraction wraps.
double psnr(const std::vector<float>& a, const SdkKit::Image& ref, std::uint32_t border)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::uint32_t y = border; y < ref.height - border; ++y) {
        for (std::uint32_t x = border; x < ref.width - border; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = a[(std::size_t(y) * ref.width + x) * 3 + c] - ref.at(x, y)[c];
                sum += d * d;
                ++n;
            }
        }
    }
    return 10.0 * std::log10(1.0 / (sum / double(n)));
}

TEST(Demosaic, MalvarHeCutlerBeatsBilinearByOneDecibel)
{
    const SdkKit::Scene scene = SdkKit::Scene::zonePlate(256, 192);
    SdkKit::Image camera = SdkKit::cameraImage(scene.image(), "K4RevA", 6500, 0, 800);
    // Brighten to use the code range; the comparison is in the camera's own units.
    for (float& v : camera.rgb) {
        // The clamp comes before mosaicking, so the mosaic and the reference are cut at the same
        // level and highlights do not count as demosaic error.
        v = std::clamp(v * 20.0f, 0.0f, 1.0f);
    }
    const std::vector<std::uint16_t> m = SdkKit::mosaic(camera, "grbg", 65535, 0);
    const T::CfaPhase phase = *T::cfaPhaseOf("grbg");
    // The gains are given explicitly, so the result does not hang on the default values of the
    // struct. The last one works out as 0.375.
    const T::MhcGains decoderDefaults{0.5f, 0.625f, 0.75f * 0.5f};
    const double bilinear = psnr(demosaicAll(m, 256, 192, phase, false), camera, 4);
    const double mhc = psnr(demosaicAll(m, 256, 192, phase, true, decoderDefaults), camera, 4);
    // One decibel is a factor of about 1.26 in mean squared error, so bilinear must be at least
    // that much worse over the same pixels.
    EXPECT_GE(mhc - bilinear, 1.0) << "bilinear " << bilinear << " dB, MHC " << mhc << " dB";
}

// words16 takes precedence over coding: the samples are then stored one to a 16-bit word even
// though the coding string still names a 12-bit form.
struct PackingCase {
    const char* coding;
    bool words16;
    std::uint32_t white;
};

class Packings : public testing::TestWithParam<PackingCase> {};

TEST_P(Packings, UnpackWhatTheKitPacked)
{
    const std::uint32_t w = 40, h = 3;
    std::mt19937 rng(3);
    std::vector<std::uint16_t> m(w * h);
    for (auto& v : m) {
        // Taking the remainder by white + 1 lets the largest code appear: 4096 gives 0 to 4095.
        v = static_cast<std::uint16_t>(rng() % (GetParam().white + 1));
    }
    const std::vector<std::uint8_t> bytes = SdkKit::packMosaic(m, w, h, GetParam().coding, GetParam().words16);
    // The order of these choices matters. words16 comes first because its coding string would
    // otherwise select a packed layout, and a plain 12-bit name is what remains after the reverse
    // and 13-bit endings have been ruled out.
    const T::RawPacking packing = GetParam().words16 ? T::RawPacking::Words16
                                  : std::string(GetParam().coding).ends_with("reverse") ? T::RawPacking::Lsb12
                                  : std::string(GetParam().coding).ends_with("13bit")   ? T::RawPacking::Lsb13
                                                                                       : T::RawPacking::Msb12;
    ASSERT_EQ(bytes.size(), *T::packedFrameBytes(packing, w, h));
    // Nothing past the row's samples is written: callers unpack rows side by side in one buffer.
    constexpr std::uint16_t kUntouched = 0xDEAD;
    // The marker 0xDEAD is 57005, far above the largest 13-bit sample of 8191, so no unpacked
    // value can be mistaken for an untouched slot.
    std::vector<std::uint16_t> row(w + 16, kUntouched);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows are packed without gaps, so row y starts at y times the bytes of one row: with 40
        // samples that is 60 bytes at 12 bits and 65 at 13 bits.
        T::unpackRow(packing, bytes.data() + *T::packedRowBytes(packing, w) * y, w, row.data());
        EXPECT_TRUE(std::equal(row.begin(), row.begin() + w, m.begin() + y * w)) << "row " << y;
        EXPECT_TRUE(std::all_of(row.begin() + w, row.end(), [](std::uint16_t v) { return v == kUntouched; }))
            << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Packings,
                         testing::Values(PackingCase{"ulvoraw_uncompressed_12bit", false, 4095},
                                         PackingCase{"ulvoraw_uncompressed_12bit_reverse", false, 4095},
                                         PackingCase{"ulvoraw_uncompressed_13bit", false, 8191},
                                         PackingCase{"ulvoraw_uncompressed_12bit", true, 4095}));

TEST(Packings, TwelveBitOrderSwapsColumnPairs)
{
    // Columns 0, 1, 3 = 0xABC, 0x123, 0x456: the first word holds column 1, column 0 and the top of column 3.
    std::vector<std::uint16_t> m = {0xABC, 0x123, 0x000, 0x456, 0, 0, 0, 0};
    const std::vector<std::uint8_t> bytes = SdkKit::packMosaic(m, 8, 1, "ulvoraw_uncompressed_12bit", false);
    // Written from the top bit, the word is 0x123, then 0xABC, then 0x45, the upper part of 0x456.
    // That makes 0x123ABC45, stored with its low byte first as 45 BC 3A 12.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{0x45, 0xBC, 0x3A, 0x12}));
    const std::vector<std::uint8_t> reverse = SdkKit::packMosaic(m, 8, 1, "ulvoraw_uncompressed_12bit_reverse", false);
    // The reverse form fills from the low bit and does not swap columns: 0xABC plus 0x123 shifted
    // up by 12 is 0x123ABC, stored as BC 3A 12.
    EXPECT_EQ((std::vector<std::uint8_t>(reverse.begin(), reverse.begin() + 3)), (std::vector<std::uint8_t>{0xBC, 0x3A, 0x12}));
}

// Every layout against a bit-by-bit reading of its rule, on random bytes: row widths that end
// within, on and just past the vector steps, rows held in buffers of exactly their size.
TEST(Packings, WholeRowsEqualTheirBitByBitReading)
{
    // Returns bit i of the packed string as 0 or 1. In the word form bit 0 is the top bit of the
    // first word, which is byte 3 shifted by 7; in the other form it is the low bit of byte 0.
    const auto bitOf = [](const std::vector<std::uint8_t>& b, std::uint64_t i, bool msbFirstWords) {
        if (!msbFirstWords) {
            return (b[i / 8] >> (i % 8)) & 1;
        }
        // Bit i of the string of 32-bit little-endian words, each most significant bit first.
        const std::uint64_t word = i / 32, bit = 31 - i % 32;
        return (b[4 * word + bit / 8] >> (bit % 8)) & 1;
    };
    struct Layout {
        T::RawPacking packing;
        unsigned bits;
        bool msbFirstWords;
        bool swapPairs;
    };
    const Layout layouts[] = {{T::RawPacking::Msb12, 12, true, true},
                              {T::RawPacking::Lsb12, 12, false, false},
                              {T::RawPacking::Lsb13, 13, false, false}};
    std::mt19937 random(11);
    for (const Layout& layout : layouts) {
        // Width 0 stands for an empty row, which must leave even the first output slot alone.
        for (std::uint32_t width : {0u, 2u, 6u, 8u, 16u, 18u, 24u, 32u, 34u, 40u, 48u, 56u, 64u, 1000u, 1030u, 4104u, 12288u}) {
            // The size below is dereferenced without a test, so widths the layout cannot hold have
            // to be skipped first.
            if (!T::packingHoldsWidth(layout.packing, width)) {
                continue;
            }
            SCOPED_TRACE("layout " + std::to_string(int(layout.packing)) + ", width " + std::to_string(width));
            std::vector<std::uint8_t> bytes(*T::packedRowBytes(layout.packing, width));
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(random());
            }
            std::vector<std::uint16_t> expected(width);
            for (std::uint32_t k = 0; k < width; ++k) {
                std::uint32_t v = 0;
                for (unsigned j = 0; j < layout.bits; ++j) {
                    // Field k starts at bits * k in the string. The fourth 13-bit field starts at
                    // bit 39, which is the top bit of byte 4, so fields cross byte borders.
                    const std::uint64_t i = std::uint64_t(layout.bits) * k + j;
                    // Most significant first: the field's first bit is its top bit.
                    v |= std::uint32_t(bitOf(bytes, i, layout.msbFirstWords))
                         << (layout.msbFirstWords ? layout.bits - 1 - j : j);
                }
                // k ^ 1 swaps 0 with 1, 2 with 3 and so on. With an odd width the last index would
                // fall outside the vector; the widths above are all even.
                expected[layout.swapPairs ? k ^ 1 : k] = static_cast<std::uint16_t>(v);
            }
            // One extra slot catches a write just past the row. 0xBEEF is 48879 and cannot come
            // from 12 or 13 bits.
            std::vector<std::uint16_t> got(width + 1, 0xBEEF);
            T::unpackRow(layout.packing, bytes.data(), width, got.data());
            EXPECT_EQ(got.back(), 0xBEEF) << "written past the row";
            got.pop_back();
            ASSERT_EQ(got, expected);
        }
    }
}

// A decoded chart: the mean of the middle of each patch.
std::vector<std::array<double, 3>> patchMeans(const std::vector<float>& rgb, std::uint32_t width,
                                              const std::vector<SdkKit::Patch>& patches, std::uint32_t scale)
{
    std::vector<std::array<double, 3>> means;
    for (const SdkKit::Patch& p : patches) {
        std::array<double, 3> sum{};
        std::size_t n = 0;
        // Takes the middle half in each direction, so demosaic and scaling blur at patch edges
        // stays out of the mean. Patch positions are in stored pixels and scale brings them to the
        // decoded picture: a patch at 0 that is 32 wide covers 2 up to 6 at scale 4. A patch too
        // small to leave a pixel there would divide by zero.
        const std::uint32_t x0 = (p.x + p.width / 4) / scale, x1 = (p.x + 3 * p.width / 4) / scale;
        const std::uint32_t y0 = (p.y + p.height / 4) / scale, y1 = (p.y + 3 * p.height / 4) / scale;
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                for (int c = 0; c < 3; ++c) {
                    sum[c] += rgb[(std::size_t(y) * width + x) * 3 + c];
                }
                ++n;
            }
        }
        for (double& v : sum) {
            v /= double(n);
        }
        means.push_back(sum);
    }
    return means;
}

// Fixture for whole-frame decodes. chartFrame makes the packed input and decodeParameters fixes
// white balance and exposure. expectNeutralChart then judges the greys twice, on the camera log
// output and again after a transform to display values.
class RawDecoderTest : public DecoderSession {
protected:
    // The kit's chart lit at kelvin, mosaicked for the clip.
    std::vector<std::uint8_t> chartFrame(const RawClip& clip, const SdkKit::Scene& scene, double kelvin, double ei = 800)
    {
        const SdkKit::Image camera = SdkKit::cameraImage(scene.image(), clip.colorimetricDataSet, kelvin, 0, ei);
        // The white code follows the coding name even when samples are stored in 16-bit words, so
        // a 13-bit clip uses codes up to 8191 in either storage.
        const std::uint32_t white = clip.coding.ends_with("13bit") ? 8191 : 4095;
        return SdkKit::packMosaic(SdkKit::mosaic(camera, clip.cfa, white, 11), clip.width, clip.height, clip.coding,
                                  clip.words16);
    }

    // Temperature, tint and exposure index are all overridden, so a decode follows the arguments
    // instead of the values carried by the clip's descriptor.
    ElementPtr decodeParameters(std::uint32_t kelvin, std::uint32_t ei)
    {
        ElementPtr p = parameters(R::Elements::ulvoRawDecoderParameters());
        setU32(*p, D::Properties::colorTemperatureOverride(), kelvin);
        setFloat(*p, D::Properties::tintOverride(), 0.0f);
        setU32(*p, D::Properties::exposureIndexOverride(), ei);
        return p;
    }

    // Camera log through the look transform with only a colour-space transform to Rec.709.
    std::vector<float> toRec709(const std::vector<float>& log, std::uint32_t w, std::uint32_t h, const char* curve)
    {
        ElementPtr in = makePictureDescriptor(S::PixelFormat::rgb_float_interleaved(), w, h, nullptr);
        IMetaElement& space = *in->createSubElement(S::Elements::colorSpace());
        // The primaries follow the curve: Tonra3 goes with Gamvo3 and any other curve with Gamvo4.
        // The look's source colour space below repeats the same choice and has to agree with this
        // descriptor.
        setText(space, S::Properties::colorPrimaries(), std::string(curve) == "Tonra3" ? "Gamvo3" : "Gamvo4");
        setText(space, S::Properties::whitePoint(), "D65");
        setText(space, S::Properties::transferCurve(), curve);
        namespace L = Look;
        ElementPtr look = parameters(L::Elements::lookDescriptor());
        IMetaElement& source = child(*look, L::Elements::sourceColorSpace());
        setText(source, S::Properties::colorPrimaries(), std::string(curve) == "Tonra3" ? "Gamvo3" : "Gamvo4");
        setText(source, S::Properties::whitePoint(), "D65");
        setText(source, S::Properties::transferCurve(), curve);
        IMetaElement& target = child(*look, L::Elements::targetColorSpace());
        setText(target, S::Properties::colorPrimaries(), "Rec.709");
        setText(target, S::Properties::whitePoint(), "D65");
        setText(target, S::Properties::transferCurve(), "BT.1886");
        // The operator list gets this single entry, so the result shows the colour-space
        // conversion without any creative grade.
        IMetaElement& cst = *child(*look, L::Elements::operatorList()).createSubElement(L::Elements::colorSpaceTransform());
        IMetaElement& to = *cst.createSubElement(L::Elements::ulvoColorSpace());
        setText(to, S::Properties::colorPrimaries(), "Rec.709");
        setText(to, S::Properties::whitePoint(), "D65");
        setText(to, S::Properties::transferCurve(), "BT.1886");
        // decode takes raw bytes, so the floats are copied unchanged. log must hold w * h * 3
        // values to match the descriptor above.
        std::vector<std::uint8_t> bytes(log.size() * sizeof(float));
        std::memcpy(bytes.data(), log.data(), bytes.size());
        return decode(Transform::LookTransform::makeFactory(), in, look, bytes);
    }

    // Patch means (camera log) through the look, as pixels of a one-row image.
    std::vector<std::array<double, 3>> throughLook(const std::vector<std::array<double, 3>>& means, const char* curve)
    {
        // Each patch mean becomes one pixel, so the look runs on as many pixels as there are
        // patches and not on the whole frame.
        std::vector<float> row;
        for (const auto& m : means) {
            row.insert(row.end(), {float(m[0]), float(m[1]), float(m[2])});
        }
        const std::uint32_t w = static_cast<std::uint32_t>(means.size());
        const std::vector<float> out = toRec709(row, w, 1, curve);
        std::vector<std::array<double, 3>> result(means.size());
        // The second condition covers a decode that failed and returned too few floats. The
        // remaining patches then stay at zero and fail the caller's checks, with no read past the
        // end.
        for (std::size_t i = 0; i < result.size() && 3 * i + 2 < out.size(); ++i) {
            result[i] = {out[3 * i], out[3 * i + 1], out[3 * i + 2]};
        }
        return result;
    }

    // Decodes the chart at the temperature it was lit with, so greys must come out with equal
    // channels and at the level the log curve gives for their reflectance.
    void expectNeutralChart(const RawClip& clip)
    {
        const SdkKit::Scene scene = SdkKit::Scene::chart(clip.width, clip.height);
        const std::vector<float> log = decode(R::makeFactory(), rawDescriptor(clip), decodeParameters(3200, 800),
                                              chartFrame(clip, scene, 3200));
        // Fatal, because patchMeans indexes into log without checking its size.
        ASSERT_EQ(log.size(), std::size_t(clip.width) * clip.height * 3);
        const Colour::LogCurve curve = clip.curve == "Tonra3" ? Colour::kTonra3 : Colour::kTonra4;
        const auto logMeans = patchMeans(log, clip.width, scene.patches(), 1);
        const auto displayMeans = throughLook(logMeans, clip.curve.c_str());
        for (std::size_t i = 0; i < scene.patches().size(); ++i) {
            const SdkKit::Patch& p = scene.patches()[i];
            // Coloured patches have no neutral value to compare with. Greys below 0.04 are left
            // out too, since the tolerances are relative and become very tight for small values.
            if (!p.grey || p.rgb[0] < 0.04f) {
                continue;
            }
            const double expected = Colour::logEncode(curve, p.rgb[0]);
            for (int c = 0; c < 3; ++c) {
                // The tolerance is one percent of the log value itself: an expected 0.4 allows
                // 0.396 to 0.404.
                EXPECT_NEAR(logMeans[i][c], expected, 0.01 * expected) << "grey " << p.rgb[0] << " channel " << c;
            }
            const auto& d = displayMeans[i];
            // After the look just the balance between channels is tested, with green as the
            // measure. The absolute level was settled in log above.
            EXPECT_NEAR(d[0], d[1], 0.01 * d[1]) << "grey " << p.rgb[0];
            EXPECT_NEAR(d[2], d[1], 0.01 * d[1]) << "grey " << p.rgb[0];
        }
    }
};

struct ChartCase {
    const char* name;
    const char* coding;
    bool words16;
    const char* set;
    const char* cfa;
    const char* curve;
};

// WithParamInterface adds the parameter alone. RawDecoderTest already derives from the test base
// class, which TestWithParam would bring in a second time.
class RawChart : public RawDecoderTest, public testing::WithParamInterface<ChartCase> {};

TEST_P(RawChart, GreysAreNeutralAndOnTheCurve)
{
    RawClip clip;
    clip.width = 192;
    clip.height = 128;
    clip.coding = GetParam().coding;
    clip.words16 = GetParam().words16;
    clip.colorimetricDataSet = GetParam().set;
    clip.cfa = GetParam().cfa;
    clip.curve = GetParam().curve;
    expectNeutralChart(clip);
}

// The cases vary coding, storage, colorimetric set and filter pattern together instead of trying
// each combination. Packed13K4 is the one with the Tonra3 curve, so it is also the one that takes
// the Gamvo3 branch of toRec709. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    CodingsAndSets, RawChart,
    testing::Values(ChartCase{"Packed12K2", "ulvoraw_uncompressed_12bit", false, "K2X", "rggb", "Tonra4"},
                    ChartCase{"Reverse12K3", "ulvoraw_uncompressed_12bit_reverse", false, "K3RevC", "grbg", "Tonra4"},
                    ChartCase{"Packed13K4", "ulvoraw_uncompressed_13bit", false, "K4RevA", "gbrg", "Tonra3"},
                    ChartCase{"Vrx16Qvnd", "ulvoraw_uncompressed_12bit", true, "K3RevB-QVND", "bggr", "Tonra4"},
                    ChartCase{"Vrx16CameraSpecific", "ulvoraw_uncompressed_13bit", true, "cameraSpecific", "rggb", "Tonra4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawDecoderTest, FullSizeChartAt3200KelvinIsNeutral)
{
    RawClip clip;
    // A real frame size with the other clip fields left at their defaults. The decode returns 4096
    // * 2160 * 3, or 26,542,080 floats.
    clip.width = 4096;
    clip.height = 2160;
    expectNeutralChart(clip);
}

TEST_F(RawDecoderTest, ExposureIndexDoublesSceneLight)
{
    RawClip clip;
    const SdkKit::Scene scene = SdkKit::Scene::chart(clip.width, clip.height);
    // One packed frame serves both decodes, so the exposure override is the sole difference
    // between them.
    const auto frame = chartFrame(clip, scene, 3200);
    const auto at800 = patchMeans(decode(R::makeFactory(), rawDescriptor(clip), decodeParameters(3200, 800), frame),
                                  clip.width, scene.patches(), 1);
    const auto at1600 = patchMeans(decode(R::makeFactory(), rawDescriptor(clip), decodeParameters(3200, 1600), frame),
                                   clip.width, scene.patches(), 1);
    for (std::size_t i = 0; i < scene.patches().size(); ++i) {
        if (!scene.patches()[i].grey || scene.patches()[i].rgb[0] < 0.1f) {
            continue;
        }
        // The ratio is taken in linear light. Log codes of two exposures differ by an offset and
        // not by a factor, so comparing them directly would not give 2.
        const double a = Colour::logDecode(Colour::kTonra4, at800[i][1]);
        const double b = Colour::logDecode(Colour::kTonra4, at1600[i][1]);
        // A grey that decodes to 0.18 at index 800 must give 0.3564 to 0.3636 at 1600.
        EXPECT_NEAR(b / a, 2.0, 0.02) << "grey " << scene.patches()[i].rgb[0];
    }
}

TEST_F(RawDecoderTest, DaylightBalanceOfATungstenSceneLooksWarm)
{
    RawClip clip;
    const SdkKit::Scene scene = SdkKit::Scene::chart(clip.width, clip.height);
    // The chart is lit at 3200 K but developed for 5600 K. The correction for the warm light is
    // too small, so greys keep an excess of red and a lack of blue.
    const auto log = decode(R::makeFactory(), rawDescriptor(clip), decodeParameters(5600, 800), chartFrame(clip, scene, 3200));
    const auto means = throughLook(patchMeans(log, clip.width, scene.patches(), 1), "Tonra4");
    const auto& grey = means[2]; // 18 %
    // The five percent margins are on display values, well outside the one percent within which
    // expectNeutralChart calls a grey neutral.
    EXPECT_GT(grey[0], grey[1] * 1.05);
    EXPECT_LT(grey[2], grey[1] * 0.95);
}

struct ModeCase {
    const char* name;
    const char* mode;    // debayerMode, null: default
    const char* binning; // inputBinning, null: off
    std::uint32_t scale;
};

class RawModes : public RawDecoderTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(RawModes, KeepTheChartsGreys)
{
    RawClip clip;
    clip.width = 384;
    clip.height = 192;
    const SdkKit::Scene scene = SdkKit::Scene::chart(clip.width, clip.height);
    ElementPtr p = decodeParameters(3200, 800);
    // A null mode leaves the property unset, so the case runs with the decoder's own default and
    // not with an explicit choice. The same holds for binning.
    if (GetParam().mode) {
        setText(child(*p, R::Elements::debayer()), R::Properties::debayerMode(), GetParam().mode);
    }
    if (GetParam().binning) {
        setText(*p, R::Properties::inputBinning(), GetParam().binning);
    }
    const auto out = decode(R::makeFactory(), rawDescriptor(clip), p, chartFrame(clip, scene, 3200));
    // Both reductions shrink each side: at scale 4 the 384x192 clip becomes 96x48. The size check
    // comes first because patchMeans uses w as the row length, and a wrong width would shear the
    // picture and not just shift a mean.
    const std::uint32_t w = clip.width / GetParam().scale, h = clip.height / GetParam().scale;
    ASSERT_EQ(out.size(), std::size_t(w) * h * 3);
    const auto means = patchMeans(out, w, scene.patches(), GetParam().scale);
    // The first six patches are used as greys, so a change in the chart's patch order would break
    // this test.
    for (std::size_t i = 0; i < 6; ++i) {
        const double expected = Colour::logEncode(Colour::kTonra4, scene.patches()[i].rgb[0]);
        EXPECT_NEAR(means[i][1], expected, 0.01 * expected) << "grey " << i;
        EXPECT_NEAR(means[i][0], means[i][1], 0.01 * means[i][1]) << "grey " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RawModes,
                         testing::Values(ModeCase{"Bilinear", "VQD5HW", nullptr, 1}, ModeCase{"Mhc", nullptr, nullptr, 1},
                                         ModeCase{"Proxy4x4", "proxy4x4", nullptr, 4},
                                         ModeCase{"Bin2x2", nullptr, "bin2x2", 2}, ModeCase{"Bin4x4", "VQD5HW", "bin4x4", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawDecoderTest, ShortInputBlockNamesBothSizes)
{
    RawClip clip;
    SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
    ASSERT_TRUE(f->setInput(rawDescriptor(clip)));
    SharedPtr<Transform::ITransformInstance> instance = instanceOf(*f);
    std::vector<float> out;
    // 64 * 32 samples of 12 bits take 3072 bytes, so this block is one byte short. The factory
    // accepts the setup, and the size is judged when a block is pushed.
    const Result r = push(*instance, std::vector<std::uint8_t>(3071), 0, out);
    EXPECT_EQ(r.code(), ErrorCode::InvalidFormat);
    EXPECT_EQ(std::string(r.msg()), "UlvoRawDecoder: the input block of 3071 bytes is smaller than the 3072 bytes of a 64x32 "
                       "ulvoraw_uncompressed_12bit frame");
}

TEST_F(RawDecoderTest, FlipAndFlopMirrorTheOutput)
{
    RawClip clip;
    const SdkKit::Scene scene = SdkKit::Scene::ramp(clip.width, clip.height);
    const auto frame = chartFrame(clip, scene, 5600);
    const auto plain = decode(R::makeFactory(), rawDescriptor(clip), decodeParameters(5600, 800), frame);
    ElementPtr p = decodeParameters(5600, 800);
    setBool(*p, D::Properties::applyFlip(), true);
    setBool(*p, D::Properties::applyFlop(), true);
    const auto mirrored = decode(R::makeFactory(), rawDescriptor(clip), p, frame);
    ASSERT_EQ(plain.size(), mirrored.size());
    for (std::uint32_t y = 0; y < clip.height; ++y) {
        for (std::uint32_t x = 0; x < clip.width; ++x) {
            const std::size_t a = (std::size_t(y) * clip.width + x) * 3;
            const std::size_t b = (std::size_t(clip.height - 1 - y) * clip.width + (clip.width - 1 - x)) * 3;
            // Exact equality holds if mirroring moves finished pixels; redoing the demosaic on
            // mirrored samples could round differently. In a 64x32 clip pixel (0,0) must meet
            // (63,31). Flip turns the rows around and flop the columns, and both are on here.
            ASSERT_EQ(plain[a + 1], mirrored[b + 1]) << x << "," << y;
        }
    }
}

TEST_F(RawDecoderTest, OutputScalingResizesAndTheCapabilityDescribesIt)
{
    RawClip clip;
    ElementPtr p = decodeParameters(5600, 1600);
    // The target halves the width and keeps the height of the 64x32 clip, so the two axes are
    // scaled by different factors.
    setU32(child(*p, D::Elements::outputScaling()), D::Properties::targetWidth(), 32);
    setU32(child(*p, D::Elements::outputScaling()), D::Properties::targetHeight(), 32);
    SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
    ASSERT_TRUE(f->setInput(rawDescriptor(clip)));
    ASSERT_TRUE(f->setParameters(p));
    ASSERT_TRUE(f->ready()) << f->ready().msg();
    SharedPtr<const IMetaElement> cap;
    ASSERT_TRUE(f->outputCapability(0, cap));
    EXPECT_STREQ(cap->tag(), S::Elements::uncompressedPictureTrackDescriptor());
    EXPECT_EQ(Metadata::detail::u32Property(*cap, S::Properties::storedWidth()), 32u);
    // The capability describes the output, so it carries the overridden index and the scaled size,
    // and the raw coding property is gone because the pixels are now plain floats.
    EXPECT_EQ(Metadata::detail::u32Property(*cap, S::Properties::exposureIndex()), 1600u);
    EXPECT_EQ(Metadata::detail::textProperty(*cap, S::Properties::pixelFormat()), S::PixelFormat::rgb_float_interleaved());
    EXPECT_FALSE(cap->property(S::Properties::pictureEssenceCoding(), std::strlen(S::Properties::pictureEssenceCoding())));
    const auto out = decode(R::makeFactory(), rawDescriptor(clip), p, chartFrame(clip, SdkKit::Scene::chart(64, 32), 5600));
    EXPECT_EQ(out.size(), 32u * 32u * 3u);
}

// change edits a valid descriptor and an empty parameter element just before they are set, so each
// case departs from an accepted setup by the edits it makes. It is a plain function pointer, which
// the lambdas below fit because they capture nothing.
struct Refusal {
    const char* name;
    void (*change)(IMetaElement& input, IMetaElement& params);
    ErrorCode code;
    const char* text; // part of the message
};

class RawRefusals : public RawDecoderTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RawRefusals, AreNamedByReady)
{
    ElementPtr in = rawDescriptor(RawClip{});
    ElementPtr p = parameters(R::Elements::ulvoRawDecoderParameters());
    GetParam().change(*in, *p);
    SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
    // Both setters must succeed even with the bad values. The refusal belongs to ready(), where
    // input and parameters can be judged together.
    ASSERT_TRUE(f->setInput(in));
    ASSERT_TRUE(f->setParameters(p));
    const Result r = f->ready();
    ASSERT_FALSE(r) << "accepted";
    EXPECT_EQ(r.code(), GetParam().code) << r.msg();
    EXPECT_NE(std::string(r.msg()).find(GetParam().text), std::string::npos) << r.msg();
    // A factory that is not ready offers no output, so callers cannot read a description of a
    // picture that will not be made.
    EXPECT_EQ(f->outputCapabilityCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawRefusals,
    testing::Values(
        Refusal{"VrxCoding", [](IMetaElement& i, IMetaElement&) { setText(i, S::Properties::pictureEssenceCoding(), "ulvoraw_vrx_hq"); },
                ErrorCode::Unsupported, "'ulvoraw_vrx_hq' is not an uncompressed raw coding"},
        Refusal{"UnknownCfa", [](IMetaElement& i, IMetaElement&) { setText(i, S::Properties::colorFilterArrayLayout(), "rgbw"); },
                ErrorCode::Unsupported, "colorFilterArrayLayout 'rgbw'"},
        Refusal{"WidthThePackingCannotHold",
                [](IMetaElement& i, IMetaElement&) {
                    for (const char* n : {S::Properties::storedWidth(), S::Properties::sampledWidth(), S::Properties::displayWidth()}) {
                        // All three widths change together. If stored, sampled and display widths
                        // disagreed, another refusal could come first. 68 samples of 12 bits take
                        // 102 bytes, which is not a whole number of 32-bit words.
                        setU32(i, n, 68);
                    }
                },
                ErrorCode::InvalidArgument, "storedWidth 68 cannot be held"},
        Refusal{"DisplayOutsideStored", [](IMetaElement& i, IMetaElement&) { setU32(i, S::Properties::displayXOffset(), 8); },
                ErrorCode::InvalidArgument, "outside the stored 64x32 image"},
        Refusal{"CropOutsideStored",
                [](IMetaElement&, IMetaElement& p) {
                    IMetaElement& crop = child(p, D::Elements::inputCrop());
                    // The crop ends at 32 + 48 = 80, past the stored width of 64, although both
                    // numbers are within the image on their own. The height is not set, and the
                    // message reports the full 32 rows.
                    setU32(crop, D::Properties::displayWidthOverride(), 48);
                    setU32(crop, D::Properties::displayXOffsetOverride(), 32);
                },
                ErrorCode::InvalidArgument, "inputCrop 48x32 at 32,0 lies outside the stored image"},
        Refusal{"ExposureIndexOutOfRange", [](IMetaElement&, IMetaElement& p) { setU32(p, D::Properties::exposureIndexOverride(), 100); },
                ErrorCode::InvalidArgument, "exposureIndexOverride 100 is outside 160..6400"},
        Refusal{"UnlistedDebayerMode",
                [](IMetaElement&, IMetaElement& p) { setText(child(p, R::Elements::debayer()), R::Properties::debayerMode(), "VQD9"); },
                ErrorCode::InvalidArgument, "debayer.debayerMode 'VQD9' is not one of"},
        Refusal{"FineTuneWithoutVqd5Sw",
                [](IMetaElement&, IMetaElement& p) {
                    IMetaElement& debayer = child(p, R::Elements::debayer());
                    // The fine-tune element is not available in this mode, so filling it in is
                    // refused and not silently ignored.
                    setText(debayer, R::Properties::debayerMode(), "VQD7SW");
                    setU32(child(debayer, R::Elements::vqd5SwParams()), R::Properties::finetuneRed(), 50);
                },
                ErrorCode::InvalidArgument, "vqd5SwParams is not available"},
        Refusal{"Gen3RefusesVqd5",
                [](IMetaElement& i, IMetaElement& p) {
                    // The list of modes depends on the processing model: the same VQD5HW is used
                    // by the mode tests above with the default clip and refused here for Gen3.
                    setText(i, S::Properties::imageProcessingModel(), "ImageProcessingGen3");
                    setText(child(p, R::Elements::debayer()), R::Properties::debayerMode(), "VQD5HW");
                },
                ErrorCode::InvalidArgument, "'VQD5HW' is not one of VQD7HW, VQD7SW, proxy4x4"},
        Refusal{"Tonra3OnlyForTonra3Clips",
                [](IMetaElement&, IMetaElement& p) { setText(p, R::Properties::transferCurveOverride(), "Tonra3"); },
                ErrorCode::InvalidArgument, "transferCurveOverride 'Tonra3' is not one of Tonra4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawDecoderFactory, SetParametersRefusesOnlyStructure)
{
    SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
    ASSERT_TRUE(f->setInput(rawDescriptor(RawClip{})));
    ElementPtr wrongTag = parameters("lookDescriptor");
    EXPECT_EQ(f->setParameters(wrongTag).code(), ErrorCode::InvalidFormat);
    ElementPtr wrongKind = parameters(R::Elements::ulvoRawDecoderParameters());
    // Text in a numeric property is an error of structure even though it reads as a number; it is
    // not converted.
    setText(*wrongKind, D::Properties::exposureIndexOverride(), "800");
    EXPECT_EQ(f->setParameters(wrongKind).code(), ErrorCode::InvalidFormat);
    ElementPtr outOfRange = parameters(R::Elements::ulvoRawDecoderParameters());
    setU32(*outOfRange, D::Properties::exposureIndexOverride(), 99999);
    // A value of the right kind is stored whatever its size, and ready() then refuses it. This
    // lets a caller set parameters first and ask for the reason afterwards.
    EXPECT_TRUE(f->setParameters(outOfRange));
    EXPECT_FALSE(f->ready());
}

TEST(RawDecoderFactory, ReflectionFollowsInputAndCandidate)
{
    SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
    RawClip clip;
    clip.curve = "Tonra3";
    clip.model = "ImageProcessingGen3";
    ASSERT_TRUE(f->setInput(rawDescriptor(clip)));
    // The description answers for the current input: with a Gen3 clip the default mode is VQD7SW,
    // the fine-tune and texture elements exist but are marked unavailable, and the curve and crop
    // width defaults come from the clip.
    const auto* d = f->parametersMetaDescriptor();
    ASSERT_NE(d, nullptr);
    const auto* debayer = d->findChild(R::Elements::debayer());
    ASSERT_NE(debayer, nullptr);
    const auto* mode = debayer->findChild(R::Properties::debayerMode());
    EXPECT_EQ(Metadata::detail::textOf(*mode->defaultPropertyValue()), "VQD7SW");
    EXPECT_FALSE(debayer->findChild(R::Elements::vqd5SwParams())->isAvailable());
    EXPECT_FALSE(d->findChild(R::Elements::textureGen1Override())->isAvailable());
    EXPECT_EQ(Metadata::detail::textOf(*d->findChild(R::Properties::transferCurveOverride())->defaultPropertyValue()),
              "Tonra3");
    const auto* crop = d->findChild(D::Elements::inputCrop());
    EXPECT_EQ(Metadata::detail::numberOf(*crop->findChild(D::Properties::displayWidthOverride())->defaultPropertyValue()), 64.0);

    clip.model = "ImageProcessingGen2";
    ASSERT_TRUE(f->setInput(rawDescriptor(clip)));
    ElementPtr p = parameters(R::Elements::ulvoRawDecoderParameters());
    setText(child(*p, R::Elements::debayer()), R::Properties::debayerMode(), "VQD5SW");
    ASSERT_TRUE(f->setParameters(p));
    // The description is fetched again after the changes instead of reusing the earlier pointer.
    // The new model and the chosen VQD5SW mode together open the fine-tune element.
    d = f->parametersMetaDescriptor();
    EXPECT_TRUE(d->findChild(R::Elements::debayer())->findChild(R::Elements::vqd5SwParams())->isAvailable());
    EXPECT_TRUE(d->findChild(R::Elements::textureGen1Override())->isAvailable());
}

// Texture: a zone plate with colour noise, decoded with and without texture settings.
enum class TextureEffect { Unchanged, LessChromaNoise, Sharper, Softer };

// change may edit the clip's descriptor, the parameters or both, which is how the cases test that
// one source of settings wins over the other.
struct TextureCase {
    const char* name;
    void (*change)(IMetaElement& input, IMetaElement& params);
    TextureEffect effect;
};

// Writes the texture settings as clip metadata, the values that apply when the decode parameters
// give no override.
IMetaElement& clipTexture(IMetaElement& input, const char* mode, float strength, float sharpness, float detail)
{
    IMetaElement& t = child(input, S::Elements::textureGen1());
    setBool(t, S::Properties::temporalProcessingApplied(), false);
    setText(t, S::Properties::noiseReductionMode(), mode);
    setFloat(t, S::Properties::noiseReductionStrength(), strength);
    setFloat(t, S::Properties::imageSharpness(), sharpness);
    setFloat(t, S::Properties::imageDetail(), detail);
    return t;
}

void textureOverride(IMetaElement& params, const char* mode, float strength, float sharpness, float detail)
{
    IMetaElement& t = child(params, R::Elements::textureGen1Override());
    // A null mode leaves the noise reduction overrides unset and ignores strength, so sharpness
    // and detail can be overridden on their own.
    if (mode) {
        setText(t, R::Properties::noiseReductionModeOverride(), mode);
        setFloat(t, R::Properties::noiseReductionStrengthOverride(), strength);
    }
    setFloat(t, R::Properties::sharpnessOverride(), sharpness);
    setFloat(t, R::Properties::detailOverride(), detail);
}

// The weights add up to 1, so a grey pixel's luma equals its channel value.
constexpr float kLuma[3] = {0.2126f, 0.7152f, 0.0722f};

float lumaAt(const std::vector<float>& rgb, std::uint32_t w, std::uint32_t x, std::uint32_t y)
{
    const float* p = rgb.data() + (std::size_t(y) * w + x) * 3;
    return kLuma[0] * p[0] + kLuma[1] * p[1] + kLuma[2] * p[2];
}

struct TextureMeasures {
    double chroma = 0.0;     // spread of R - G and B - G (the scene is grey)
    double lumaDetail = 0.0; // mean squared Laplacian of luma
    double lumaMean = 0.0;
};

TextureMeasures measure(const std::vector<float>& rgb, std::uint32_t w, std::uint32_t h)
{
    TextureMeasures m;
    double rg = 0.0, bg = 0.0, rg2 = 0.0, bg2 = 0.0;
    std::size_t n = 0;
    // The border of four keeps edge handling out of the figures and also gives the Laplacian its
    // neighbours. Both dimensions must be larger than 8, as the subtraction is unsigned.
    for (std::uint32_t y = 4; y < h - 4; ++y) {
        for (std::uint32_t x = 4; x < w - 4; ++x) {
            const float* p = rgb.data() + (std::size_t(y) * w + x) * 3;
            rg += p[0] - p[1];
            bg += p[2] - p[1];
            rg2 += double(p[0] - p[1]) * (p[0] - p[1]);
            bg2 += double(p[2] - p[1]) * (p[2] - p[1]);
            // The Laplacian is zero on flat areas and even ramps, so its square measures fine
            // detail without reacting to the picture's level.
            const double laplacian = 4.0 * lumaAt(rgb, w, x, y) - lumaAt(rgb, w, x - 1, y) - lumaAt(rgb, w, x + 1, y) -
                                     lumaAt(rgb, w, x, y - 1) - lumaAt(rgb, w, x, y + 1);
            m.lumaDetail += laplacian * laplacian;
            m.lumaMean += lumaAt(rgb, w, x, y);
            ++n;
        }
    }
    // Standard deviation as the root of the mean square less the squared mean, one for each colour
    // difference. Taking the mean out keeps a constant tint from counting as noise.
    m.chroma = std::sqrt(rg2 / n - (rg / n) * (rg / n)) + std::sqrt(bg2 / n - (bg / n) * (bg / n));
    m.lumaDetail /= double(n);
    m.lumaMean /= double(n);
    return m;
}

class RawTexture : public RawDecoderTest, public testing::WithParamInterface<TextureCase> {
protected:
    static constexpr std::uint32_t kW = 128, kH = 96;

    std::vector<std::uint8_t> noisyZonePlate()
    {
        SdkKit::Image camera = SdkKit::cameraImage(SdkKit::Scene::zonePlate(kW, kH).image(), "K4RevA", 5600, 0, 800);
        // The generator starts from the same seed on each call, so two decodes in a test get the
        // same noisy frame and differ by their settings alone.
        std::mt19937 rng(11);
        // The noise is a factor around 1 drawn separately for each channel. The scene is grey, so
        // unequal factors turn it into colour noise that grows with brightness.
        std::normal_distribution<float> noise(1.0f, 0.08f);
        for (float& v : camera.rgb) {
            v *= noise(rng);
        }
        return SdkKit::packMosaic(SdkKit::mosaic(camera, "rggb", 4095, 0), kW, kH, "ulvoraw_uncompressed_12bit", false);
    }

    std::vector<float> decodeWith(void (*change)(IMetaElement&, IMetaElement&))
    {
        RawClip clip;
        clip.width = kW;
        clip.height = kH;
        ElementPtr in = rawDescriptor(clip);
        ElementPtr p = decodeParameters(5600, 800);
        // A null change gives the plain decode that the others are measured against. It runs after
        // decodeParameters, so a case can also replace those values.
        if (change) {
            change(*in, *p);
        }
        return decode(R::makeFactory(), in, p, noisyZonePlate());
    }
};

TEST_P(RawTexture, ChangesThePictureInItsDirection)
{
    const std::vector<float> plain = decodeWith(nullptr);
    const std::vector<float> textured = decodeWith(GetParam().change);
    ASSERT_EQ(plain.size(), std::size_t(kW) * kH * 3);
    ASSERT_EQ(textured.size(), plain.size());
    const TextureMeasures a = measure(plain, kW, kH), b = measure(textured, kW, kH);
    switch (GetParam().effect) {
    case TextureEffect::Unchanged:
        // Neutral settings must leave each float as it was; a pass through the luma and chroma
        // split and back could already round differently.
        EXPECT_EQ(plain, textured);
        return;
    case TextureEffect::LessChromaNoise:
        // Noise reduction has to remove at least half of the colour spread, and the loop below
        // then requires it to leave luma in place at each pixel.
        EXPECT_LT(b.chroma, 0.5 * a.chroma);
        // Luma is kept pixel for pixel.
        for (std::uint32_t y = 0; y < kH; ++y) {
            for (std::uint32_t x = 0; x < kW; ++x) {
                ASSERT_NEAR(lumaAt(textured, kW, x, y), lumaAt(plain, kW, x, y), 1e-5) << x << "," << y;
            }
        }
        return;
    case TextureEffect::Sharper:
        // The bounds are uneven because the two cases test direction, not an exact gain: sharper
        // must add a fifth to the squared detail and softer must take a tenth away.
        EXPECT_GT(b.lumaDetail, 1.2 * a.lumaDetail);
        break;
    case TextureEffect::Softer:
        EXPECT_LT(b.lumaDetail, 0.9 * a.lumaDetail);
        break;
    }
    // Unsharp masks keep the level and leave chroma alone.
    EXPECT_NEAR(b.lumaMean, a.lumaMean, 0.002 * a.lumaMean);
    EXPECT_NEAR(b.chroma, a.chroma, 0.01 * a.chroma);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RawTexture,
    testing::Values(
        TextureCase{"NeutralOverrides", [](IMetaElement&, IMetaElement& p) { textureOverride(p, "off", 2.5f, 0.0f, 0.0f); },
                    TextureEffect::Unchanged},
        TextureCase{"NeutralClipTexture", [](IMetaElement& i, IMetaElement&) { clipTexture(i, "off", 2.5f, 0.0f, 0.0f); },
                    TextureEffect::Unchanged},
        TextureCase{"ChromaNoiseReduction",
                    [](IMetaElement&, IMetaElement& p) { textureOverride(p, "uvnr1", 1.0f, 0.0f, 0.0f); },
                    TextureEffect::LessChromaNoise},
        TextureCase{"ClipsNoiseReduction", [](IMetaElement& i, IMetaElement&) { clipTexture(i, "uvnr1", 2.5f, 0.0f, 0.0f); },
                    TextureEffect::LessChromaNoise},
        TextureCase{"OverrideSwitchesClipTextureOff",
                    [](IMetaElement& i, IMetaElement& p) {
                        // The clip asks for strong settings and the override names neutral ones,
                        // so an unchanged picture proves that the override replaces the clip's
                        // values and is not added to them.
                        clipTexture(i, "uvnr1", 2.5f, 20.0f, 3.0f);
                        textureOverride(p, "off", 2.5f, 0.0f, 0.0f);
                    },
                    TextureEffect::Unchanged},
        TextureCase{"Gen1ClipsKeepTheirPicture",
                    [](IMetaElement& i, IMetaElement&) {
                        // The settings that change a default clip must have no effect once the
                        // clip is marked as Gen1.
                        setText(i, S::Properties::imageProcessingModel(), "ImageProcessingGen1");
                        clipTexture(i, "uvnr1", 2.5f, 20.0f, 3.0f);
                    },
                    TextureEffect::Unchanged},
        TextureCase{"Sharpness", [](IMetaElement&, IMetaElement& p) { textureOverride(p, nullptr, 0.0f, 35.0f, 0.0f); },
                    TextureEffect::Sharper},
        TextureCase{"ClipsSharpness", [](IMetaElement& i, IMetaElement&) { clipTexture(i, "off", 2.5f, 20.0f, 0.0f); },
                    TextureEffect::Sharper},
        TextureCase{"NegativeSharpness", [](IMetaElement&, IMetaElement& p) { textureOverride(p, nullptr, 0.0f, -5.0f, 0.0f); },
                    TextureEffect::Softer},
        TextureCase{"Detail", [](IMetaElement&, IMetaElement& p) { textureOverride(p, nullptr, 0.0f, 0.0f, 5.0f); },
                    TextureEffect::Sharper},
        TextureCase{"NegativeDetail", [](IMetaElement&, IMetaElement& p) { textureOverride(p, nullptr, 0.0f, 0.0f, -5.0f); },
                    TextureEffect::Softer}),
    [](const auto& info) { return std::string(info.param.name); });

// The texture stage against a plain one-pixel-at-a-time form of its rules (Gaussian chroma blur,
// radius-1 and radius-3 unsharp masks of luma, borders repeated, each sum taken tap by tap from
// the first), compared for equal floats, in bands on a pool and on mirrored output.
std::vector<float> referenceTexture(const std::vector<float>& in, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t channels, const Transform::detail::TextureSettings& s)
{
    constexpr float kR = 0.2126f, kG = 0.7152f, kB = 0.0722f;
    std::vector<float> chroma;
    if (s.chromaSigma > 0.0f && channels == 3) {
        // The kernel reaches three sigma, rounded up: a sigma of 2.5 gives a radius of 8 and 17
        // taps. Mono pictures have no chroma, so their kernel stays empty whatever the sigma.
        const auto radius = static_cast<std::uint32_t>(std::ceil(3.0f * s.chromaSigma));
        chroma.resize(2 * radius + 1);
        double sum = 0.0;
        for (std::uint32_t i = 0; i < chroma.size(); ++i) {
            const double d = double(i) - radius;
            const double wgt = std::exp(-d * d / (2.0 * s.chromaSigma * s.chromaSigma));
            chroma[i] = static_cast<float>(wgt);
            sum += wgt;
        }
        for (float& t : chroma) {
            // Dividing by the sum makes the taps add up to 1, so flat colour is kept. The sum is
            // in double and the taps are rounded to float twice; since the comparison is exact,
            // other rounding steps could fail it.
            t = static_cast<float>(t / sum);
        }
    }
    const std::vector<float> sharp = {0.25f, 0.5f, 0.25f};
    // Binomial weights, like the three taps above. Each set adds up to 1, so a flat area has no
    // difference to sharpen.
    const std::vector<float> detail = {1 / 64.0f, 6 / 64.0f, 15 / 64.0f, 20 / 64.0f, 15 / 64.0f, 6 / 64.0f, 1 / 64.0f};
    const std::size_t n = std::size_t(w) * h;
    std::vector<float> y(n), u(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (channels != 3) {
            y[i] = in[i];
            continue;
        }
        const float r = in[3 * i], g = in[3 * i + 1], b = in[3 * i + 2];
        // Chroma is kept as blue and red less luma. Both are zero for grey, so blurring them
        // cannot tint a neutral area, and green need not be stored because it follows from the
        // other three.
        y[i] = kR * r + kG * g + kB * b;
        u[i] = b - y[i];
        v[i] = r - y[i];
    }
    // Blurs along rows first and then along columns. The two orders agree in exact arithmetic but
    // not in floats, so the order is part of what is compared.
    const auto blur = [&](const std::vector<float>& plane, const std::vector<float>& taps) {
        const auto radius = std::int64_t(taps.size() / 2);
        std::vector<float> across(n), out(n);
        for (std::int64_t row = 0; row < h; ++row) {
            for (std::int64_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (std::int64_t j = 0; j < std::int64_t(taps.size()); ++j) {
                    // The clamp repeats the edge pixel: at x = 0 with radius 3 the first three
                    // taps all read column 0. It also serves images narrower than the kernel,
                    // where taps on both sides land on edge pixels.
                    sum += taps[j] * plane[row * w + std::clamp<std::int64_t>(x + j - radius, 0, w - 1)];
                }
                across[row * w + x] = sum;
            }
        }
        for (std::int64_t row = 0; row < h; ++row) {
            for (std::int64_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (std::int64_t j = 0; j < std::int64_t(taps.size()); ++j) {
                    sum += taps[j] * across[std::clamp<std::int64_t>(row + j - radius, 0, h - 1) * w + x];
                }
                out[row * w + x] = sum;
            }
        }
        return out;
    };
    const std::vector<float> blurU = chroma.empty() ? u : blur(u, chroma);
    const std::vector<float> blurV = chroma.empty() ? v : blur(v, chroma);
    const std::vector<float> soft = s.sharpnessAmount != 0.0f ? blur(y, sharp) : y;
    const std::vector<float> smooth = s.detailAmount != 0.0f ? blur(y, detail) : y;
    std::vector<float> out(n * channels);
    for (std::size_t i = 0; i < n; ++i) {
        float l = y[i];
        if (s.sharpnessAmount != 0.0f) {
            // Both masks take their difference from the original luma and not from each other's
            // result. For a single bright pixel of 1 on 0 the small blur leaves 0.25, so an amount
            // of 1 lifts it to 1.75, and a negative amount pulls it toward the blur.
            l += s.sharpnessAmount * (y[i] - soft[i]);
        }
        if (s.detailAmount != 0.0f) {
            l += s.detailAmount * (y[i] - smooth[i]);
        }
        if (channels != 3) {
            out[i] = l;
            continue;
        }
        const float r = l + blurV[i];
        const float b = l + blurU[i];
        out[3 * i] = r;
        // Green is solved from the luma equation, so the pixel's luma is l however much the chroma
        // was blurred. Multiplying by the reciprocal can round differently from a division by kG,
        // which matters for equal floats.
        out[3 * i + 1] = (l - kR * r - kB * b) * (1.0f / kG);
        out[3 * i + 2] = b;
    }
    return out;
}

TEST_F(RawTexture, TextureStageEqualsItsPlainForm)
{
    struct Case {
        const char* name;
        std::uint32_t width, height, channels;
        Transform::detail::TextureSettings settings;
        bool flip, flop;
    };
    // The three settings are chroma sigma, sharpness amount and detail amount. The sizes aim at
    // edges: in the 5x3 case a sigma of 3.5 has a radius of 11, wider than the whole image, and
    // widths such as 1042 and 2051 leave a remainder after wide steps.
    const std::vector<Case> cases = {
        {"all three, odd sizes", 37, 23, 3, {2.5f, 20.0f / 35.0f, 0.5f * 3.0f / 5.0f}, false, false},
        {"chroma only, mirrored", 64, 19, 3, {1.0f, 0.0f, 0.0f}, true, true},
        {"strong chroma, narrower than its kernel", 5, 3, 3, {3.5f, 0.0f, 0.0f}, false, true},
        {"sharpness only", 33, 17, 3, {0.0f, -5.0f / 35.0f, 0.0f}, true, false},
        {"detail only, one row", 41, 1, 3, {0.0f, 0.0f, -0.5f}, false, false},
        {"mono, one column", 1, 29, 1, {2.5f, 1.0f, 0.5f}, false, false},
        {"mono, wide", 131, 9, 1, {0.0f, 0.3f, 0.2f}, true, true},
        {"all three, wide, mirrored", 2051, 6, 3, {3.5f, 35.0f / 35.0f, 0.5f * 5.0f / 5.0f}, true, true},
        {"weak chroma below the detail radius", 1025, 5, 3, {0.3f, 0.0f, 0.5f * -5.0f / 5.0f}, false, true},
        {"sharpness without noise reduction", 1031, 4, 3, {0.0f, 10.0f / 35.0f, 0.0f}, true, false},
        {"mono, mirrored", 2047, 3, 1, {0.0f, 0.4f, -0.3f}, false, true},
        {"mono with chroma only: nothing to do", 9, 4, 1, {2.0f, 0.0f, 0.0f}, true, true},
        {"all three, tall bands", 1030, 200, 3, {2.5f, 20.0f / 35.0f, 0.5f * 3.0f / 5.0f}, true, false},
        {"chroma, two columns", 2, 5, 3, {1.5f, 0.0f, 0.0f}, true, false},
        {"all three, a vector step and a pair more", 18, 6, 3, {1.0f, 0.4f, 0.2f}, false, true},
        {"sharpness and detail, mirrored past whole steps", 1042, 4, 3, {0.0f, 0.6f, -0.4f}, true, true},
    };
    std::mt19937 random(7);
    // Values run a little below 0 and above 1, so a stage that clamped its input or output would
    // be found out.
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    const auto executor = Threading::detail::TaskExecutor::create(3);
    ASSERT_TRUE(executor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> in(std::size_t(c.width) * c.height * c.channels);
        for (float& f : in) {
            f = value(random);
        }
        // The reference is made once and not mirrored. Mirroring is applied to the index in the
        // comparison below.
        const std::vector<float> expected = referenceTexture(in, c.width, c.height, c.channels, c.settings);
        Transform::detail::TextureFilter filter(c.settings, c.width, c.height, c.channels);
        std::vector<float> out(in.size(), -7.0f);
        // Twice: the second frame reuses the bands' rings.
        for (int frame = 0; frame < 2; ++frame) {
            // Even colour rows also as planes of their even and odd columns, as the decoder hands them.
            const bool planes = frame == 1 && c.channels == 3 && c.width % 2 == 0;
            // Lays one row out as six half-width planes in the order that demosaicAll also uses.
            // At width 4 there are two pairs, and the green of column 3 goes to 3 * 2 + 1 = 7.
            // scratch must have room for three times the width.
            auto planeRows = [&](std::uint32_t, std::uint32_t r, float* scratch) {
                const std::uint32_t pairs = c.width / 2;
                for (std::uint32_t i = 0; i < pairs; ++i) {
                    for (std::uint32_t p = 0; p < 2; ++p) {
                        for (std::uint32_t k = 0; k < 3; ++k) {
                            scratch[(2 * k + p) * pairs + i] = in[(std::size_t(r) * c.width + 2 * i + p) * 3 + k];
                        }
                    }
                }
                return scratch;
            };
            // Mono or odd widths cannot be split this way, so the plane form must refuse them. The
            // case then runs its second frame through the interleaved form.
            if (frame == 1 && !planes) {
                EXPECT_FALSE(filter.applyPlaneRows(planeRows, *executor, out.data(), std::size_t(c.width) * 3, c.flip,
                                                   c.flop))
                    << "planes need three channels and an even width";
            }
            // Filled again for each frame. The first frame's output would otherwise hide pixels
            // that the second one failed to write, and -7 lies far outside the input range.
            std::fill(out.begin(), out.end(), -7.0f);
            // The output stride is given in floats, not in bytes as for the frame decoder below.
            ASSERT_TRUE(planes ? filter.applyPlaneRows(planeRows, *executor, out.data(), std::size_t(c.width) * 3,
                                                       c.flip, c.flop)
                               : filter.apply(in.data(), *executor, out.data(), std::size_t(c.width) * c.channels,
                                              c.flip, c.flop));
            for (std::uint32_t y = 0; y < c.height; ++y) {
                for (std::uint32_t x = 0; x < c.width; ++x) {
                    // Finds where a source pixel must have landed: with both mirrors on in the
                    // 64x19 case, (0,0) is expected at (63,18).
                    const std::uint32_t ty = c.flip ? c.height - 1 - y : y, tx = c.flop ? c.width - 1 - x : x;
                    for (std::uint32_t k = 0; k < c.channels; ++k) {
                        ASSERT_EQ(out[(std::size_t(ty) * c.width + tx) * c.channels + k],
                                  expected[(std::size_t(y) * c.width + x) * c.channels + k])
                            << x << "," << y << " channel " << k << " frame " << frame << (planes ? ", planes" : "");
                    }
                }
            }
        }
    }
}

// The decoder with texture makes the rows the texture reads itself, band by band: its frames
// equal the decoder's frame without texture, textured by the plain form, then mirrored or
// resampled, for every method, on one and several threads.
TEST_F(RawTexture, DecoderWithTextureEqualsPlainTextureOfItsPicture)
{
    struct Case {
        const char* name;
        T::DemosaicMethod method;
        std::uint32_t binning;
        bool mono, flip, flop;
        std::uint32_t outputWidth, outputHeight; // 0: the decoded size
        T::TextureSettings settings;
    };
    // Both sizes divide by 4, so each method gives a whole picture: 38x21 for the proxy and 76x42
    // for 2x2 binning.
    constexpr std::uint32_t kStoredW = 152, kStoredH = 84;
    const std::vector<Case> cases = {
        {"MHC, all three", T::DemosaicMethod::Mhc, 1, false, false, false, 0, 0, {2.5f, 20.0f / 35.0f, 0.3f}},
        {"bilinear, chroma, mirrored", T::DemosaicMethod::Bilinear, 1, false, true, true, 0, 0, {3.5f, 0.0f, 0.0f}},
        {"proxy, sharpness", T::DemosaicMethod::Proxy4x4, 1, false, false, true, 0, 0, {0.0f, 0.5f, 0.0f}},
        {"bin 2x2, detail, flipped", T::DemosaicMethod::Mhc, 2, false, true, false, 0, 0, {0.0f, 0.0f, -0.5f}},
        {"MHC, resampled down", T::DemosaicMethod::Mhc, 1, false, true, true, 37, 21, {1.0f, 0.2f, 0.1f}},
        {"MHC, resampled up", T::DemosaicMethod::Mhc, 1, false, false, false, 171, 90, {2.0f, 0.0f, 0.4f}},
        {"mono", T::DemosaicMethod::Mhc, 1, true, false, true, 0, 0, {0.0f, 0.6f, 0.2f}},
    };
    const SdkKit::Image camera =
        SdkKit::cameraImage(SdkKit::Scene::zonePlate(kStoredW, kStoredH).image(), "K4RevA", 4300, 0, 800);
    const std::vector<std::uint8_t> frame = SdkKit::packMosaic(SdkKit::mosaic(camera, "rggb", 4095, 0), kStoredW,
                                                               kStoredH, "ulvoraw_uncompressed_12bit", false);
    // Twelve bits are one and a half bytes, so a row of 152 samples takes 228 bytes.
    const std::uint64_t pitch = kStoredW * 3 / 2;
    for (const std::uint32_t threads : {1u, 3u}) {
        const auto executor = Threading::detail::TaskExecutor::create(threads);
        ASSERT_TRUE(executor);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            // The setup is filled by hand and does not pass through the factory, so the fields
            // must agree with each other: the crop covers the stored image, and the decoded size
            // follows from method and binning.
            T::RawDecodeSetup s;
            s.coding = "ulvoraw_uncompressed_12bit";
            s.packing = T::RawPacking::Msb12;
            s.storedWidth = kStoredW;
            s.storedHeight = kStoredH;
            s.frameBytes = frame.size();
            s.phase = *T::cfaPhaseOf("rggb");
            s.crop = {0, 0, kStoredW, kStoredH};
            s.method = c.method;
            s.binning = c.binning;
            s.mono = c.mono;
            // The proxy method reduces by 4 by itself; for the other methods the reduction is the
            // binning factor.
            const std::uint32_t f = c.method == T::DemosaicMethod::Proxy4x4 ? 4 : c.binning;
            s.decodedWidth = kStoredW / f;
            s.decodedHeight = kStoredH / f;
            s.outputWidth = s.decodedWidth;
            s.outputHeight = s.decodedHeight;
            const std::uint32_t ch = c.mono ? 1 : 3;
            const auto run = [&](const T::RawDecodeSetup& setup) {
                T::RawFrameDecoder decoder(setup);
                // The pitch is in bytes: 152 pixels of three floats take 1824.
                const std::uint64_t outPitch = std::uint64_t(setup.outputWidth) * ch * sizeof(float);
                std::vector<float> out(std::size_t(setup.outputWidth) * setup.outputHeight * ch, -7.0f);
                // A frame of another colour first: the second reuses the working rows, none of its content.
                for (const double kelvin : {3200.0, 4300.0}) {
                    const T::RawFrameColour colour = T::rawFrameColour(decoder.setup(), kelvin, 0, 800);
                    EXPECT_TRUE(decoder.decode(frame.data(), pitch, colour, *executor,
                                               reinterpret_cast<std::uint8_t*>(out.data()), outPitch));
                }
                return out;
            };
            // The plain picture is decoded without texture, mirroring or resampling. Each of these
            // is then added to it outside the decoder, in the order the decoder must follow.
            const std::vector<float> picture = run(s);
            const std::vector<float> textured =
                referenceTexture(picture, s.decodedWidth, s.decodedHeight, ch, c.settings);
            T::RawDecodeSetup withTexture = s;
            withTexture.texture = c.settings;
            withTexture.flip = c.flip;
            withTexture.flop = c.flop;
            if (c.outputWidth != 0) {
                withTexture.outputWidth = c.outputWidth;
                withTexture.outputHeight = c.outputHeight;
            }
            const std::uint32_t ow = withTexture.outputWidth, oh = withTexture.outputHeight;
            std::vector<float> expected(std::size_t(ow) * oh * ch);
            if (c.outputWidth != 0) {
                // resampleRows mirrors as well, so flip and flop are handed to it and must not be
                // applied again. It starts from the textured picture: texture works on decoded
                // pixels, before their number changes.
                T::resampleRows(textured.data(), s.decodedWidth, s.decodedHeight, ch,
                                reinterpret_cast<std::uint8_t*>(expected.data()), std::uint64_t(ow) * ch * sizeof(float),
                                ow, oh, c.flip, c.flop, 0, oh);
            } else {
                for (std::uint32_t y = 0; y < oh; ++y) {
                    for (std::uint32_t x = 0; x < ow; ++x) {
                        const std::uint32_t ty = c.flip ? oh - 1 - y : y, tx = c.flop ? ow - 1 - x : x;
                        for (std::uint32_t k = 0; k < ch; ++k) {
                            expected[(std::size_t(ty) * ow + tx) * ch + k] = textured[(std::size_t(y) * ow + x) * ch + k];
                        }
                    }
                }
            }
            // The same exact result is required with one thread and with three, so the way rows
            // are divided among workers must not show in the picture.
            const std::vector<float> actual = run(withTexture);
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(actual[i], expected[i]) << "float " << i;
            }
        }
    }
}

TEST_F(RawTexture, StrongerNoiseReductionRemovesMoreChroma)
{
    const auto at = [&](void (*change)(IMetaElement&, IMetaElement&)) {
        const std::vector<float> rgb = decodeWith(change);
        return measure(rgb, kW, kH).chroma;
    };
    const double weak = at([](IMetaElement&, IMetaElement& p) { textureOverride(p, "uvnr1", 1.0f, 0.0f, 0.0f); });
    const double strong = at([](IMetaElement&, IMetaElement& p) { textureOverride(p, "uvnr1", 3.5f, 0.0f, 0.0f); });
    // The chroma measure at strength 3.5 must be at least a fifth below that at 1.0, so the
    // strength has to reach the filter and not merely switch it on.
    EXPECT_LT(strong, 0.8 * weak);
}

TEST_F(RawTexture, FollowsFlipFlopAndOutputScaling)
{
    const auto withTexture = [](IMetaElement&, IMetaElement& p) { textureOverride(p, "uvnr1", 2.0f, 10.0f, 2.0f); };
    const std::vector<float> straight = decodeWith(withTexture);
    // decodeWith takes a plain function pointer, so this lambda cannot capture withTexture and
    // repeats its settings. The two must stay equal for the comparison to mean anything.
    const std::vector<float> mirrored = decodeWith([](IMetaElement& i, IMetaElement& p) {
        textureOverride(p, "uvnr1", 2.0f, 10.0f, 2.0f);
        setBool(p, D::Properties::applyFlip(), true);
        setBool(p, D::Properties::applyFlop(), true);
        (void)i;
    });
    ASSERT_EQ(straight.size(), mirrored.size());
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            const std::size_t a = (std::size_t(y) * kW + x) * 3, b = (std::size_t(kH - 1 - y) * kW + (kW - 1 - x)) * 3;
            // Equality to the last bit means the texture is computed before mirroring, or in a way
            // that does not depend on direction.
            ASSERT_EQ(straight[a + 1], mirrored[b + 1]) << x << "," << y;
        }
    }
    const std::vector<float> half = decodeWith([](IMetaElement&, IMetaElement& p) {
        textureOverride(p, "uvnr1", 2.0f, 10.0f, 2.0f);
        setU32(child(p, D::Elements::outputScaling()), D::Properties::targetWidth(), kW / 2);
        setU32(child(p, D::Elements::outputScaling()), D::Properties::targetHeight(), kH / 2);
    });
    ASSERT_EQ(half.size(), std::size_t(kW / 2) * (kH / 2) * 3);
    // A 2x box of the textured picture.
    for (int c = 0; c < 3; ++c) {
        const std::size_t x = 20, y = 10;
        // Halving both sides makes output pixel (20,10) the mean of columns 40 and 41 in rows 20
        // and 21. The small tolerance is for rounding in the resampler, whose sums may be taken in
        // another order.
        const float expected = 0.25f * (straight[((2 * y) * kW + 2 * x) * 3 + c] + straight[((2 * y) * kW + 2 * x + 1) * 3 + c] +
                                        straight[((2 * y + 1) * kW + 2 * x) * 3 + c] +
                                        straight[((2 * y + 1) * kW + 2 * x + 1) * 3 + c]);
        EXPECT_NEAR(half[(y * (kW / 2) + x) * 3 + c], expected, 1e-5);
    }
}

} // namespace

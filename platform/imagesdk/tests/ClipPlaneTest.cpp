/*
 * Checks the plane the raw decoder can append to its picture, one byte a pixel, that marks the
 * pixels made from stored samples at the white level. A synthetic mosaic with a few known white
 * samples is packed, decoded with the settings of one table row, and the bytes read back are
 * compared with a plane worked out independently from the same sample list. The picture is also
 * decoded without the plane, so that asking for it is shown to leave the image unchanged. Further
 * tests ask for coarser planes and for steps that fall back to the full one.
 */
#include "DecoderTestSupport.h"

#include "CameraKit.h"
#include "UlvoImageSdk/ClipPlane.h"
#include "metadata/ValueCast.h"

#include <cmath>
#include <cstring>
#include <string>
#include <set>
#include <utility>

namespace {

using namespace UlvoImageSdk;
using namespace SdkTest;
namespace D = Transform::UlvoDecoder;
namespace R = Transform::UlvoRawDecoder;
using Metadata::IMetaElement;

// A width of two 64-cell words and part of a third, so cells at the words' edges show.
constexpr std::uint32_t kW = 136, kH = 32;
// The background pattern peaks at 600 + 2499 = 3099, so only samples set on purpose reach this
// level.
constexpr std::uint16_t kWhite = 4095;

// Stored samples at the white level, and one just under it (which must never count).
const std::vector<std::pair<std::uint32_t, std::uint32_t>> kClipped
    = {{9, 6}, {30, 17}, {31, 17}, {50, 24}, {63, 3}, {64, 12}, {127, 28}, {128, 20}, {135, 9}, {0, 0}};
// Far enough from the clipped samples that its pixels are unmarked in every table row. If 4094
// counted as white, extra marks would appear and the comparison would fail.
const std::pair<std::uint32_t, std::uint32_t> kJustUnder{20, 10};

std::vector<std::uint16_t> mosaic()
{
    std::vector<std::uint16_t> m(std::size_t(kW) * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            m[std::size_t(y) * kW + x] = static_cast<std::uint16_t>(600 + (x * 37 + y * 91) % 2500);
    // Must follow the pattern fill, which would otherwise overwrite these samples.
    for (const auto& [x, y] : kClipped)
        m[std::size_t(y) * kW + x] = kWhite;
    m[std::size_t(kJustUnder.second) * kW + kJustUnder.first] = kWhite - 1;
    return m;
}

// One row of the table at the end. The decoded size is the one after binning or proxy decoding but
// before output scaling: Binned decodes to 68 x 16, while HalfSize decodes to 136 x 32 and is then
// scaled to 68 x 16. The rows are filled by position, so a new field belongs at the end with a
// default.
struct PlaneCase {
    // Becomes part of the test's name, so it must be unique and made of characters that are valid
    // there.
    const char* name;
    const char* mode;    // debayerMode, null: default
    const char* binning; // null: off
    bool flipFlop;
    std::uint32_t outWidth, outHeight; // 0: as decoded
    std::uint32_t decodedWidth, decodedHeight;
    bool textured = false; // chroma noise reduction on: the rows are decoded in bands that share their edges
};

// The reference, forwards: each clipped stored sample marks the decoded pixels made from it, then the output pixels
// whose resampling footprint holds one of those.
std::vector<std::uint8_t> referencePlane(const PlaneCase& c)
{
    const std::uint32_t dw = c.decodedWidth, dh = c.decodedHeight;
    std::set<std::pair<std::uint32_t, std::uint32_t>> decoded;
    for (const auto& [sx, sy] : kClipped) {
        // Each 4 x 4 block gives one pixel and nothing spreads to its neighbours: sample (63, 3)
        // marks only (15, 0), and (64, 12) only (16, 3).
        if (c.mode && std::string(c.mode) == "proxy4x4") {
            decoded.insert({sx / 4, sy / 4});
            continue;
        }
        // Any binning text other than bin2x2 counts as a factor of 4 here. With a factor of 2,
        // sample (30, 17) lands at (2 * 7 + 0, 2 * 4 + 1) = (14, 9); adding the remainder of 2
        // keeps its place in the colour pattern. One white sample is enough to mark the sum it
        // goes into.
        const std::uint32_t b = c.binning ? (std::string(c.binning) == "bin2x2" ? 2 : 4) : 1;
        // A binned sample sums b same-colour columns and rows of a 2b x 2b block.
        const std::int64_t mx = 2 * (sx / (2 * b)) + sx % 2, my = 2 * (sy / (2 * b)) + sy % 2;
        // Each sample reaches the 3 x 3 pixels around it, for both debayer modes in the table. The
        // coordinates are signed so that -1 beside sample (0, 0) is dropped instead of wrapping
        // round.
        for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                if (mx + dx >= 0 && mx + dx < dw && my + dy >= 0 && my + dy < dh)
                    decoded.insert({std::uint32_t(mx + dx), std::uint32_t(my + dy)});
    }
    const std::uint32_t ow = c.outWidth ? c.outWidth : dw, oh = c.outHeight ? c.outHeight : dh;
    std::vector<std::uint8_t> plane(std::size_t(ow) * oh, 0);
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            // Whole-factor box downscaling only in this table.
            const std::uint32_t fx = dw / ow, fy = dh / oh;
            // One marked pixel in the box is enough. At half size, output pixel (4, 3) covers
            // decoded columns 8 and 9 and rows 6 and 7, so it is marked by sample (9, 6).
            bool hit = false;
            for (std::uint32_t j = 0; j < fy; ++j)
                for (std::uint32_t i = 0; i < fx; ++i)
                    hit = hit || decoded.count({x * fx + i, y * fy + j}) != 0;
            // Mirroring moves only the place written to. The footprint above stays in unmirrored
            // coordinates, which is why scaling and mirroring can be combined.
            const std::uint32_t tx = c.flipFlop ? ow - 1 - x : x, ty = c.flipFlop ? oh - 1 - y : y;
            plane[std::size_t(ty) * ow + tx] = hit ? 1 : 0;
        }
    return plane;
}

class ClipPlane : public DecoderSession, public testing::WithParamInterface<PlaneCase> {
protected:
    // What one decode gave, copied out of the result's memory. The plane stays empty when no
    // offset was told or when it would run past the end.
    struct Output {
        std::vector<float> image;
        std::vector<std::uint8_t> plane;
        bool hasOffset = false;
        std::uint32_t step = 0; // as told in the output, 0: not told
    };

    // request: the step asked for, 0 for no plane.
    Output run(std::uint32_t request)
    {
        // Builds the whole decoder anew on each call, so runs with different steps share no
        // instance. The checks in here are EXPECT ones because ASSERT needs a function returning
        // void; a failed decode returns an empty Output, which the callers' own checks then catch.
        const PlaneCase& c = GetParam();
        RawClip clip;
        clip.width = kW;
        clip.height = kH;
        ElementPtr p = parameters(R::Elements::ulvoRawDecoderParameters());
        setU32(*p, D::Properties::colorTemperatureOverride(), 5600);
        setFloat(*p, D::Properties::tintOverride(), 0.0f);
        setU32(*p, D::Properties::exposureIndexOverride(), 800);
        if (c.mode)
            setText(child(*p, R::Elements::debayer()), R::Properties::debayerMode(), c.mode);
        if (c.binning)
            setText(*p, R::Properties::inputBinning(), c.binning);
        if (c.flipFlop) {
            setBool(*p, D::Properties::applyFlip(), true);
            setBool(*p, D::Properties::applyFlop(), true);
        }
        // The reference plane ignores this flag: chroma blur mixes colours between pixels but must
        // not widen the marks.
        if (c.textured) {
            IMetaElement& t = child(*p, R::Elements::textureGen1Override());
            setText(t, R::Properties::noiseReductionModeOverride(), "uvnr1");
            setFloat(t, R::Properties::noiseReductionStrengthOverride(), 1.0f);
        }
        if (c.outWidth) {
            setU32(child(*p, D::Elements::outputScaling()), D::Properties::targetWidth(), c.outWidth);
            setU32(child(*p, D::Elements::outputScaling()), D::Properties::targetHeight(), c.outHeight);
        }
        // Input and parameters are set before the instance is made from the factory.
        SharedPtr<Transform::ITransformFactory> f = R::makeFactory();
        EXPECT_TRUE(f->setInput(rawDescriptor(clip)));
        EXPECT_TRUE(f->setParameters(p));
        SharedPtr<Transform::ITransformInstance> instance = instanceOf(*f);
        Output out;
        if (!instance)
            return out;
        const std::vector<std::uint8_t> bytes = SdkKit::packMosaic(mosaic(), kW, kH, clip.coding, false);
        SharedPtr<Platform::IMemoryBlock> block;
        EXPECT_TRUE(memory->alloc(bytes.size(), block));
        std::memcpy(block->data(), bytes.data(), bytes.size());
        ElementPtr meta = Metadata::makeMetaElement(Metadata::Structural::Elements::uncompressedFrameCaptureSet());
        // Without a request the property is left out altogether, which gives the plain picture.
        if (request)
            setU32(*meta, R::ClipPlane::kRequest, request);
        SharedPtr<const IMetaElement> constMeta = meta;
        SharedPtr<Transform::IAsyncSample> sample, result;
        EXPECT_TRUE(Transform::makeSample(0, Types::Rational(24, 1), constMeta, block, sample));
        const Result pushed = instance->push(sample, queue.get(), memory.get(), memory.get(), result);
        EXPECT_TRUE(pushed) << pushed.msg();
        if (!result)
            return out;
        const std::uint32_t ow = c.outWidth ? c.outWidth : c.decodedWidth;
        const std::uint32_t oh = c.outHeight ? c.outHeight : c.decodedHeight;
        const auto* data = static_cast<const std::uint8_t*>(result->memory()->data());
        const std::uint64_t size = result->memory()->size();
        const std::size_t imageFloats = std::size_t(ow) * oh * 3;
        EXPECT_GE(size, imageFloats * 4);
        out.image.assign(reinterpret_cast<const float*>(data), reinterpret_cast<const float*>(data) + imageFloats);
        // The plane lies in the same memory block as the picture; the metadata tells its byte
        // offset from the block's start.
        const std::optional<double> offset = Metadata::detail::numberProperty(*result->metadata(), R::ClipPlane::kOffset);
        out.hasOffset = offset.has_value();
        const std::optional<double> told = Metadata::detail::numberProperty(*result->metadata(), R::ClipPlane::kStep);
        out.step = told ? std::uint32_t(*told) : 0;
        // A step that was not told counts as 1, which also avoids dividing by zero below.
        const std::uint32_t n = std::max<std::uint32_t>(1, out.step);
        // Partial blocks at the right and bottom edges get a byte too: 136 x 32 at step 3 gives 46
        // x 11 = 506 bytes.
        const std::size_t planeBytes = std::size_t((ow + n - 1) / n) * ((oh + n - 1) / n);
        if (offset) {
            EXPECT_LE(*offset + double(planeBytes), double(size));
            if (*offset + double(planeBytes) <= double(size))
                out.plane.assign(data + std::uint64_t(*offset), data + std::uint64_t(*offset) + planeBytes);
        }
        return out;
    }
};

TEST_P(ClipPlane, MarksThePixelsMadeFromSamplesAtWhite)
{
    const Output plain = run(0);
    EXPECT_FALSE(plain.hasOffset);
    const Output asked = run(1);
    ASSERT_TRUE(asked.hasOffset);
    EXPECT_EQ(asked.step, 1u);
    // The picture is the same with or without the plane.
    EXPECT_EQ(asked.image, plain.image);
    const std::vector<std::uint8_t> expected = referencePlane(GetParam());
    ASSERT_EQ(asked.plane.size(), expected.size());
    const std::uint32_t ow = GetParam().outWidth ? GetParam().outWidth : GetParam().decodedWidth;
    std::size_t marked = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(int(asked.plane[i]), int(expected[i])) << "pixel " << i % ow << "," << i / ow;
        marked += expected[i];
    }
    // Guards against an empty reference, which an all-zero plane would match.
    EXPECT_GT(marked, 0u);
}

// At a step n the plane holds, for each n x n block, the full plane's pixel at the block's middle (clamped to the
// last row and column): what a picture made of one pixel a block reads.
TEST_P(ClipPlane, AtAStepHoldsThePixelsOfEachBlocksMiddle)
{
    const PlaneCase& c = GetParam();
    const std::vector<std::uint8_t> full = referencePlane(c);
    const std::uint32_t ow = c.outWidth ? c.outWidth : c.decodedWidth;
    const std::uint32_t oh = c.outHeight ? c.outHeight : c.decodedHeight;
    const Output plain = run(0);
    std::size_t markedAll = 0;
    // Steps 3 and 5 divide neither 136 nor 32, so they exercise the partial blocks at the edges.
    for (const std::uint32_t n : {2u, 3u, 4u, 5u, 8u}) {
        SCOPED_TRACE("step " + std::to_string(n));
        const Output asked = run(n);
        ASSERT_TRUE(asked.hasOffset);
        EXPECT_EQ(asked.step, n);
        EXPECT_EQ(asked.image, plain.image);
        const std::uint32_t pw = (ow + n - 1) / n, ph = (oh + n - 1) / n;
        ASSERT_EQ(asked.plane.size(), std::size_t(pw) * ph);
        std::size_t marked = 0;
        for (std::uint32_t j = 0; j < ph; ++j)
            for (std::uint32_t i = 0; i < pw; ++i) {
                // At step 3 and width 136 the last block starts at column 135 and its middle would
                // be 136, so column 135 is read.
                const std::uint32_t x = std::min(i * n + n / 2, ow - 1), y = std::min(j * n + n / 2, oh - 1);
                const std::uint8_t want = full[std::size_t(y) * ow + x];
                EXPECT_EQ(int(asked.plane[std::size_t(j) * pw + i]), int(want)) << "block " << i << "," << j;
                marked += want;
            }
        // Summed over the steps because a single one may rightly mark nothing: the 34 x 8 proxy
        // picture at step 8 reads only row 4, at columns that hold no mark.
        markedAll += marked;
    }
    // Some block middles are marked, so a plane of the wrong pixels shows.
    EXPECT_GT(markedAll, 0u);
}

// A step the decoder does not make (past the largest, or not a whole number) gives the full plane.
TEST_P(ClipPlane, AStepOutOfRangeGivesEveryPixel)
{
    const Output asked = run(R::ClipPlane::kMaxStep + 1);
    ASSERT_TRUE(asked.hasOffset);
    EXPECT_EQ(asked.step, 1u);
    EXPECT_EQ(asked.plane, referencePlane(GetParam()));
    // Converting NaN or 1e12 straight to a 32-bit integer is undefined in C++, so such requests
    // have to be turned down while still doubles.
    for (const double request : {2.5, -3.0, 0.5, 1e12, std::nan("")})
        EXPECT_EQ(R::ClipPlane::stepOf(request), 1u) << request;
}

// Each row runs through all three tests. A scaled size must divide the decoded size exactly, since
// the reference models only whole-factor boxes.
INSTANTIATE_TEST_SUITE_P(Geometry, ClipPlane,
                         testing::Values(PlaneCase{"Mhc", nullptr, nullptr, false, 0, 0, kW, kH},
                                         PlaneCase{"Bilinear", "VQD5HW", nullptr, false, 0, 0, kW, kH},
                                         PlaneCase{"FlipFlop", nullptr, nullptr, true, 0, 0, kW, kH},
                                         PlaneCase{"HalfSize", nullptr, nullptr, false, kW / 2, kH / 2, kW, kH},
                                         PlaneCase{"HalfSizeFlipFlop", nullptr, nullptr, true, kW / 2, kH / 2, kW, kH},
                                         PlaneCase{"Binned", nullptr, "bin2x2", false, 0, 0, kW / 2, kH / 2},
                                         PlaneCase{"Proxy", "proxy4x4", nullptr, false, 0, 0, kW / 4, kH / 4},
                                         PlaneCase{"Textured", nullptr, nullptr, false, 0, 0, kW, kH, true},
                                         PlaneCase{"TexturedFlipFlop", nullptr, nullptr, true, 0, 0, kW, kH, true}),
                         [](const testing::TestParamInfo<PlaneCase>& info) { return std::string(info.param.name); });

} // namespace

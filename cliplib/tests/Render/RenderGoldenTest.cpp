// Pictures of the decode chain (decoder, look, 16-bit output conversion) held against stored pictures:
// every pixel within one code value of the stored one, for each clip kind and look kind. The stored
// pictures were rendered by an earlier build; DALV_WRITE_RENDER_GOLDEN=1 writes them anew.
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "BuildPaths.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "Input/MxfClipSupport.h"
#include "Render/DirectChain.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace DalvLib::Sdk {
namespace {

// Wide enough for full vector runs and a tail in every row loop; tall enough for several bands.
constexpr std::uint32_t kWidth = 200;
constexpr std::uint32_t kHeight = 40;

// The folder is made on the first call and shared by the whole process; the static's destructor
// removes it at normal exit. The process id in the name keeps test processes that run side by side
// apart.
const std::filesystem::path& scratch()
{
    struct Folder {
        Folder()
        {
            const char* base = std::getenv("TEST_TMPDIR");
            path = std::filesystem::path(base ? base : "/tmp") /
                   ("cliplib_render_golden_" + std::to_string(static_cast<long>(getpid())));
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            // The error_code overload does not throw on a failed removal; an exception leaving a
            // destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// Writes the clip for a picture kind at the first request and hands out the same file afterwards.
// The file name depends on the kind alone, so other options for the same kind would need another
// name.
std::string clipOf(DalvTools::SynthPicture picture)
{
    const std::filesystem::path path = scratch() / (std::string(DalvTools::pictureName(picture)) + ".mxf");
    if (!std::filesystem::exists(path)) {
        DalvTools::SynthOptions options = Testing::smallClip(picture, 0, 3, 2);
        // The byte count check and the pixel coordinates in failure messages are worked out from
        // this size.
        options.width = kWidth;
        options.height = kHeight;
        Testing::writeMxfClip(path.string(), options);
    }
    return path.string();
}

// A 5-point creative cube: a cross-talk and contrast of codes, u16 at full scale.
Lut3d creativeCube(std::optional<ColorSpace> target)
{
    Lut3d lut;
    lut.meshPoints = 5;
    lut.scalingFactor = 65535;
    // Red runs fastest and blue slowest, with three values per mesh point: point (r, g, b) starts
    // at 3 * (25 * b + 5 * g + r), and the cube holds 375 values.
    for (std::uint32_t b = 0; b < 5; ++b) {
        for (std::uint32_t g = 0; g < 5; ++g) {
            for (std::uint32_t r = 0; r < 5; ++r) {
                const double in[3] = {r / 4.0, g / 4.0, b / 4.0};
                for (int c = 0; c < 3; ++c) {
                    // The weights add up to 1, so the mix leaves greys alone. The channel term in
                    // the next step pulls them apart: a grey of 0.75 gives 0.8 in green, but about
                    // 0.772 in red and 0.828 in blue.
                    const double mixed = 0.8 * in[c] + 0.1 * in[(c + 1) % 3] + 0.1 * in[(c + 2) % 3];
                    const double contrast = 0.5 + 1.2 * (mixed - 0.5) + 0.05 * (c - 1) * in[c] * in[c];
                    // Contrast overshoots at both ends, for example -0.1 for black and 1.1 for
                    // green at white. Without the clamp the cast to 16 bits would wrap these to
                    // unrelated codes.
                    lut.data.push_back(std::uint16_t(std::lround(std::clamp(contrast, 0.0, 1.0) * 65535)));
                }
            }
        }
    }
    lut.lutIntensity = 0.8f;
    lut.targetColorSpace = target;
    return lut;
}

Cdl warmCdl()
{
    Cdl cdl;
    cdl.slope = {1.15f, 1.0f, 0.9f};
    cdl.offset = {0.01f, 0.0f, -0.015f};
    cdl.power = {0.95f, 1.0f, 1.1f};
    cdl.saturation = 1.2f;
    return cdl;
}

// The test calls make without testing it first, so it must hold a function; an empty std::function
// would throw std::bad_function_call.
struct LookCase {
    std::string name;
    // Null: the clip's own look. Empty: no look.
    std::function<std::optional<LookDescriptor>(const LookDescriptor& clipLook)> make;
};

LookDescriptor withOperators(const LookDescriptor& clipLook, std::list<LookOperator> operators, ColorSpace target)
{
    LookDescriptor look;
    look.sourceColorSpace = clipLook.sourceColorSpace;
    look.targetColorSpace = target;
    look.operators = std::move(operators);
    return look;
}

std::vector<LookCase> lookCases()
{
    std::vector<LookCase> cases;
    cases.push_back({"none", [](const LookDescriptor&) { return std::optional<LookDescriptor>(); }});
    cases.push_back({"cdl", [](const LookDescriptor& c) {
                         return std::optional(withOperators(
                             c, {warmCdl(), ColorSpaceTransform(ColorSpace::rec709Bt1886())}, ColorSpace::rec709Bt1886()));
                     }});
    cases.push_back({"cdl_cube", [](const LookDescriptor& c) {
                         return std::optional(withOperators(
                             c, {warmCdl(), creativeCube(std::nullopt), ColorSpaceTransform(ColorSpace::rec709Bt1886())},
                             ColorSpace::rec709Bt1886()));
                     }});
    cases.push_back({"display_lut", [](const LookDescriptor& c) {
                         return std::optional(withOperators(c, {creativeCube(ColorSpace::rec709Bt1886())},
                                                            ColorSpace::rec709Bt1886()));
                     }});
    // These cases are named by position in the list. Inserting or reordering colour spaces shifts
    // the names, and a case is then held against the picture of another space until the pictures
    // are written anew.
    const ColorSpaceList spaces = supportedColorSpaces();
    for (std::size_t i = 0; i < spaces.size; ++i) {
        const ColorSpace space = spaces.data[i];
        // The space is captured by value, since make runs after this loop iteration has ended.
        cases.push_back({"to_" + std::to_string(i), [space](const LookDescriptor& c) {
                             return std::optional(withOperators(c, {ColorSpaceTransform(space)}, space));
                         }});
    }
    return cases;
}

std::filesystem::path goldenPath(const std::string& name)
{
    return std::filesystem::path(BuildPaths::renderGoldenDir()) / (name + ".u16z");
}

// Row-wise differences of the 16-bit samples, deflated: flat patches cost next to nothing.
std::vector<std::uint8_t> packPicture(const std::vector<std::uint16_t>& samples)
{
    std::vector<std::uint16_t> deltas(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The sample four places back is the same channel of the previous pixel, also across row
        // ends. Differences wrap modulo 65536 and lose nothing: 100 after 300 is stored as 65336,
        // and 65336 + 300 wraps back to 100.
        deltas[i] = std::uint16_t(samples[i] - (i >= 4 ? samples[i - 4] : 0));
    }
    // compress2 reads the room available from size and writes the bytes used back to it, so the
    // buffer starts at the worst case and is cut down afterwards.
    uLongf size = compressBound(uLong(deltas.size() * 2));
    std::vector<std::uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(deltas.data()), uLong(deltas.size() * 2), 9),
              Z_OK);
    packed.resize(size);
    return packed;
}

// Returns an empty vector when the data is damaged or holds more or fewer than count samples; the
// caller's size check turns that into a test failure.
std::vector<std::uint16_t> unpackPicture(const std::vector<std::uint8_t>& packed, std::size_t count)
{
    std::vector<std::uint16_t> samples(count);
    uLongf size = uLongf(count * 2);
    if (uncompress(reinterpret_cast<Bytef*>(samples.data()), &size, packed.data(), uLong(packed.size())) != Z_OK ||
        size != count * 2) {
        return {};
    }
    // The order must be ascending: samples[i - 4] has to be a restored value, not a difference,
    // when it is added. The first pixel was stored unchanged.
    for (std::size_t i = 4; i < count; ++i) {
        samples[i] = std::uint16_t(samples[i] + samples[i - 4]);
    }
    return samples;
}

std::vector<std::uint16_t> samplesOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

void checkAgainstGolden(const std::string& name, const std::vector<std::uint16_t>& samples)
{
    const std::filesystem::path path = goldenPath(name);
    const char* write = std::getenv("DALV_WRITE_RENDER_GOLDEN");
    // Only the exact value 1 switches to writing. Nothing is compared then, so such a run says
    // nothing about the picture.
    if (write && std::string(write) == "1") {
        const std::vector<std::uint8_t> packed = packPicture(samples);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
        return;
    }
    std::ifstream file(path, std::ios::binary);
    // A failed ASSERT leaves just this function, so the test goes on with the next look.
    ASSERT_TRUE(file) << "no stored picture " << path;
    const std::vector<std::uint8_t> packed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::uint16_t> golden = unpackPicture(packed, samples.size());
    ASSERT_EQ(golden.size(), samples.size()) << "stored picture of another size: " << path;
    int worst = 0;
    std::size_t worstAt = 0, off = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int d = std::abs(int(samples[i]) - int(golden[i]));
        off += d > 1;
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // The index counts interleaved samples: 1235 is channel 3 of pixel 308, which lies at (108,
    // 1).
    EXPECT_LE(worst, 1) << off << " samples off by more than one code; the worst at pixel (" << (worstAt / 4) % kWidth
                        << ", " << worstAt / 4 / kWidth << ") channel " << worstAt % 4 << ": " << samples[worstAt]
                        << " for " << golden[worstAt];
}

TEST(RenderGolden, EveryClipKindAndLookKindGivesTheStoredPicture)
{
    for (const auto picture :
        {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx, DalvTools::SynthPicture::UlvoCore}) {
        SCOPED_TRACE(DalvTools::pictureName(picture));
        const std::shared_ptr<Input::IClipSource> source = Input::ClipSourceFactory::instance().create(clipOf(picture));
        LookDescriptor clipLook;
        ASSERT_TRUE(ImageSdkRenderer::clipLookFromMetadata(source->getStaticMetadata(), clipLook));
        std::vector<LookCase> cases = lookCases();
        cases.push_back({"own", [](const LookDescriptor& c) { return std::optional(c); }});
        for (const LookCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::optional<LookDescriptor> look = c.make(clipLook);
            Testing::DirectChain chain(*source, PixelFormat::RgbaUShortInterleaved, 1, nullptr, &look);
            const std::vector<std::uint8_t> bytes = chain.render(1);
            // Four channels of two bytes make 64000 bytes. Unlike the checks in
            // checkAgainstGolden, a failure here ends the whole test.
            ASSERT_EQ(bytes.size(), std::size_t(kWidth) * kHeight * 8);
            checkAgainstGolden(std::string(DalvTools::pictureName(picture)) + "_" + c.name, samplesOf(bytes));
        }
    }
}

} // namespace
} // namespace DalvLib::Sdk

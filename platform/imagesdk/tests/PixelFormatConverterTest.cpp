/*
 * Runs the PixelFormatConverter transform through its public steps: a factory gets input and
 * parameters, ready() judges them, a capability leads to an abstraction, and that to an instance
 * whose push() converts one sample. Images come from encode() and are read back by decode(), whose
 * arithmetic is separate from the converter's, so a shared mistake is less likely to hide. The
 * fixture holds one CPU device with its allocator and queue for the tests. Other tests cover
 * refusal messages, reflection, pitches, failed futures, Metal output, and a chain of two
 * converters ending in a padded allocator.
 */
#include "SdkSession.h"

#include "Metal/Buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace UlvoImageSdk;
using Platform::IMemoryAllocator;
using Platform::IMemoryBlock;
using Transform::IAsyncSample;
using Transform::ITransformFactory;
using Transform::ITransformInstance;
namespace S = Metadata::Structural;
namespace F = Metadata::Structural::PixelFormat;

// Tells encode() and decode() how to lay out a pixel. With mono the one component stands for R, G
// and B; with ycbcr the stored order is alpha, Y, Cb, Cr.
struct FormatInfo {
    const char* text;
    int channels; // components stored per pixel
    bool isFloat;
    bool mono;
    bool ycbcr;
};

const std::vector<FormatInfo>& formats()
{
    // Static, so the references that info() returns stay valid until the program ends. Bayer
    // formats are left out because the converter refuses them as input.
    static const std::vector<FormatInfo> list = {
        {F::monochrome_ushort(), 1, false, true, false},     {F::monochrome_float(), 1, true, true, false},
        {F::rgba_ushort_interleaved(), 4, false, false, false}, {F::rgba_float_interleaved(), 4, true, false, false},
        {F::rgb_ushort_interleaved(), 3, false, false, false},  {F::rgb_float_interleaved(), 3, true, false, false},
        {F::aycbcr_ushort_interleaved(), 4, false, false, true},
    };
    return list;
}

const FormatInfo& info(const std::string& text)
{
    for (const auto& f : formats()) {
        if (text == f.text) {
            return f;
        }
    }
    // Reached when a text offered for some format has no row in formats(); both tables must be
    // extended together.
    throw std::runtime_error("unknown format " + text);
}

// For example rgb float takes 3 * 4 = 12 bytes and rgba ushort 4 * 2 = 8.
std::uint64_t bytesPerPixel(const FormatInfo& f) { return std::uint64_t(f.channels) * (f.isFloat ? 4 : 2); }

// The expected offer, kept apart from the converter's own. Order matters, since the reflection
// test compares it entry by entry with the enum constraint.
std::vector<std::string> offeredFor(const FormatInfo& f)
{
    // Mono may become Y'CbCr, but no colour format may become mono, so that pair has no way back.
    if (f.mono) {
        return {F::monochrome_ushort(), F::monochrome_float(), F::aycbcr_ushort_interleaved()};
    }
    return {F::rgba_ushort_interleaved(), F::rgba_float_interleaved(), F::rgb_ushort_interleaved(),
            F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved()};
}

// An allocator as the final one of a chain: plain alloc refused, rows padded and offset.
class FinalAllocator final : public IMemoryAllocator {
public:
    // padding is added to every row and offset precedes the first row, so a converter that assumes
    // tight rows at the block's start puts its pixels in the wrong place.
    FinalAllocator(SharedPtr<IMemoryAllocator> base, std::uint64_t padding, std::uint64_t offset)
        : mBase(std::move(base)), mPadding(padding), mOffset(offset)
    {
    }
    // Destroys the object without any count of its own, so instances must be made with new.
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return {}; }
    Types::UUID platformId() const override { return mBase->platformId(); }
    Result alloc(std::uint64_t, SharedPtr<IMemoryBlock>&) override
    {
        return Result(ErrorCode::NotImplemented, "Cached OutputAllocator knows only allocPitched or WithOffset.");
    }
    Result allocAligned(std::uint64_t, std::uint64_t, SharedPtr<IMemoryBlock>&) override
    {
        return Result(ErrorCode::NotImplemented, "Cached OutputAllocator knows only allocPitched or WithOffset.");
    }
    Result allocPitched(std::uint64_t, std::uint64_t, std::uint64_t&, SharedPtr<IMemoryBlock>&) override
    {
        // Refused as well, although the texts above name it, so that only allocPitchedWithOffset
        // can succeed.
        return Result(ErrorCode::NotImplemented, "allocPitched is not expected");
    }
    Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                  std::uint64_t& offset, SharedPtr<IMemoryBlock>& block) override
    {
        // pitch and offset are results for the caller, who must write row y at offset + y * pitch.
        // With 33 rgba ushort pixels and padding 24, the pitch is 264 + 24 = 288.
        pitch = widthBytes + mPadding;
        offset = mOffset;
        ++calls;
        // Counts the full pitch for the last row too: offset 136 with 7 rows at 288 asks for 136 +
        // 2016 = 2152 bytes.
        return mBase->alloc(mOffset + pitch * rows, block);
    }
    Result free(SharedPtr<IMemoryBlock>) override { return Result(ErrorCode::Generic, "free is never called"); }
    Result releaseCache() override { return Result::success(); }

    // Public so that a test can see how many buffers a push took from this allocator.
    int calls = 0;

private:
    SharedPtr<IMemoryAllocator> mBase;
    std::uint64_t mPadding;
    std::uint64_t mOffset;
};

// A future that has failed.
class FailedFuture final : public Platform::ITaskFuture {
public:
    // Each sample gets a new FailedFuture of its own, as release() deletes the object outright.
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return {}; }
    // The same 4 that wait() returns, and the value the Metal test expects from an output whose
    // input has failed.
    std::uint32_t status() const override { return 4; }
    Result result() const override { return Result(ErrorCode::Generic, "decoder lost the frame"); }
    std::uint32_t wait() override { return 4; }
};

class ConverterTest : public SdkTest::SdkSession {
protected:
    void SetUp() override
    {
        // The base must be set up first, because deviceManager() is used right after it. If an
        // ASSERT here fails, gtest skips the test body, so tests can rely on all three members.
        SdkSession::SetUp();
        ASSERT_TRUE(deviceManager().createDevice(Platform::Cpu::platformId(), 0, cpu));
        ASSERT_TRUE(cpu->createMemoryAllocator(0, cpuMemory));
        ASSERT_TRUE(cpu->createCommandQueue(cpuQueue));
    }

    // A ready factory for input → target.
    SharedPtr<ITransformFactory> factory(const char* input, const char* target, std::uint32_t w, std::uint32_t h,
                                         const char* primaries = S::ColorPrimaries::rec709())
    {
        SharedPtr<ITransformFactory> f = Transform::PixelFormatConverter::makeFactory();
        // EXPECT rather than ASSERT, as gtest's fatal checks return without a value and so cannot
        // stand in a function that returns one. The factory comes back even when a step has
        // failed.
        EXPECT_TRUE(f->setInput(SdkTest::makePictureDescriptor(input, w, h, primaries)));
        EXPECT_TRUE(f->setParameters(SdkTest::makeConverterParameters(target)));
        const Result ready = f->ready();
        EXPECT_TRUE(ready) << ready.msg();
        return f;
    }

    // Goes from a ready factory to an instance. The CPU is always the first platform given; the
    // caller chooses where processing happens and where the output lives.
    SharedPtr<ITransformInstance> instance(ITransformFactory& f, const Types::UUID& processing,
                                           const Types::UUID& output)
    {
        SharedPtr<const Metadata::IMetaElement> capability;
        // createAbstraction() accepts only the factory's own capability element, so it is fetched
        // here and passed on by pointer instead of being rebuilt.
        EXPECT_TRUE(f.outputCapability(0, capability));
        SharedPtr<Transform::ITransformAbstraction> abstraction;
        EXPECT_TRUE(f.createAbstraction(capability.get(), abstraction));
        SharedPtr<ITransformInstance> made;
        const Result r = abstraction->createInstance(Platform::Cpu::platformId(), processing, output, 100, made);
        EXPECT_TRUE(r) << r.msg();
        return made;
    }

    // Copies the bytes into a fresh CPU block, so the vector may go away before the sample does.
    SharedPtr<IMemoryBlock> blockOf(const std::vector<std::uint8_t>& bytes)
    {
        SharedPtr<IMemoryBlock> block;
        EXPECT_TRUE(cpuMemory->alloc(bytes.size(), block));
        std::memcpy(block->data(), bytes.data(), bytes.size());
        return block;
    }

    SharedPtr<IAsyncSample> sample(const std::vector<std::uint8_t>& bytes,
                                   SharedPtr<const Metadata::IMetaElement> metadata = {})
    {
        SharedPtr<IAsyncSample> s;
        // Frame number 7 and rate 24/1 are fixed here; the chain test expects both to arrive
        // unchanged at its end.
        EXPECT_TRUE(Transform::makeSample(7, Types::Rational(24, 1), std::move(metadata), blockOf(bytes), s));
        return s;
    }

    // Pushes bytes through a CPU instance and returns the tight output rows.
    std::vector<std::uint8_t> convert(const char* from, const char* to, std::uint32_t w, std::uint32_t h,
                                      const std::vector<std::uint8_t>& bytes,
                                      const char* primaries = S::ColorPrimaries::rec709())
    {
        SharedPtr<ITransformFactory> f = factory(from, to, w, h, primaries);
        SharedPtr<ITransformInstance> inst = instance(*f, Platform::Cpu::platformId(), Platform::Cpu::platformId());
        SharedPtr<IAsyncSample> out;
        const Result r = inst->push(sample(bytes), cpuQueue.get(), cpuMemory.get(), cpuMemory.get(), out);
        EXPECT_TRUE(r) << r.msg();
        // A failed push has already been reported above; the empty result then fails the size
        // check that callers make before they read any bytes.
        if (!out) {
            return {};
        }
        // Copies the whole block, not just the expected rows, so the callers' size checks also
        // notice an output block that is too large.
        const auto* p = static_cast<const std::uint8_t*>(out->memory()->data());
        return std::vector<std::uint8_t>(p, p + out->memory()->size());
    }

    // Made anew for each test by SetUp().
    SharedPtr<Platform::IDevice> cpu;
    SharedPtr<IMemoryAllocator> cpuMemory;
    SharedPtr<Platform::ICommandQueue> cpuQueue;
};

// Pixel values as floats in [0,1] (alpha last), decoded by the test's own formulas.
std::vector<float> decode(const FormatInfo& f, const std::vector<std::uint8_t>& bytes, std::size_t pixels,
                          bool bt2020 = false)
{
    std::vector<float> rgba(pixels * 4);
    // Luma weights of red and blue; green takes the rest, so the three add up to 1 and white has
    // luma 1.
    const double kr = bt2020 ? 0.2627 : 0.2126, kb = bt2020 ? 0.0593 : 0.0722, kg = 1 - kr - kb;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Alpha starts at 1, which is what formats without a stored alpha keep.
        double c[4] = {0, 0, 0, 1};
        for (int k = 0; k < f.channels; ++k) {
            if (f.isFloat) {
                float v;
                // memcpy instead of a pointer cast, as the bytes carry no promise of alignment for
                // float.
                std::memcpy(&v, bytes.data() + (i * f.channels + k) * 4, 4);
                c[k] = v;
            } else {
                std::uint16_t v;
                std::memcpy(&v, bytes.data() + (i * f.channels + k) * 2, 2);
                // Y'CbCr codes stay raw at this point because luma, chroma and alpha each need
                // another offset and scale, applied below.
                c[k] = f.ycbcr ? v : v / 65535.0;
            }
        }
        if (f.mono) {
            c[1] = c[2] = c[0];
        }
        if (f.ycbcr) {
            // Luma runs from 4096 over 56064 codes up to 60160; chroma is centred at 32768 and
            // spans 57344. Alpha is stored first and uses the full range.
            const double a = c[0] / 65535.0, y = (c[1] - 4096) / 56064.0, cb = (c[2] - 32768) / 57344.0,
                         cr = (c[3] - 32768) / 57344.0;
            // Inverts the chroma scaling. Codes 16015, 26198, 61440 for Y, Cb, Cr give y = 0.2126
            // and cr = 28672 / 57344 = 0.5, so r = 0.2126 + 2 * 0.7874 * 0.5 = 1.
            const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
            c[0] = r;
            // Green is what remains of y = kr * r + kg * g + kb * b. It must use the new r and b,
            // as c[0] and c[2] no longer hold stored components.
            c[1] = (y - kr * r - kb * b) / kg;
            c[2] = b;
            c[3] = a;
        }
        for (int k = 0; k < 4; ++k) {
            rgba[i * 4 + k] = static_cast<float>(c[k]);
        }
    }
    return rgba;
}

// A test image: smooth ramps with distinct channels, inside [0,1].
std::vector<std::uint8_t> encode(const FormatInfo& f, std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * bytesPerPixel(f));
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // Both sizes must be at least 2, or the division is by zero. With w = 67, pixel 66 has x =
        // 1 and pixel 67 starts the next row at x = 0.
        const double x = double(i % w) / (w - 1), y = double(i / w) / (h - 1);
        // Red spans 0.1 to 0.9, green 0.05 to 0.95, blue 0.3 to 0.7 and alpha 0.25 to 0.75.
        // Nothing reaches 0 or 1, so clamping cannot disturb the round trips, and swapped channels
        // show up.
        double c[4] = {0.1 + 0.8 * x, 0.05 + 0.9 * y, 0.5 + 0.4 * (x - y) / 2, 0.25 + 0.5 * x};
        if (f.ycbcr) {
            // Codes of the same (in-gamut) ramps by BT.709.
            const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring Cb and Cr into
            // -0.5 to 0.5.
            const double cb = (c[2] - luma) / 1.8556, cr = (c[0] - luma) / 1.5748;
            // Alpha moves from last to first place; c[3] must be read here before Cr overwrites
            // it.
            c[0] = 65535 * c[3];
            c[1] = 4096 + 56064 * luma;
            c[2] = 32768 + 57344 * cb;
            c[3] = 32768 + 57344 * cr;
        }
        for (int k = 0; k < f.channels; ++k) {
            if (f.isFloat) {
                const float v = static_cast<float>(c[k]);
                std::memcpy(bytes.data() + (i * f.channels + k) * 4, &v, 4);
            } else {
                // Y'CbCr values are already codes by now, while the others still lie in 0 to 1 and
                // are scaled. lround rounds halves away from zero.
                const std::uint16_t v = static_cast<std::uint16_t>(std::lround(f.ycbcr ? c[k] : c[k] * 65535));
                std::memcpy(bytes.data() + (i * f.channels + k) * 2, &v, 2);
            }
        }
    }
    return bytes;
}

// Converts every format to each of its offered targets and compares the decoded pixels with the
// decoded source, then converts the result back if the target allows it.
TEST_F(ConverterTest, EveryOfferedPairConvertsAndComesBack)
{
    constexpr std::uint32_t w = 67, h = 5; // odd width: chunk tails
    for (const FormatInfo& from : formats()) {
        const std::vector<std::uint8_t> source = encode(from, w, h);
        // Expected values come from the encoded bytes, not from the ramps, so the rounding done by
        // encode() does not count against the converter.
        const std::vector<float> expected = decode(from, source, w * h);
        for (const std::string& toText : offeredFor(from)) {
            const FormatInfo& to = info(toText);
            const std::string pair = std::string(from.text) + " -> " + to.text;
            const std::vector<std::uint8_t> converted = convert(from.text, to.text, w, h, source);
            // Must hold before decode() runs, which reads w * h pixels without looking at the
            // length. It also shows that the output rows are tight.
            ASSERT_EQ(converted.size(), std::size_t(w) * h * bytesPerPixel(to)) << pair;
            const std::vector<float> got = decode(to, converted, w * h);
            // One step: 16-bit codes are within half a code; Y'CbCr within its code steps.
            const float oneStep = (from.ycbcr || to.ycbcr) ? 2.5f / 56064 : 0.5f / 65535 + 1e-7f;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const bool alpha = i % 4 == 3;
                float want = expected[i];
                // decode() would report 1 for a target that stores no alpha, whatever the source
                // held.
                if (alpha && to.channels < 4) {
                    continue;
                }
                if (to.mono && !from.mono && !alpha) {
                    const std::size_t p = i / 4 * 4;
                    want = 0.2126f * expected[p] + 0.7152f * expected[p + 1] + 0.0722f * expected[p + 2];
                }
                ASSERT_NEAR(got[i], want, oneStep) << pair << " value " << i;
            }
            // And back, where the target offers the source format.
            const std::vector<std::string> back = offeredFor(to);
            // This leaves out mono to Y'CbCr, since a Y'CbCr input offers no mono target.
            if (std::find(back.begin(), back.end(), from.text) == back.end()) {
                continue;
            }
            const std::vector<std::uint8_t> again = convert(to.text, from.text, w, h, converted);
            const std::vector<float> round = decode(from, again, w * h);
            // The Y'CbCr tolerance doubles for two passes. The RGB one does not: going from float
            // through ushort and back rounds only once, and starting from ushort, float carries
            // the code closely enough to recover it.
            const float twoSteps = (from.ycbcr || to.ycbcr) ? 5.0f / 56064 : 0.5f / 65535 + 1e-7f;
            for (std::size_t i = 0; i < round.size(); ++i) {
                // Alpha survives the trip only if both formats store it; rgba to rgb and back has
                // lost it.
                if (i % 4 == 3 && (from.channels < 4 || to.channels < 4)) {
                    continue;
                }
                ASSERT_NEAR(round[i], expected[i], twoSteps) << pair << " and back, value " << i;
            }
        }
    }
}

TEST_F(ConverterTest, FloatsQuantiseRoundedAndClamped)
{
    // Covers the ends of the range, values outside it, NaN, and both sides of the first rounding
    // step: 0.5 / 65535 must give code 1, but 0.49 / 65535 code 0.
    const float in[] = {0.0f, 1.0f, 0.5f, -0.25f, 1.5f, NAN, 0.5f / 65535, 0.49f / 65535, 1.0f / 3};
    std::vector<std::uint8_t> bytes(sizeof in);
    std::memcpy(bytes.data(), in, sizeof in);
    const std::vector<std::uint8_t> out = convert(F::monochrome_float(), F::monochrome_ushort(), 9, 1, bytes);
    std::uint16_t codes[9];
    ASSERT_EQ(out.size(), sizeof codes);
    std::memcpy(codes, out.data(), sizeof codes);
    // 0.5 * 65535 is 32767.5 and rounds up to 32768; 1/3 gives 21845; -0.25 and NaN end at 0, and
    // 1.5 at 65535.
    const std::uint16_t want[] = {0, 65535, 32768, 0, 65535, 0, 1, 0, 21845};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(codes[i], want[i]) << "value " << in[i];
    }
}

TEST_F(ConverterTest, AycbcrIsVideoRangeInTheMatrixOfThePrimaries)
{
    struct Case {
        const char* primaries;
        float rgb[3];
        std::uint16_t aycbcr[4];
    };
    // Red in Rec.709: Y = 4096 + 56064 * 0.2126 = 16015, Cb = 32768 - 57344 * 0.2126 / 1.8556 =
    // 26198, Cr = 32768 + 28672 = 61440. Rec.2020 weighs red by 0.2627, so Y becomes 18824. The
    // last row expects the Rec.709 codes when no primaries are given.
    const std::vector<Case> cases = {
        {S::ColorPrimaries::rec709(), {0, 0, 0}, {65535, 4096, 32768, 32768}},
        {S::ColorPrimaries::rec709(), {1, 1, 1}, {65535, 60160, 32768, 32768}},
        {S::ColorPrimaries::rec709(), {1, 0, 0}, {65535, 16015, 26198, 61440}},
        {S::ColorPrimaries::rec709(), {0, 0, 1}, {65535, 8144, 61440, 30139}},
        {S::ColorPrimaries::rec2020(), {1, 0, 0}, {65535, 18824, 24761, 61440}},
        {S::ColorPrimaries::rec2020(), {0, 1, 0}, {65535, 42107, 12103, 6402}},
        {nullptr, {1, 0, 0}, {65535, 16015, 26198, 61440}},
    };
    for (const Case& c : cases) {
        // One rgb float pixel, 3 * 4 = 12 bytes; its output is four ushort components, 8 bytes.
        std::vector<std::uint8_t> bytes(12);
        std::memcpy(bytes.data(), c.rgb, 12);
        const std::vector<std::uint8_t> out =
            convert(F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved(), 1, 1, bytes, c.primaries);
        std::uint16_t got[4];
        ASSERT_EQ(out.size(), 8u);
        std::memcpy(got, out.data(), 8);
        for (int k = 0; k < 4; ++k) {
            // One code of slack allows for float rounding in the converter.
            EXPECT_NEAR(got[k], c.aycbcr[k], 1) << (c.primaries ? c.primaries : "none") << " " << c.rgb[0] << ","
                                                << c.rgb[1] << "," << c.rgb[2] << " component " << k;
        }
    }
}

// Checks component order, range and matrix against an independent reader: ffmpeg turns our bytes
// back into RGB floats, which must match the source image.
TEST_F(ConverterTest, FfmpegReadsOurAycbcrAsAyuv64le)
{
    // The shell returns grep's status, so a missing ffmpeg and an ffmpeg without zscale both end
    // in the skip.
    if (std::system("ffmpeg -hide_banner -filters 2>/dev/null | grep -q zscale") != 0) {
        GTEST_SKIP() << "ffmpeg with its zscale filter is not installed (scripts/install-deps.sh installs it)";
    }
    const char* tmp = std::getenv("TEST_TMPDIR");
    // TEST_TMPDIR wins when the test runner sets it; otherwise the system's temporary directory is
    // used.
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) / "imagesdk_ffmpeg";
    std::filesystem::create_directories(dir);
    constexpr std::uint32_t w = 64, h = 32;
    const FormatInfo& rgbf = info(F::rgb_float_interleaved());
    const std::vector<std::uint8_t> source = encode(rgbf, w, h);
    const std::vector<float> want = decode(rgbf, source, w * h);
    // Pairs the primaries given to the converter with the matrix name zscale must undo. Only the
    // matrix changes between rounds, so the same RGB source is expected back from both.
    for (const auto& [primaries, matrix] : std::map<std::string, std::string>{
             {S::ColorPrimaries::rec709(), "709"}, {S::ColorPrimaries::rec2020(), "2020_ncl"}}) {
        const std::vector<std::uint8_t> ours =
            convert(F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved(), w, h, source, primaries.c_str());
        // The matrix name is part of both file names, so the second round does not overwrite the
        // first.
        const std::filesystem::path in = dir / ("ours_" + matrix + ".ayuv"), out = dir / ("back_" + matrix + ".rgb48");
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before ffmpeg opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
        // zscale: swscale's 16-bit limited-range path scales white to 65283, a 0.4 % gain of its own.
        const std::string command = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt ayuv64le -s " +
                                    std::to_string(w) + "x" + std::to_string(h) + " -i '" + in.string() +
                                    "' -vf zscale=rangein=limited:matrixin=" + matrix +
                                    ":range=full,format=gbrpf32le -f rawvideo '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream back(out, std::ios::binary);
        const std::size_t n = std::size_t(w) * h;
        std::vector<float> planes(n * 3); // G, B, R planes
        back.read(reinterpret_cast<char*>(planes.data()), std::streamsize(planes.size() * 4));
        // Guards against a short file, whose missing values would otherwise stay 0 in planes: 64 *
        // 32 pixels need 3 planes of 8192 bytes, 24576 in all.
        ASSERT_EQ(back.gcount(), std::streamsize(planes.size() * 4));
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Reorders the planes to R, G, B, as red is the third plane and green the first.
            const double rgb[3] = {planes[2 * n + i], planes[i], planes[n + i]};
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(rgb[k] - want[i * 4 + k]));
            }
        }
        // Tight enough to catch the gain mentioned above: 65283 / 65535 at a value of 0.95 would
        // be off by about 0.0037.
        EXPECT_LT(worst, 0.002) << matrix;
    }
}

// One configuration that ready() must refuse, with the exact text expected. Null members leave a
// piece out, as noted beside each.
struct RefusalCase {
    const char* name;
    const char* tag;         // null: the uncompressed descriptor
    const char* inputFormat; // null: no pixelFormat
    bool withParameters;
    const char* target;      // null: no targetPixelFormat
    const char* message;
};

// The setters accept all of these inputs and parameters; the verdict comes from ready(), and
// outputCapability() must give the same text.
TEST_F(ConverterTest, ReadyRefusesNamingTheCause)
{
    // Each row is wrong in one respect only, so the message cannot depend on which check comes
    // first.
    const std::vector<RefusalCase> cases = {
        {"Bayer input", nullptr, F::bayer_rggb_ushort(), true, F::rgb_float_interleaved(),
         "PixelFormatConverter: Bayer input 'bayer/rggb/ushort' is not supported"},
        {"not offered", nullptr, F::monochrome_ushort(), true, F::rgb_float_interleaved(),
         "PixelFormatConverter: targetPixelFormat 'rgb/float/interleaved' is not offered for input 'monochrome/ushort'"},
        {"colour to mono", nullptr, F::rgb_float_interleaved(), true, F::monochrome_float(),
         "PixelFormatConverter: targetPixelFormat 'monochrome/float' is not offered for input 'rgb/float/interleaved'"},
        {"unknown target", nullptr, F::rgb_float_interleaved(), true, "yuv/420",
         "PixelFormatConverter: targetPixelFormat 'yuv/420' is not a pixel format"},
        {"no parameters", nullptr, F::rgb_float_interleaved(), false, nullptr,
         "PixelFormatConverter: no parameters set (targetPixelFormat is needed)"},
        {"no target", nullptr, F::rgb_float_interleaved(), true, nullptr,
         "PixelFormatConverter: the parameters have no targetPixelFormat"},
        {"no input format", nullptr, nullptr, true, F::rgb_float_interleaved(),
         "PixelFormatConverter: the input has no pixelFormat"},
        {"raw input", S::Elements::ulvoRawPictureTrackDescriptor(), F::rgb_float_interleaved(), true,
         F::rgb_float_interleaved(),
         "PixelFormatConverter: the input must be an uncompressedPictureTrackDescriptor, not "
         "'ulvoRawPictureTrackDescriptor'"},
    };
    for (const RefusalCase& c : cases) {
        SharedPtr<Metadata::IMetaElement> input =
            SdkTest::makePictureDescriptor(c.inputFormat ? c.inputFormat : "", 16, 16, nullptr);
        // The helper is always handed a text for the format, so the property has to be removed
        // afterwards to get an input without one.
        if (!c.inputFormat) {
            input->removeProperty(S::Properties::pixelFormat(), std::strlen(S::Properties::pixelFormat()));
        }
        if (c.tag) {
            // clone() with a tag copies the element under that other tag, leaving a descriptor
            // that is valid apart from its kind.
            input = input->clone(c.tag);
        }
        SharedPtr<ITransformFactory> f = Transform::PixelFormatConverter::makeFactory();
        ASSERT_TRUE(f->setInput(input)) << c.name;
        // Not calling setParameters() differs from passing an element without a target; the two
        // have messages of their own.
        if (c.withParameters) {
            ASSERT_TRUE(f->setParameters(SdkTest::makeConverterParameters(c.target))) << c.name;
        }
        const Result r = f->ready();
        EXPECT_FALSE(r) << c.name;
        EXPECT_STREQ(r.msg(), c.message) << c.name;
        // A refused configuration offers nothing, so a caller that only counts capabilities cannot
        // go on with it.
        EXPECT_EQ(f->outputCapabilityCount(), 0u) << c.name;
        SharedPtr<const Metadata::IMetaElement> capability;
        EXPECT_STREQ(f->outputCapability(0, capability).msg(), c.message) << c.name;
    }
    SharedPtr<ITransformFactory> none = Transform::PixelFormatConverter::makeFactory();
    // With neither input nor parameters set, the missing input is the one reported.
    EXPECT_STREQ(none->ready().msg(), "PixelFormatConverter: no input");
    EXPECT_EQ(none->input(), nullptr);
}

TEST_F(ConverterTest, SetParametersChecksStructureOnlyAndKeepsThePreviousOnRefusal)
{
    SharedPtr<ITransformFactory> f = factory(F::rgb_float_interleaved(), F::rgba_ushort_interleaved(), 8, 8);
    // The address is kept to show that a refused call leaves the very same element in place, not
    // an equal copy.
    const Metadata::IMetaElement* before = f->parameters();
    ASSERT_NE(before, nullptr);

    // The content is a proper target, so only the tag can cause the refusal.
    SharedPtr<Metadata::IMetaElement> wrongTag = SdkTest::makeConverterParameters(F::rgb_ushort_interleaved())->clone(
        Look::Elements::lookDescriptor());
    SharedPtr<Metadata::IMetaElement> wrongKind = SdkTest::makeConverterParameters(nullptr);
    const char* target = Transform::PixelFormatConverter::Properties::targetPixelFormat();
    // Starts from an element without a target and adds one holding a uint32, so the name is known
    // but the kind is wrong.
    wrongKind->setProperty(target, std::strlen(target), Metadata::makePropertyValue(std::uint32_t(7)));
    SharedPtr<Metadata::IMetaElement> unknown = SdkTest::makeConverterParameters(F::rgb_ushort_interleaved());
    // The length argument has to match the name, 5 for "speed".
    unknown->setProperty("speed", 5, Metadata::makePropertyValue(true));
    struct Case {
        const char* name;
        SharedPtr<Metadata::IMetaElement> parameters;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"tag", wrongTag,
         "PixelFormatConverter: parameters must be a pixelFormatConverterParameters element, not 'lookDescriptor'"},
        {"kind", wrongKind, "PixelFormatConverter: targetPixelFormat must be a string"},
        {"unknown property", unknown, "PixelFormatConverter: unknown parameter 'speed'"},
    };
    for (const Case& c : cases) {
        const Result r = f->setParameters(c.parameters);
        EXPECT_EQ(r.code(), ErrorCode::InvalidFormat) << c.name;
        EXPECT_STREQ(r.msg(), c.message) << c.name;
        EXPECT_EQ(f->parameters(), before) << c.name;
        // The factory was ready before and must stay so, since the earlier parameters still apply.
        EXPECT_TRUE(f->ready()) << c.name;
    }
    // An out-of-range value is accepted and judged by ready().
    ASSERT_TRUE(f->setParameters(SdkTest::makeConverterParameters(F::bayer_bggr_ushort())));
    // The Bayer text is a string under a known name, so the structure is right, yet it is not on
    // offer for an rgb float input.
    EXPECT_FALSE(f->ready());
    // An empty pointer clears the parameters instead of being refused.
    ASSERT_TRUE(f->setParameters({}));
    EXPECT_EQ(f->parameters(), nullptr);
}

// One factory serves all inputs in turn, so the descriptor must change with every setInput(), not
// just with the first.
TEST_F(ConverterTest, ReflectionFollowsTheInput)
{
    // Collects the allowed values from enum constraints and ignores the other kinds, which still
    // need overrides because the visitor's functions are all called through the interface.
    struct EnumReader final : Metadata::Reflect::ISimpleTypeConstraintVisitor {
        std::vector<std::string> entries;
        void visit(const Metadata::Reflect::INumericRangeConstraint&) override {}
        void visit(const Metadata::Reflect::ILengthConstraint&) override {}
        void visit(const Metadata::Reflect::IEnumConstraint& c) override
        {
            for (std::uint64_t i = 0; i < c.count(); ++i) {
                // Stored as std::string at once, because the pointer from data() belongs to a
                // temporary.
                entries.push_back(to_string(*c.valueAt(i), false).data());
            }
        }
    };
    SharedPtr<ITransformFactory> f = Transform::PixelFormatConverter::makeFactory();
    for (const FormatInfo& in : formats()) {
        ASSERT_TRUE(f->setInput(SdkTest::makePictureDescriptor(in.text, 4, 4, nullptr)));
        const auto* root = f->parametersMetaDescriptor();
        ASSERT_NE(root, nullptr);
        const auto* target = root->findChild(Transform::PixelFormatConverter::Properties::targetPixelFormat());
        ASSERT_NE(target, nullptr);
        // A new reader for each input, as entries only ever grows.
        EnumReader reader;
        target->visitConstraints(reader);
        EXPECT_EQ(reader.entries, offeredFor(in)) << in.text;
        ASSERT_TRUE(target->defaultPropertyValue());
        // The default target is the input's own format, for each of the formats listed.
        EXPECT_STREQ(to_string(*target->defaultPropertyValue(), false).data(), in.text);
    }
}

TEST_F(ConverterTest, CapabilityIsTheInputWithTheTargetAndAValidModel)
{
    SharedPtr<ITransformFactory> f = factory(F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved(), 8, 4);
    ASSERT_EQ(f->outputCapabilityCount(), 1u);
    SharedPtr<const Metadata::IMetaElement> capability;
    ASSERT_TRUE(f->outputCapability(0, capability));
    EXPECT_STREQ(capability->tag(), S::Elements::uncompressedPictureTrackDescriptor());
    // Dereferences the property without a check, so use it only for names the capability is known
    // to have. The false asks for the value without its kind.
    const auto text = [&](const char* name) {
        return std::string(to_string(*capability->property(name, std::strlen(name)), false).data());
    };
    EXPECT_EQ(text(S::Properties::pixelFormat()), F::aycbcr_ushort_interleaved());
    EXPECT_EQ(text(S::Properties::imageProcessingModel()), "ImageProcessingGen1");
    // Width was not part of the parameters; finding it here shows that the input's other
    // properties are carried over.
    EXPECT_EQ(text(S::Properties::storedWidth()), "8");
    EXPECT_EQ(capability->subElementCount(S::Elements::colorSpace()), 1u);
    SharedPtr<const Metadata::IMetaElement> none;
    EXPECT_EQ(f->outputCapability(1, none).code(), ErrorCode::Index);
    // Only the factory's own capability makes an abstraction.
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    // An equal copy is refused, so the factory goes by identity and not by content.
    EXPECT_EQ(f->createAbstraction(capability->clone().get(), abstraction).code(), ErrorCode::InvalidArgument);
    SharedPtr<Transform::ITransformAbstractionSequence> sequence;
    // The sequence is the second way to an abstraction; for this transform it has exactly one
    // step, and index 1 must fail.
    ASSERT_TRUE(f->createAbstractionSequence(capability.get(), sequence));
    EXPECT_EQ(sequence->transformCount(), 1u);
    SharedPtr<const Metadata::IMetaElement> produced;
    ASSERT_TRUE(sequence->transform(0, abstraction, produced));
    // The sequence hands back the same capability element that was passed in.
    EXPECT_EQ(produced.get(), capability.get());
    EXPECT_EQ(abstraction->transformId(), Transform::PixelFormatConverter::transformId());
    EXPECT_EQ(sequence->transform(1, abstraction, produced).code(), ErrorCode::Index);
}

TEST_F(ConverterTest, AbstractionRunsOnCpuAndMetalOnly)
{
    SharedPtr<ITransformFactory> f = factory(F::rgb_float_interleaved(), F::rgba_ushort_interleaved(), 8, 4);
    SharedPtr<const Metadata::IMetaElement> capability;
    ASSERT_TRUE(f->outputCapability(0, capability));
    SharedPtr<Transform::ITransformAbstraction> abstraction;
    ASSERT_TRUE(f->createAbstraction(capability.get(), abstraction));
    ASSERT_EQ(abstraction->supportedPlatformCount(), 2u);
    EXPECT_EQ(abstraction->supportedPlatform(0), Platform::Cpu::platformId());
    EXPECT_EQ(abstraction->supportedPlatform(1), Platform::Metal::platformId());
    // supportedPlatform() returns the platform itself and has no room for an error, so a bad index
    // throws a Result instead.
    EXPECT_THROW(abstraction->supportedPlatform(2), Result);
    EXPECT_FALSE(abstraction->isPlatformSupported(Platform::Cuda::platformId()));
    SharedPtr<ITransformInstance> made;
    // Asks for processing and output on a platform the converter lacks; the refusal must leave
    // made empty.
    const Result r = abstraction->createInstance(Platform::Cpu::platformId(), Platform::Cuda::platformId(),
                                                 Platform::Cuda::platformId(), 0, made);
    EXPECT_EQ(r.code(), ErrorCode::Unsupported);
    EXPECT_FALSE(made);
    ASSERT_TRUE(abstraction->createInstance(Platform::Cpu::platformId(), Platform::Cpu::platformId(),
                                            Platform::Cpu::platformId(), 0, made));
    EXPECT_EQ(made->interfaceId(), Types::UUID("facca5d7-c495-4822-a90a-5be557b6c00d"));
    EXPECT_EQ(made->allocatorUse(), 1u);
    EXPECT_FALSE(made->hasPrechargeFutures());
    // 8 * 4 pixels of 4 ushort components at 8 bytes each, 256 bytes.
    EXPECT_EQ(made->outputBufferSize(), 8u * 4 * 8);
    SharedPtr<Transform::IReferencedSamplesIterator> iterator;
    // Each output frame depends on its own input alone, so the iterator is at its end from the
    // start.
    ASSERT_TRUE(made->referencedSamples(3, 0, iterator));
    std::uint64_t frame = 0;
    EXPECT_FALSE(iterator->next(frame));
    EXPECT_TRUE(iterator->atEnd());
    SharedPtr<Platform::ITaskFuture> futures;
    EXPECT_STREQ(made->takePrechargeFutures(futures).msg(), "intra transform doesn't hold any precharge futures");
}

// Runs the same conversion on both platforms and demands equal bytes, not just close values.
TEST_F(ConverterTest, OnMetalTheOutputIsTheCpuBytesInABuffer)
{
    constexpr std::uint32_t w = 40, h = 9;
    const std::vector<std::uint8_t> source = encode(info(F::rgb_float_interleaved()), w, h);
    // The CPU result is the reference, so a failure here can also stem from the CPU path.
    const std::vector<std::uint8_t> onCpu =
        convert(F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved(), w, h, source);

    SharedPtr<Platform::IDevice> metal;
    ASSERT_TRUE(deviceManager().createDevice(Platform::Metal::platformId(), 0, metal));
    SharedPtr<Platform::ICommandQueue> queue;
    ASSERT_TRUE(metal->createCommandQueue(queue));
    SharedPtr<IMemoryAllocator> render, host;
    ASSERT_TRUE(metal->createMemoryAllocator(Platform::kRenderMemory, render));
    ASSERT_TRUE(metal->createHostMemoryAllocator(Platform::kHostMemory, host));
    // The input in host memory of the Metal device, as the chain reads frames.
    SharedPtr<IMemoryBlock> in;
    ASSERT_TRUE(host->alloc(source.size(), in));
    // Written through data() directly, which works because the block comes from the device's host
    // allocator, not from render memory.
    std::memcpy(in->data(), source.data(), source.size());
    SharedPtr<IAsyncSample> inputSample;
    ASSERT_TRUE(Transform::makeSample(0, Types::Rational(25, 1), {}, in, inputSample));

    SharedPtr<ITransformFactory> f = factory(F::rgb_float_interleaved(), F::aycbcr_ushort_interleaved(), w, h);
    SharedPtr<ITransformInstance> inst = instance(*f, Platform::Metal::platformId(), Platform::Metal::platformId());
    EXPECT_EQ(inst->processingPlatform(), Platform::Metal::platformId());
    SharedPtr<IAsyncSample> out;
    // Success only means that the push was accepted; whether the conversion worked is known from
    // the output's future.
    ASSERT_TRUE(inst->push(inputSample, queue.get(), render.get(), render.get(), out));
    ASSERT_EQ(out->memory()->platformId(), Platform::Metal::platformId());
    // As on a GPU, the image is there once the sample's future has ended.
    ASSERT_TRUE(out->future());
    ASSERT_EQ(out->future()->wait(), 2u);
    EXPECT_TRUE(out->future()->result());
    auto* buffer = static_cast<MTL::Buffer*>(out->memory()->data());
    // No padding is expected with this allocator: 40 * 9 pixels at 8 bytes make 2880.
    ASSERT_EQ(buffer->length(), onCpu.size());
    // May be read only after the wait above, as the contents are not promised before the future
    // ends.
    EXPECT_EQ(std::memcmp(buffer->contents(), onCpu.data(), onCpu.size()), 0);

    // A failed input fails the output's future with the text a CPU push returns.
    SharedPtr<IAsyncSample> failed;
    ASSERT_TRUE(Transform::makeAsyncSample(1, Types::Rational(25, 1), {}, in, SharedPtr<Platform::ITaskFuture>(new FailedFuture),
                                           failed));
    SharedPtr<IAsyncSample> lost;
    // Unlike on the CPU, the push itself succeeds here and the failure travels on in the output's
    // future.
    ASSERT_TRUE(inst->push(failed, queue.get(), render.get(), render.get(), lost));
    ASSERT_TRUE(lost && lost->future());
    EXPECT_EQ(lost->future()->wait(), 4u);
    EXPECT_STREQ(lost->future()->result().msg(), "PixelFormatConverter: the input sample failed: decoder lost the frame");
}

TEST_F(ConverterTest, AFailedInputFutureFailsThePush)
{
    SharedPtr<ITransformFactory> f = factory(F::rgb_float_interleaved(), F::rgba_ushort_interleaved(), 2, 2);
    SharedPtr<ITransformInstance> inst = instance(*f, Platform::Cpu::platformId(), Platform::Cpu::platformId());
    SharedPtr<IAsyncSample> failed;
    // 48 bytes are exactly 2 * 2 rgb float pixels, so the block is large enough and only the
    // future can be the reason for the failure.
    ASSERT_TRUE(Transform::makeAsyncSample(0, Types::Rational(25, 1), {}, blockOf(std::vector<std::uint8_t>(48)),
                                           SharedPtr<Platform::ITaskFuture>(new FailedFuture), failed));
    SharedPtr<IAsyncSample> out;
    const Result r = inst->push(failed, cpuQueue.get(), cpuMemory.get(), cpuMemory.get(), out);
    EXPECT_STREQ(r.msg(), "PixelFormatConverter: the input sample failed: decoder lost the frame");
    // A CPU push reports the failure directly and must not leave a sample behind.
    EXPECT_FALSE(out);
}

TEST_F(ConverterTest, InputPitchComesFromTheSampleAndIsChecked)
{
    constexpr std::uint32_t w = 3, h = 2;
    // Rows of 3 mono floats (12 bytes) at pitch 20.
    std::vector<std::uint8_t> padded(20 + 12, 0xEE);
    const float rows[2][3] = {{0.0f, 0.5f, 1.0f}, {0.25f, 0.75f, 0.125f}};
    std::memcpy(padded.data(), rows[0], 12);
    std::memcpy(padded.data() + 20, rows[1], 12);
    SharedPtr<ITransformFactory> f = factory(F::monochrome_float(), F::monochrome_ushort(), w, h);
    SharedPtr<ITransformInstance> inst = instance(*f, Platform::Cpu::platformId(), Platform::Cpu::platformId());
    // Wraps a pitch in a capture set, the per-frame metadata from which the converter takes it.
    const auto withPitch = [](std::uint32_t pitch) {
        SharedPtr<Metadata::IMetaElement> m = Metadata::makeMetaElement(S::Elements::uncompressedFrameCaptureSet());
        m->setProperty(S::Properties::pitch(), std::strlen(S::Properties::pitch()), Metadata::makePropertyValue(pitch));
        return SharedPtr<const Metadata::IMetaElement>(m);
    };
    SharedPtr<IAsyncSample> out;
    // The last allocator is null: this push is expected to work without it.
    ASSERT_TRUE(inst->push(sample(padded, withPitch(20)), cpuQueue.get(), cpuMemory.get(), nullptr, out));
    const auto* codes = static_cast<const std::uint16_t*>(out->memory()->data());
    // Scaled by 65535 and rounded: 0.25 gives 16383.75, so 16384; 0.75 gives 49151.25, so 49151;
    // 0.125 gives 8191.875, so 8192.
    const std::uint16_t want[] = {0, 32768, 65535, 16384, 49151, 8192};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(codes[i], want[i]) << i;
    }
    struct Case {
        std::uint32_t pitch;
        std::size_t size;
        const char* message;
    };
    // Two rows need pitch + 12 bytes. Pitch 24 needs 36 of the 32 given; pitch 0 stands for tight
    // rows of 12 and needs 24 of 20. Pitch 22 needs 34 and fits into 40, so what remains wrong is
    // the alignment of the second row's floats.
    const std::vector<Case> cases = {
        {8, 32, "PixelFormatConverter: input pitch 8.000000 is below the row size 12"},
        {24, 32, "PixelFormatConverter: the input block of 32 bytes does not hold 2 rows of 12 bytes at pitch 24"},
        {0, 20, "PixelFormatConverter: the input block of 20 bytes does not hold 2 rows of 12 bytes at pitch 12"},
        {22, 40, "PixelFormatConverter: input rows are not aligned to 4 bytes"},
    };
    for (const Case& c : cases) {
        // Emptied before each push, or the sample from the successful push would make the check
        // for an empty output fail.
        out.reset();
        const Result r = inst->push(sample(std::vector<std::uint8_t>(c.size), withPitch(c.pitch)), cpuQueue.get(),
                                    cpuMemory.get(), nullptr, out);
        EXPECT_STREQ(r.msg(), c.message) << c.pitch;
        EXPECT_FALSE(out);
    }
}

// Walks two factories, builds an instance from each and pushes one frame through both, with the
// padded allocator serving the last step only.
TEST_F(ConverterTest, AChainOfTwoConvertersWritesIntoTheFinalAllocatorAndACaptureSet)
{
    constexpr std::uint32_t w = 33, h = 7;
    // The walk: each factory's capability is the next one's input.
    SharedPtr<ITransformFactory> first = Transform::PixelFormatConverter::makeFactory();
    SharedPtr<ITransformFactory> second = Transform::PixelFormatConverter::makeFactory();
    ASSERT_TRUE(first->setInput(SdkTest::makePictureDescriptor(F::rgb_float_interleaved(), w, h, S::ColorPrimaries::rec709())));
    ASSERT_TRUE(first->setParameters(SdkTest::makeConverterParameters(F::rgb_ushort_interleaved())));
    ASSERT_TRUE(first->ready());
    SharedPtr<const Metadata::IMetaElement> between, last;
    ASSERT_TRUE(first->outputCapability(0, between));
    // The second factory can be set up only after the first is ready, since its input is the first
    // one's capability.
    ASSERT_TRUE(second->setInput(between));
    ASSERT_TRUE(second->setParameters(SdkTest::makeConverterParameters(F::rgba_ushort_interleaved())));
    ASSERT_TRUE(second->ready());
    ASSERT_TRUE(second->outputCapability(0, last));
    std::vector<SharedPtr<ITransformInstance>> instances = {
        instance(*first, Platform::Cpu::platformId(), Platform::Cpu::platformId()),
        instance(*second, Platform::Cpu::platformId(), Platform::Cpu::platformId())};
    ASSERT_EQ(instances.back()->allocatorUse(), 1u);

    SharedPtr<IMemoryAllocator> cpuBase;
    ASSERT_TRUE(cpu->createMemoryAllocator(0, cpuBase));
    // The raw pointer is kept only to read calls later; boxed owns the object and must outlive
    // that use.
    auto* finalAllocator = new FinalAllocator(cpuBase, 24, 136);
    SharedPtr<IMemoryAllocator> boxed(finalAllocator);
    SharedPtr<IMemoryBlock> plain;
    // Confirms that plain alloc is refused here, so a passing chain must have used
    // allocPitchedWithOffset.
    EXPECT_EQ(boxed->alloc(64, plain).code(), ErrorCode::NotImplemented);

    const std::vector<std::uint8_t> source = encode(info(F::rgb_float_interleaved()), w, h);
    SharedPtr<Metadata::IMetaElement> frameValues = Metadata::makeMetaElement(S::Elements::ulvoRawFrameCaptureSet());
    // An ASSERT inside the lambda leaves only the lambda, not the test.
    const auto setValue = [&](const char* name, SharedPtr<Metadata::IPropertyValue> v) {
        ASSERT_TRUE(frameValues->setProperty(name, std::strlen(name), std::move(v)));
    };
    // The exposure index goes in as uint16 and the filter index below as uint8; both are expected
    // to come out in wider kinds.
    setValue(S::Properties::exposureIndex(), Metadata::makePropertyValue(std::uint16_t(1600)));
    setValue(S::Properties::colorTemperature(), Metadata::makePropertyValue(std::uint32_t(3200)));
    setValue(S::Properties::tint(), Metadata::makePropertyValue(-2.5f));
    setValue(S::Properties::ndFilterIndex(), Metadata::makePropertyValue(std::uint8_t(3)));
    SharedPtr<IAsyncSample> current = sample(source, frameValues);
    for (std::size_t i = 0; i < instances.size() && current; ++i) {
        // Only the last instance writes to the final allocator; the earlier one takes its output
        // from ordinary CPU memory.
        IMemoryAllocator* allocator = i + 1 == instances.size() ? boxed.get() : cpuMemory.get();
        SharedPtr<IAsyncSample> next;
        const Result r = instances[i]->push(current, cpuQueue.get(), allocator, cpuMemory.get(), next);
        ASSERT_TRUE(r) << r.msg();
        // The output, with its metadata, is the next instance's input; the previous sample is let
        // go here.
        current = next;
    }
    ASSERT_TRUE(current);
    // One output buffer for one frame, so the first converter did not touch the final allocator.
    EXPECT_EQ(finalAllocator->calls, 1);
    EXPECT_EQ(current->frameNumber(), 7u);
    EXPECT_EQ(current->rate(), Types::Rational(24, 1));
    // No future, as CPU work is finished when push() returns, so the memory can be read straight
    // away.
    EXPECT_FALSE(current->future());

    // Row y at offset + y * pitch, the same values as one direct conversion.
    const std::vector<std::uint8_t> direct =
        convert(F::rgb_float_interleaved(), F::rgba_ushort_interleaved(), w, h, source);
    const auto* bytes = static_cast<const std::uint8_t*>(current->memory()->data());
    // 33 * 8 + 24 = 288, matching what the final allocator reported to the converter.
    const std::uint64_t pitch = w * 8 + 24;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Compares only the 264 pixel bytes of each row, because the 24 padding bytes after them
        // have no defined content.
        ASSERT_EQ(std::memcmp(bytes + 136 + y * pitch, direct.data() + y * w * 8, w * 8), 0) << "row " << y;
    }

    // The capture set: u32 exposure index and pitch, the optional values in their kinds.
    SharedPtr<const Metadata::IMetaElement> capture = current->metadata();
    ASSERT_TRUE(capture);
    EXPECT_STREQ(capture->tag(), S::Elements::uncompressedFrameCaptureSet());
    // Passes true to to_string() to get the kind in front of the value, and allows for a property
    // that is absent.
    const auto kindAndValue = [&](const char* name) {
        SharedPtr<Metadata::IPropertyValue> v = capture->property(name, std::strlen(name));
        return v ? std::string(to_string(*v, true).data()) : std::string("(none)");
    };
    EXPECT_EQ(kindAndValue(S::Properties::exposureIndex()), "uint32 1600");
    // The pitch must describe the final buffer, 288, and not the tight rows between the two
    // converters.
    EXPECT_EQ(kindAndValue(S::Properties::pitch()), "uint32 " + std::to_string(pitch));
    EXPECT_EQ(kindAndValue(S::Properties::colorTemperature()), "uint32 3200");
    EXPECT_EQ(kindAndValue(S::Properties::tint()), "float -2.5");
    // Went in as uint8 and must come out as uint16, while the colour temperature and tint keep
    // their kinds.
    EXPECT_EQ(kindAndValue(S::Properties::ndFilterIndex()), "uint16 3");
}

} // namespace

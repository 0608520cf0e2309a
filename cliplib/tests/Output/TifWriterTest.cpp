/*
 * Pushes known bytes from memory through TifWriter and reads the resulting files back with
 * libtiff, comparing tags and pixels. The same kind of metadata, a pixel format and a stored size,
 * goes to open and again to each push, and the writer compares the two. A push needs an open
 * writer, and its buffer size and pitch must fit that metadata. Refusals are matched on both the
 * result code and the exact message, so rewording a message in the writer breaks these tests.
 * Tests that write files keep them in a scratch folder of their own.
 */
#include "DalvLib/Output/TifWriter.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "Input/InputTestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using DalvLib::DynamicMetadata;
using DalvLib::ErrorValue;
using DalvLib::HostMemBlock;
using DalvLib::PixelFormat;
using DalvLib::ResultCode;
using DalvLib::StaticMetadata;
using DalvLib::Output::TifWriter;
using DalvLib::Testing::ScratchDir;

// Sets only the format and the stored size and checks neither, so the refusal tests can pass a
// width of 0 or 1 << 32 through it.
StaticMetadata metadataFor(PixelFormat format, std::int64_t width, std::int64_t height)
{
    StaticMetadata sm;
    sm.application.pixelFormat = format;
    sm.imageSize.storedSize.width = width;
    sm.imageSize.storedSize.height = height;
    return sm;
}

// Pushes the bytes as frame 0 with the given pitch.
void pushBytes(TifWriter& writer, std::vector<std::uint8_t>& bytes, std::uint64_t pitch, const StaticMetadata& sm,
    std::uint64_t frame = 0)
{
    // The block is built on the vector's own pointer and size, so the vector must stay alive and
    // unresized during the push. The tests pass pitch 0 for rows packed without padding.
    DynamicMetadata dm;
    dm.pitch = pitch;
    writer.push(frame, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), {}, dm, sm);
}

// FAIL returns from this helper only, so the calling test carries on after a mismatch. Exceptions
// of other types pass through to the test framework.
void expectError(const std::function<void()>& call, ResultCode code, const std::string& message)
{
    try {
        call();
        FAIL() << "accepted; expected: " << message;
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.message()), message);
    }
}

// unique_ptr skips its deleter for a null pointer, so a failed TIFFOpen never reaches TIFFClose.
struct TiffDeleter {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// What libtiff reads back from a written file.
struct ReadBack {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, sampleFormat = 0, photometric = 0, compression = 0, planar = 0;
    std::uint16_t subX = 0, subY = 0;
    std::vector<std::uint8_t> pixels;
};

// A file that cannot be opened is reported and gives zeros and no pixels, so callers need no check
// of their own before comparing.
ReadBack readTiff(const std::string& path)
{
    ReadBack r;
    std::unique_ptr<TIFF, TiffDeleter> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return r;
    }
    TIFF* t = tif.get();
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
    // The defaulted getters supply the TIFF standard's value when a tag is absent, while a plain
    // getter leaves the field at its initial zero.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &r.sampleFormat);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &r.planar);
    if (r.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetField(t, TIFFTAG_YCBCRSUBSAMPLING, &r.subX, &r.subY);
    // With interleaved samples a scanline holds every sample of one row, so the rows land in
    // pixels back to back with no padding.
    const tmsize_t line = TIFFScanlineSize(t);
    r.pixels.resize(static_cast<std::size_t>(line) * r.height);
    for (std::uint32_t y = 0; y < r.height; ++y)
        EXPECT_EQ(TIFFReadScanline(t, r.pixels.data() + static_cast<std::size_t>(line) * y, y, 0), 1);
    return r;
}

// The step of 7 is odd, so a byte value comes back only after 256 bytes. The sequence starts 1, 8,
// 15, 22, and a shifted or dropped sample therefore changes the comparison.
std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// channels counts what one input pixel holds and samples what the file keeps of it: 4 and 3 when
// alpha is dropped.
struct FormatCase {
    PixelFormat format;
    std::size_t bytesPerSample, channels, samples;
    std::uint16_t sampleFormat, photometric;
    std::size_t skip; // bytes of the dropped leading sample
};

class TifWriterFormat : public ::testing::TestWithParam<FormatCase> { };

TEST_P(TifWriterFormat, WritesTheSamplesWithoutAlphaAndTheFormatsTags)
{
    const FormatCase c = GetParam();
    ScratchDir dir("tifwriter");
    const std::string path = dir / "frame.tif";
    constexpr std::int64_t w = 5, h = 3;
    const StaticMetadata sm = metadataFor(c.format, w, h);
    // The size must match exactly: 16-bit RGBA at 5 x 3 takes 5 * 3 * 4 * 2 = 120 bytes.
    std::vector<std::uint8_t> bytes = pattern(w * h * c.channels * c.bytesPerSample);
    TifWriter writer(path);
    writer.open(sm);
    pushBytes(writer, bytes, 0, sm);
    writer.close();

    const ReadBack r = readTiff(path);
    EXPECT_EQ(r.width, 5u);
    EXPECT_EQ(r.height, 3u);
    EXPECT_EQ(r.bits, c.bytesPerSample * 8);
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_EQ(r.sampleFormat, c.sampleFormat);
    EXPECT_EQ(r.photometric, c.photometric);
    EXPECT_EQ(r.compression, COMPRESSION_NONE);
    EXPECT_EQ(r.planar, PLANARCONFIG_CONTIG);
    // TIFF assumes 2 x 2 chroma subsampling when the tag is missing, so full resolution chroma has
    // to be stated as 1 x 1.
    if (c.photometric == PHOTOMETRIC_YCBCR) {
        EXPECT_EQ(r.subX, 1);
        EXPECT_EQ(r.subY, 1);
    }
    std::vector<std::uint8_t> expected;
    const std::size_t pixelIn = c.channels * c.bytesPerSample;
    // Rebuilds the expected pixels from the input. For 16-bit RGBA each 8-byte pixel gives bytes 0
    // to 5, and for AYCbCr, where alpha leads, bytes 2 to 7.
    for (std::size_t p = 0; p < static_cast<std::size_t>(w * h); ++p)
        expected.insert(expected.end(), bytes.begin() + p * pixelIn + c.skip,
            bytes.begin() + p * pixelIn + c.skip + c.samples * c.bytesPerSample);
    EXPECT_EQ(r.pixels, expected);
}

// The RGBA rows lose their alpha through samples being 3 of 4 channels, and only the AYCbCr row
// needs a skip. Test names use the enum's number because they must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(AllFormats, TifWriterFormat,
    ::testing::Values(FormatCase{PixelFormat::MonochromeUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 0},
        FormatCase{PixelFormat::MonochromeFloat, 4, 1, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, 0},
        FormatCase{PixelFormat::BayerRggbUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 0},
        FormatCase{PixelFormat::BayerGrbgUShort, 2, 1, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 0},
        FormatCase{PixelFormat::RgbaUShortInterleaved, 2, 4, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 0},
        FormatCase{PixelFormat::RgbaFloatInterleaved, 4, 4, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 0},
        FormatCase{PixelFormat::RgbUShortInterleaved, 2, 3, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 0},
        FormatCase{PixelFormat::RgbFloatInterleaved, 4, 3, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 0},
        FormatCase{PixelFormat::AYCbCrUShortInterleaved, 2, 4, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR, 2}),
    [](const auto& info) { return "Format" + std::to_string(static_cast<int>(info.param.format)); });

TEST(TifWriter, TwoRgbaPixelsNeedExactlySixteenBytesAndLeaveTwelve)
{
    ScratchDir dir("tifwriter");
    const std::string path = dir / "two.tif";
    const StaticMetadata sm = metadataFor(PixelFormat::RgbaUShortInterleaved, 2, 1);
    TifWriter writer(path);
    writer.open(sm);
    // Two pixels of 4 channels at 2 bytes need 16, so one byte too few and one too many are both
    // tried.
    for (std::size_t size : {15u, 17u}) {
        std::vector<std::uint8_t> bytes(size, 1);
        expectError([&] { pushBytes(writer, bytes, 0, sm); }, ResultCode::INVALID_VALUE,
            "TifWriter push: imageData size invalid: " + std::to_string(size) + ", expected 16");
    }
    // A refused push creates no file and leaves the writer open, so the correct push below can use
    // the same object.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(writer.isOpen());
    std::vector<std::uint8_t> bytes = pattern(16);
    pushBytes(writer, bytes, 0, sm);
    // The file is read while the writer is still open, so a push has to leave a complete file
    // behind without waiting for close.
    const ReadBack r = readTiff(path);
    // Bytes 6, 7, 14 and 15 are the two alpha samples, which leaves 12 of the 16.
    const std::vector<std::uint8_t> rgb{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[8], bytes[9],
        bytes[10], bytes[11], bytes[12], bytes[13]};
    EXPECT_EQ(r.pixels, rgb);
}

TEST(TifWriter, RowPaddingIsNotWritten)
{
    ScratchDir dir("tifwriter");
    const std::string path = dir / "padded.tif";
    const StaticMetadata sm = metadataFor(PixelFormat::RgbUShortInterleaved, 3, 2);
    // A row holds 18 bytes and the pitch is 28, so the buffer is 56 bytes with the last row's
    // padding included.
    constexpr std::size_t row = 3 * 3 * 2, pitch = row + 10;
    std::vector<std::uint8_t> bytes = pattern(pitch * 2);
    TifWriter writer(path);
    writer.open(sm);
    pushBytes(writer, bytes, pitch, sm);
    std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + row);
    // The second row starts at byte 28, after the 10 padding bytes that must not reach the file.
    expected.insert(expected.end(), bytes.begin() + pitch, bytes.begin() + pitch + row);
    EXPECT_EQ(readTiff(path).pixels, expected);
}

TEST(TifWriter, APitchBelowTheRowIsRefusedBeforeReading)
{
    ScratchDir dir("tifwriter");
    const StaticMetadata sm = metadataFor(PixelFormat::RgbUShortInterleaved, 4, 2);
    // 2 rows of pitch 20 match the size check, but a row holds 24 bytes.
    std::vector<std::uint8_t> bytes(40, 3);
    TifWriter writer(dir / "short.tif");
    writer.open(sm);
    expectError([&] { pushBytes(writer, bytes, 20, sm); }, ResultCode::INVALID_VALUE,
        "TifWriter push: pitch 20 is below the row size 24");
    EXPECT_FALSE(std::filesystem::exists(dir / "short.tif"));
}

TEST(TifWriter, OpenRefusals)
{
    TifWriter writer("unused.tif");
    expectError([&] { writer.open(StaticMetadata{}); }, ResultCode::INVALID_VALUE, "TifWriter: missing pixel format");
    expectError([&] { writer.open(metadataFor(PixelFormat::None, 2, 2)); }, ResultCode::INVALID_VALUE,
        "TifWriter: Invalid pixel format: None");
    // A failed open leaves the writer closed, so the same object can try again.
    EXPECT_FALSE(writer.isOpen());
    expectError([&] { writer.open(metadataFor(PixelFormat::MonochromeUShort, 0, 2)); }, ResultCode::INVALID_VALUE,
        "TifWriter: invalid image size: 0 x 2");
    // 1 << 32 is one more than a 32-bit width can hold, and narrowing it would give 0. The message
    // has to show the full value.
    expectError([&] { writer.open(metadataFor(PixelFormat::MonochromeUShort, 1LL << 32, 2)); },
        ResultCode::INVALID_VALUE, "TifWriter: invalid image size: 4294967296 x 2");
    // This open has to succeed after four refusals, which shows that they left nothing behind.
    writer.open(metadataFor(PixelFormat::MonochromeUShort, 2, 2));
    expectError([&] { writer.open(metadataFor(PixelFormat::MonochromeUShort, 2, 2)); }, ResultCode::INVALID_STATE,
        "TifWriter: already open");
}

TEST(TifWriter, MetadataChecksComeBeforeTheClosedCheck)
{
    ScratchDir dir("tifwriter");
    const StaticMetadata sm = metadataFor(PixelFormat::MonochromeUShort, 2, 2);
    std::vector<std::uint8_t> bytes(8, 0);
    TifWriter writer(dir / "a.tif");
    writer.open(sm);
    writer.close();
    // The writer is closed and 8 bytes are too few for 2 x 3, yet the changed dimensions are what
    // must be reported. All three refusals share one code, so only the message tells which check
    // came first.
    expectError([&] { pushBytes(writer, bytes, 0, metadataFor(PixelFormat::MonochromeUShort, 2, 3)); },
        ResultCode::INVALID_STATE, "Metadata (image dimensions) changed during clip!");
    expectError([&] { pushBytes(writer, bytes, 0, metadataFor(PixelFormat::MonochromeFloat, 2, 2)); },
        ResultCode::INVALID_STATE, "Metadata (image pixel format) changed during clip!");
    expectError([&] { pushBytes(writer, bytes, 0, sm); }, ResultCode::INVALID_STATE, "TifWriter push: file is closed");
}

TEST(TifWriter, APathWithoutPatternIsReplacedAndAPatternNamesEachFrame)
{
    ScratchDir dir("tifwriter");
    const StaticMetadata sm = metadataFor(PixelFormat::MonochromeUShort, 1, 1);
    std::vector<std::uint8_t> first{1, 0}, second{2, 0};
    TifWriter writer(dir / "same.tif");
    writer.open(sm);
    pushBytes(writer, first, 0, sm, 0);
    // Without a pattern both frames go to one name, so only the later frame's bytes remain.
    pushBytes(writer, second, 0, sm, 1);
    EXPECT_EQ(readTiff(dir / "same.tif").pixels, second);

    // The path may change while the writer is open, and the next push uses it without another
    // open.
    writer.setPath(dir / "seq_%03d.tif");
    EXPECT_EQ(writer.path(), dir / "seq_%03d.tif");
    // The number in the name comes from the frame index given to push: 7 becomes 007, although
    // this is the third push.
    pushBytes(writer, first, 0, sm, 7);
    pushBytes(writer, second, 0, sm, 8);
    EXPECT_EQ(readTiff(dir / "seq_007.tif").pixels, first);
    EXPECT_EQ(readTiff(dir / "seq_008.tif").pixels, second);
}

TEST(TifWriter, AnUnwritableFileNamesItself)
{
    ScratchDir dir("tifwriter");
    const std::string path = dir / "missing/frame.tif";
    const StaticMetadata sm = metadataFor(PixelFormat::MonochromeUShort, 1, 1);
    std::vector<std::uint8_t> bytes{1, 0};
    TifWriter writer(path);
    // Opening succeeds although the folder does not exist, because the failure belongs to the push
    // that creates the file.
    writer.open(sm);
    // The libtiff error handler is shared by the whole process. It is silenced for the expected
    // failure and then put back, so later tests still print their errors.
    TIFFErrorHandler quiet = TIFFSetErrorHandler(nullptr);
    expectError([&] { pushBytes(writer, bytes, 0, sm); }, ResultCode::FILE_IO_ERROR,
        "Failed to open output TIFF file: " + path + ".");
    TIFFSetErrorHandler(quiet);
}

TEST(TifWriter, ConstantFaces)
{
    TifWriter writer("x.tif");
    using F = PixelFormat;
    // Comparing vectors checks the order of the formats as well as their presence.
    const std::vector<F> expected{F::RgbUShortInterleaved, F::RgbaUShortInterleaved, F::RgbFloatInterleaved,
        F::RgbaFloatInterleaved, F::MonochromeFloat, F::BayerRggbUShort, F::BayerBggrUShort, F::BayerGbrgUShort,
        F::BayerGrbgUShort, F::MonochromeUShort, F::AYCbCrUShortInterleaved};
    EXPECT_EQ(writer.supportedPixelFormats(), expected);
    EXPECT_EQ(writer.platform(), DalvLib::Platform::CPU);
    EXPECT_FALSE(writer.isUnboxedOutput());
    EXPECT_FALSE(writer.isOpen());
}

// tiffinfo, an outside reader, sees a plain baseline RGB image.
TEST(TifWriter, TiffinfoReadsTheFile)
{
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo not installed (libtiff-tools)";
    ScratchDir dir("tifwriter");
    const std::string path = dir / "info.tif";
    const StaticMetadata sm = metadataFor(PixelFormat::RgbaUShortInterleaved, 64, 32);
    std::vector<std::uint8_t> bytes = pattern(64 * 32 * 8);
    TifWriter writer(path);
    writer.open(sm);
    pushBytes(writer, bytes, 0, sm);
    // The quotes keep the shell from splitting the path, and joining standard error to the output
    // lets the last check see warnings.
    const std::string command = "tiffinfo '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        text += chunk.data();
    // The output is read to its end before pclose, which waits for the program and returns its
    // exit status.
    EXPECT_EQ(pclose(pipe), 0) << text;
    EXPECT_NE(text.find("Image Width: 64 Image Length: 32"), std::string::npos) << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
    // The input had 4 channels, so 3 samples confirm that alpha was dropped.
    EXPECT_NE(text.find("Samples/Pixel: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Compression Scheme: None"), std::string::npos) << text;
    EXPECT_NE(text.find("Photometric Interpretation: RGB color"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
}

} // namespace

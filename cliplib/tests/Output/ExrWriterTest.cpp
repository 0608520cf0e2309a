// The OpenEXR writer, read back with OpenEXR, exrheader and ffmpeg.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/ExrWriter.h"
#include "Input/InputTestSupport.h"
#include "Output/ExrTestSupport.h"
#include "Output/OutputTestSupport.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DalvLib;
using namespace DalvLib::Output;
using DalvLib::Testing::exrClipMetadata;
using DalvLib::Testing::exrFrameMetadata;
using DalvLib::Testing::expectError;
using DalvLib::Testing::filesIn;
using DalvLib::Testing::ScratchDir;

// Distinct, non-trivial floats: negative, fractional, beyond the half range at a few places.
std::vector<float> samples(std::size_t count, float seed = 0.0f)
{
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = std::sin(static_cast<float>(i) * 0.37f + seed) * (i % 97 == 5 ? 90000.0f : 3.0f);
    return v;
}

// Rows of width x channels floats with pitch bytes between row starts (padding filled with garbage).
std::vector<std::uint8_t> rows(const std::vector<float>& pixels, std::size_t rowFloats, std::size_t pitch)
{
    const std::size_t height = pixels.size() / rowFloats;
    std::vector<std::uint8_t> bytes(pitch * height, 0xEE);
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(bytes.data() + y * pitch, pixels.data() + y * rowFloats, rowFloats * 4);
    return bytes;
}

void push(IClipSink& sink, std::vector<std::uint8_t>& bytes, const StaticMetadata& sm, std::uint64_t frame = 0,
          std::uint64_t pitch = 0)
{
    DynamicMetadata dm = exrFrameMetadata(frame);
    dm.pitch = pitch;
    sink.push(frame, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), {}, dm, sm);
}

struct ReadBack {
    std::vector<std::string> channels;
    Imf::PixelType type = Imf::NUM_PIXELTYPES;
    Imf::Compression compression = Imf::NUM_COMPRESSION_METHODS;
    std::vector<float> pixels; // interleaved, in channel order
};

// OpenEXR's reading of the file, every channel as float.
ReadBack readExr(const std::string& path)
{
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int width = dw.max.x - dw.min.x + 1;
    const int height = dw.max.y - dw.min.y + 1;
    ReadBack out;
    out.compression = file.header().compression();
    // OpenEXR lists channels by name; the writer's order is R, G, B, A or Y.
    for (const char* name : {"R", "G", "B", "A", "Y"})
        if (const Imf::Channel* c = file.header().channels().findChannel(name)) {
            out.channels.emplace_back(name);
            out.type = c->type;
        }
    const std::size_t n = out.channels.size();
    out.pixels.assign(static_cast<std::size_t>(width) * height * n, 0.0f);
    Imf::FrameBuffer fb;
    for (std::size_t c = 0; c < n; ++c)
        fb.insert(out.channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(out.pixels.data() + c), n * 4,
                                               static_cast<std::size_t>(width) * n * 4));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return out;
}

std::vector<float> asHalves(const std::vector<float>& v)
{
    std::vector<float> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<float>(Imath::half(v[i]));
    return out;
}

TEST(ExrWriter, HalfAndFloatFramesReadBackWithOrWithoutPadding)
{
    struct Case {
        PixelFormat format;
        std::vector<std::string> channels;
        const char* codec;
        Imf::PixelType type;
        Imf::Compression compression;
        std::size_t padding;
    };
    const std::vector<Case> cases{
        {PixelFormat::RgbFloatInterleaved, {"R", "G", "B"}, "", Imf::HALF, Imf::NO_COMPRESSION, 0},
        {PixelFormat::RgbaFloatInterleaved, {"R", "G", "B", "A"}, "exr_zip/f16", Imf::HALF, Imf::ZIP_COMPRESSION, 12},
        {PixelFormat::MonochromeFloat, {"Y"}, "exr_piz/f32", Imf::FLOAT, Imf::PIZ_COMPRESSION, 0},
        {PixelFormat::RgbFloatInterleaved, {"R", "G", "B"}, "exr_zips/f32", Imf::FLOAT, Imf::ZIPS_COMPRESSION, 8},
        // A pitch that is no multiple of 4 puts the floats out of alignment.
        {PixelFormat::RgbFloatInterleaved, {"R", "G", "B"}, "exr_rle/f32", Imf::FLOAT, Imf::RLE_COMPRESSION, 3},
    };
    ScratchDir dir("exrwriter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        constexpr std::size_t kWidth = 7;
        constexpr std::size_t kHeight = 5;
        const std::size_t rowFloats = kWidth * c.channels.size();
        const std::vector<float> pixels = samples(rowFloats * kHeight, static_cast<float>(c.padding));
        const std::size_t pitch = rowFloats * 4 + c.padding;
        std::vector<std::uint8_t> bytes = rows(pixels, rowFloats, pitch);
        const std::string path = dir / "frame.exr";
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(path, c.codec);
        ASSERT_NE(dynamic_cast<ExrWriter*>(sink.get()), nullptr);
        const StaticMetadata sm = exrClipMetadata(c.format, kWidth, kHeight);
        sink->open(sm);
        push(*sink, bytes, sm, 0, c.padding == 0 ? 0 : pitch);
        const ReadBack back = readExr(path);
        EXPECT_EQ(back.channels, c.channels);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.compression, c.compression);
        EXPECT_EQ(back.pixels, c.type == Imf::HALF ? asHalves(pixels) : pixels);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"frame.exr"});
    }
}

TEST(ExrWriter, PatternPathsNameOneFilePerFrameAndPlainPathsAreReplaced)
{
    ScratchDir dir("exrwriter");
    const StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 2, 2);
    ExrWriter writer(dir / "frame_%07d.exr");
    writer.open(sm);
    std::vector<float> first = samples(12, 1.0f);
    std::vector<float> second = samples(12, 2.0f);
    std::vector<std::uint8_t> a = rows(first, 6, 24);
    std::vector<std::uint8_t> b = rows(second, 6, 24);
    push(writer, a, sm, 42);
    push(writer, b, sm, 43);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"frame_0000042.exr", "frame_0000043.exr"}));
    EXPECT_EQ(readExr(dir / "frame_0000043.exr").pixels, asHalves(second));

    writer.setPath(dir / "snapshot.exr");
    push(writer, a, sm, 44);
    push(writer, b, sm, 45);
    EXPECT_EQ(readExr(dir / "snapshot.exr").pixels, asHalves(second));
    EXPECT_EQ(filesIn(dir.path()).size(), 3u);
}

TEST(ExrWriter, RefusalsNameTheirCause)
{
    ScratchDir dir("exrwriter");
    ExrWriter writer(dir / "x.exr");
    expectError([&] { writer.open(StaticMetadata{}); }, ResultCode::INVALID_VALUE, "ExrWriter: missing pixel format");
    expectError([&] { writer.open(exrClipMetadata(PixelFormat::RgbUShortInterleaved, 4, 2)); }, ResultCode::INVALID_VALUE,
                "ExrWriter: Unsupported pixel format: rgb/ushort/interleaved");
    expectError([&] { writer.open(exrClipMetadata(PixelFormat::RgbFloatInterleaved, 0, 2)); }, ResultCode::INVALID_VALUE,
                "ExrWriter: invalid image size: 0 x 2");
    EXPECT_FALSE(writer.isOpen());
    expectError([&] { writer.setOutputFormat(ExrCompression::Piz, DataType::U16); }, ResultCode::INVALID_FORMAT,
                "Unsupported data type u16 for writing exr.");
    EXPECT_EQ(writer.compression(), ExrCompression::Piz);
    writer.setOutputFormat(ExrCompression::Uncompressed, DataType::F16);

    const StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 4, 2);
    std::vector<std::uint8_t> bytes(95);
    expectError([&] { push(writer, bytes, sm); }, ResultCode::INVALID_STATE, "ExrWriter push: file is closed");
    writer.open(sm);
    expectError([&] { writer.open(sm); }, ResultCode::INVALID_STATE, "ExrWriter: already open");
    expectError([&] { push(writer, bytes, sm); }, ResultCode::INVALID_VALUE,
                "ExrWriter push: imageData size too small: 95, expected 96");
    expectError([&] { push(writer, bytes, sm, 0, 20); }, ResultCode::INVALID_VALUE,
                "ExrWriter push: pitch 20 is below the row size 48");
    expectError([&] { push(writer, bytes, exrClipMetadata(PixelFormat::RgbFloatInterleaved, 4, 3)); },
                ResultCode::INVALID_STATE, "Metadata (image dimensions) changed during clip!");
    writer.close();
    StaticMetadata tonemapped = sm;
    tonemapped.color.sceneColorEncoding.sceneColorEncodingTransferCurve = Sdk::TransferCurve::Tonra4;
    writer.open(tonemapped);
    bytes.resize(96);
    expectError([&] { push(writer, bytes, sm); }, ResultCode::INVALID_VALUE, "Only scene-linear data supported for EXR.");
    writer.setPath("");
    expectError([&] { push(writer, bytes, sm); }, ResultCode::INVALID_STATE, "ExrWriter push: no file path defined");
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(ExrSinkFactory, CodecTextsNameCompressionAndDataType)
{
    auto& registry = ClipSinkFactory::instance();
    const auto writer = [&](const char* path, const char* codec) {
        std::unique_ptr<IClipSink> sink = registry.create(path, codec);
        return std::unique_ptr<ExrWriter>(dynamic_cast<ExrWriter*>(sink.release()));
    };
    ASSERT_NE(writer("/tmp/a.EXR", ""), nullptr);
    EXPECT_EQ(writer("/tmp/a.exr", "")->compression(), ExrCompression::Uncompressed);
    EXPECT_EQ(writer("/tmp/f_%07d.exr", "exr_piz/f32")->compression(), ExrCompression::Piz);
    expectError([&] { registry.create("/tmp/a.exr", "exr_zip"); }, ResultCode::INVALID_VALUE,
                "Invalid enum value string exr_zip for DataType");
    expectError([&] { registry.create("/tmp/a.exr", "f16"); }, ResultCode::INVALID_VALUE,
                "Invalid enum value string f16 for ExrCompression");
    expectError([&] { registry.create("/tmp/a.exr", "exr_zip/u16"); }, ResultCode::INVALID_FORMAT,
                "Unsupported data type u16 for writing exr.");
}

// A folder the writer cannot create files in: read-only, or (for a user who may write anywhere) a file.
std::string unwritableFolder(const ScratchDir& dir)
{
    const std::string folder = dir / "locked";
    if (geteuid() == 0) {
        std::ofstream(folder) << "not a folder";
    } else {
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), 0555);
    }
    return folder;
}

TEST(ExrWriter, AFailedFileLeavesNothingAndTheNextPushWorks)
{
    ScratchDir dir("exrwriter");
    const std::string locked = unwritableFolder(dir);
    const StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 4, 2);
    std::vector<std::uint8_t> bytes = rows(samples(24), 12, 48);
    ExrWriter writer(locked + "/f_%03d.exr");
    writer.open(sm);
    try {
        push(writer, bytes, sm, 1);
        ADD_FAILURE() << "written into an unwritable folder";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
    }
    // A write cut short by the file size limit removes the partial file.
    writer.setPath(dir / "f_%03d.exr");
    {
        const DalvLib::Testing::FileSizeLimit limit(100);
        try {
            push(writer, bytes, sm, 2);
            ADD_FAILURE() << "a file past the size limit was written";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
        }
    }
    std::vector<std::string> expected{"locked"};
    EXPECT_EQ(filesIn(dir.path()), expected);
    push(writer, bytes, sm, 3);
    expected.insert(expected.begin(), "f_003.exr");
    EXPECT_EQ(filesIn(dir.path()), expected);
    EXPECT_EQ(readExr(dir / "f_003.exr").pixels, asHalves(samples(24)));
    chmod(locked.c_str(), 0755);
}

TEST(ExrWriter, AFrameBeyondTheFirstBufferIsWrittenWhole)
{
    ScratchDir dir("exrwriter");
    // 2048 x 1600 RGBA floats: 52 MB of samples, above the 48 MiB the writer starts with.
    constexpr std::size_t kWidth = 2048;
    constexpr std::size_t kHeight = 1600;
    std::vector<float> pixels(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>(i % 65521) * 0.25f;
    const StaticMetadata sm = exrClipMetadata(PixelFormat::RgbaFloatInterleaved, kWidth, kHeight);
    ExrWriter writer(dir / "big.exr");
    writer.setOutputFormat(ExrCompression::Uncompressed, DataType::F32);
    writer.open(sm);
    DynamicMetadata dm = exrFrameMetadata();
    writer.push(0, std::make_shared<HostMemBlock>(reinterpret_cast<std::uint8_t*>(pixels.data()), pixels.size() * 4), {},
                dm, sm);
    EXPECT_GT(std::filesystem::file_size(dir / "big.exr"), std::uintmax_t{48} << 20);
    EXPECT_TRUE(readExr(dir / "big.exr").pixels == pixels);
}

// exrheader, an outside reader, sees every attribute with its type.
TEST(ExrWriter, ExrheaderListsTheAttributes)
{
    if (std::system("command -v exrheader >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exrheader not installed (openexr)";
    ScratchDir dir("exrwriter");
    StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 6, 4);
    sm.imageSize.displayRect.width = 10;
    sm.imageSize.displayRect.aspectRatio = "10/4";
    sm.projectRate.timebase = "24000/1001";
    sm.sensorDevice.sensorName = "S35";
    sm.descriptiveMetadataSets.cameraDevice.emplace() = {"Cam One", "123", std::nullopt, std::nullopt, std::nullopt};
    ExrWriter writer(dir / "f.exr");
    writer.setOutputFormat(ExrCompression::Zip, DataType::F16);
    writer.open(sm);
    std::vector<std::uint8_t> bytes = rows(samples(72), 18, 72);
    push(writer, bytes, sm, 1439);
    const std::string text = DalvLib::Testing::commandOutput("exrheader '" + (dir / "f.exr") + "' 2>&1");
    for (const char* line : {"compression (type compression): zip, multi-scanline blocks",
                             "channels (type chlist):\n    B, 16-bit floating-point, sampling 1 1",
                             "dataWindow (type box2i): (0 0) - (5 3)",
                             "displayWindow (type box2i): (-2 0) - (7 3)",
                             "acesImageContainerFlag (type int): 0",
                             "com.ulvo.SensorName (type string): \"S35\"",
                             "cameraIdentifier (type string): \"ULVO_Cam_One-SN_123\"",
                             "com.theasc.cdl.Slope (type v3d)",
                             "framesPerSecond (type rational): 24000/1001",
                             "imageCounter (type int): 1439",
                             "time 00:00:59:23",
                             "type (type string): \"scanlineimage\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// High frame rates give time codes exrheader reads as written: the frame field stays within 0 to 29.
TEST(ExrWriter, ExrheaderReadsTimeCodesAtHighFrameRates)
{
    if (std::system("command -v exrheader >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exrheader not installed (openexr)";
    struct Case {
        const char* timebase;
        std::uint64_t frame;
        const char* time;
        const char* fieldPhase;
    };
    const std::vector<Case> cases{
        {"100/1", 99, "time 00:00:00:24", "field/phase 1"},
        {"100/1", 100 * 3661 + 60, "time 01:01:01:15", "field/phase 0"},
        {"120/1", 119, "time 00:00:00:29", "field/phase 1"},
        {"120/1", 120 * 59 + 100, "time 00:00:59:25", "field/phase 0"},
    };
    ScratchDir dir("exrwriter");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timebase) + " frame " + std::to_string(c.frame));
        StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 2, 2);
        sm.projectRate.timebase = c.timebase;
        ExrWriter writer(dir / "f.exr");
        writer.open(sm);
        std::vector<std::uint8_t> bytes = rows(samples(12), 6, 24);
        push(writer, bytes, sm, c.frame);
        const std::string text = DalvLib::Testing::commandOutput("exrheader '" + (dir / "f.exr") + "' 2>&1");
        for (const char* line : {c.time, c.fieldPhase, "drop frame 0"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
}

// ffmpeg decodes the file to what was pushed, within the rounding of half floats.
TEST(ExrWriter, FfmpegDecodesThePushedPixels)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg not installed";
    ScratchDir dir("exrwriter");
    constexpr std::size_t kWidth = 8;
    constexpr std::size_t kHeight = 6;
    std::vector<float> pixels(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>((i * 37) % 101) / 64.0f - 0.5f;
    const StaticMetadata sm = exrClipMetadata(PixelFormat::RgbaFloatInterleaved, kWidth, kHeight);
    for (const char* codec : {"exr_zip/f16", "exr_uncompressed/f32"}) {
        SCOPED_TRACE(codec);
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(dir / "f.exr", codec);
        sink->open(sm);
        std::vector<std::uint8_t> bytes = rows(pixels, kWidth * 4, kWidth * 16);
        push(*sink, bytes, sm);
        const std::string raw = dir / "f.raw";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + (dir / "f.exr") + "' -pix_fmt gbrapf32le -f rawvideo '" + raw +
                               "'").c_str()),
                  0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<float> planes(pixels.size());
        in.read(reinterpret_cast<char*>(planes.data()), static_cast<std::streamsize>(planes.size() * 4));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(planes.size() * 4));
        const std::vector<float> expected = std::string(codec).find("f16") != std::string::npos ? asHalves(pixels) : pixels;
        // Planes G, B, R, A.
        constexpr std::size_t kPlane = kWidth * kHeight;
        constexpr std::size_t kFromPlane[4] = {1, 2, 0, 3};
        for (std::size_t p = 0; p < 4; ++p)
            for (std::size_t i = 0; i < kPlane; ++i)
                ASSERT_FLOAT_EQ(planes[p * kPlane + i], expected[i * 4 + kFromPlane[p]]) << "plane " << p << " sample " << i;
    }
}

} // namespace

/*
 * Checks the ProRes decoder and encoder against ffmpeg, against each other and against fixed
 * expectations on sizes, sessions and errors. The table of kinds drives the parameterised tests:
 * one set decodes ffmpeg's packets and compares every sample, the other wraps encoded frames in an
 * MXF for ffprobe or measures a round trip. The remaining tests use small synthetic frames and the
 * session counters to see when a session is made or kept. Settings of the video toolbox layer are
 * shared state, so a scope object changes them and puts them back.
 */
#include "Input/ProResDecoder/ProResDecoderApple.h"
#include "Output/ProResEncoder/ProResEncoderApple.h"
#include "Utils/ProResAppleUtils.h"

#include "ClipSynth.h"
#include "Y416Scene.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"

#include <VideoToolbox/VideoToolbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ulvomxf/ulvomxf.h"

namespace {

using DalvLib::ByteView;
using DalvLib::ErrorValue;
using DalvLib::HostMemBlock;
using DalvLib::ResultCode;
using DalvLib::Input::ProResDecoderApple;
using DalvLib::Metadata::VideoCodec;
using DalvLib::Output::ProResEncoderApple;

// One row per ProRes kind. The profile number goes both to prores_ks and to the synthetic MXF
// options, while fourFourFour selects the reference pixel format, the sample scale and how chroma
// is compared.
struct Kind {
    const char* name;
    VideoCodec codec;
    const char* fourcc;
    int profile;       // prores_ks
    bool fourFourFour;
    const char* ffprobeProfile;
    double minPsnr;    // encode then decode of the synthetic scene with a zone plate
};

// The PSNR bounds rise with the kind, from 29 dB for proxy to 58 dB for xq, so a round trip
// through the wrong kind can miss its bound.
const Kind kKinds[] = {
    {"proxy", VideoCodec::AppleProRes422Proxy, "apco", 0, false, "Proxy", 29.0},
    {"lt", VideoCodec::AppleProRes422LT, "apcs", 1, false, "LT", 39.0},
    {"standard", VideoCodec::AppleProRes422, "apcn", 2, false, "Standard", 44.0},
    {"hq", VideoCodec::AppleProRes422HQ, "apch", 3, false, "HQ", 50.0},
    {"p4444", VideoCodec::AppleProRes4444, "ap4h", 4, true, "4444", 52.0},
    {"xq", VideoCodec::AppleProRes4444XQ, "ap4x", 5, true, "XQ", 58.0},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

std::string kindName(const testing::TestParamInfo<Kind>& info)
{
    // Becomes the last part of the test name, so names in the table must be unique and hold only
    // characters GoogleTest accepts.
    return info.param.name;
}

std::uint32_t fourCc(const char* code)
{
    // The cast to an unsigned byte comes first so that a negative char cannot spread its sign bits
    // over the upper bytes. "apco" gives 0x6170636F.
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

std::uint16_t sampleAt(const std::uint8_t* p)
{
    // The copy avoids any demand on the alignment of p; the value is read in host byte order.
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool haveFfmpeg()
{
#ifdef DALV_NO_INTEROP_TESTS
    return false;
#else
    // Both tools are needed, since one makes or converts the clips and the other inspects them.
    // Their output is dropped and only the exit status counts.
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 && std::system("ffprobe -version >/dev/null 2>&1") == 0;
#endif
}

// A scratch folder of the test, removed at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TEST_TMPDIR");
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps parallel runs of the same test in separate folders.
        std::string leaf = std::string("prores_") + test->test_suite_name() + "_" + test->name() + "_" +
                           std::to_string(::getpid());
        // Parameterised suites and tests have a slash in their names, as in
        // AllKinds/ProResFfmpegOracle, which would otherwise nest folders and leave the outer ones
        // behind at removal.
        for (char& c : leaf)
            if (c == '/')
                c = '_';
        // An unset or empty TEST_TMPDIR falls back to the system's temporary folder. The temporary
        // path behind c_str() lives until the end of this statement, by which time mPath holds its
        // own copy.
        mPath = std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().c_str()) / leaf;
        std::filesystem::create_directories(mPath);
    }
    ~ScratchDir()
    {
        // With an error code remove_all reports a failed removal there instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

std::vector<std::uint8_t> readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector; the caller's size check is what notices
    // it.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run(const std::string& command)
{
    // Collects only standard output. If the pipe cannot be opened the result is empty, which fails
    // the callers' searches and comparisons.
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    // pclose waits for the command and returns its status. A non-zero status is recorded as a
    // failure, yet the output is still returned for the caller to show.
    EXPECT_EQ(::pclose(p), 0) << command;
    return out;
}

template <typename F>
void expectError(F&& f, ResultCode code, const std::string& message)
{
    // Both the code and the exact message must match, and returning normally is a failure too. An
    // exception of another type passes through and is left to GoogleTest.
    try {
        f();
        ADD_FAILURE() << "no error, expected \"" << message << "\"";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        EXPECT_EQ(std::string(e.message()), message);
    }
}

// The stand-in's settings for one test.
class SettingsScope {
public:
    // The old settings are saved in the initialiser, before the body replaces them. The destructor
    // restores them even when a fatal assertion returns early from the test.
    explicit SettingsScope(const DalvVTSettings& s) : mSaved(dalvVTSettings()) { dalvVTSetSettings(s); }
    ~SettingsScope() { dalvVTSetSettings(mSaved); }

private:
    DalvVTSettings mSaved;
};

std::vector<std::uint8_t> encodeScene(ProResEncoderApple& encoder, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t frame = 0)
{
    // Rows are tight, 8 bytes per pixel, so a 64 pixel row takes 512 bytes.
    std::vector<std::uint8_t> image = DalvTest::y416Scene(width, height, frame);
    const HostMemBlock block(image.data(), image.size());
    const ByteView<const std::uint8_t> coded = encoder.encode(std::int32_t(width), std::int32_t(height), width * 8, block);
    // Copies the coded bytes out of the encoder's view, so that callers can hold several frames
    // while the same encoder goes on.
    return {coded.ptr, coded.ptr + coded.size};
}

// ---------------------------------------------------------------------------------------------

TEST(ProResAppleUtils, MapsTheSixProResCodecsToBigEndianCodecTypes)
{
    for (const Kind& k : kKinds)
        EXPECT_EQ(DalvLib::ProResAppleUtils::toCodecType(k.codec), fourCc(k.fourcc)) << k.name;
    // Written as numbers, this pins the enum value 5 and checks the byte order without relying on
    // fourCc.
    EXPECT_EQ(DalvLib::ProResAppleUtils::toCodecType(VideoCodec(5)), 0x61703478u); // 'ap4x'
}

TEST(ProResAppleUtils, RefusesEveryOtherCodec)
{
    for (int value : {6, 7, 8, 9, 200})
        expectError([&] { DalvLib::ProResAppleUtils::toCodecType(VideoCodec(value)); }, ResultCode::INVALID_VALUE,
                    "Unexpected video codec value");
    // The constructors refuse a codec that is not ProRes, so the error comes before any frame is
    // handed over.
    expectError([] { ProResDecoderApple d(VideoCodec::UlvorawVrx); }, ResultCode::INVALID_VALUE,
                "Unexpected video codec value");
    expectError([] { ProResEncoderApple e(VideoCodec::UlvocoreCbeStandardProfile); }, ResultCode::INVALID_VALUE,
                "Unexpected video codec value");
}

// ---------------------------------------------------------------------------------------------
// ffmpeg's packets of every kind against ffmpeg's own planar output of the same file.

class ProResFfmpegOracle : public testing::TestWithParam<Kind> {};

TEST_P(ProResFfmpegOracle, PacketsDecodeToFfmpegsPlanesInY416)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not found (or interop cases left to the normal build)";
    const Kind& k = GetParam();
    const ScratchDir dir;
    // 98 columns: the last odd column of 4:2:2 has no right neighbour.
    constexpr int W = 98, H = 50;
    // Only the 4444 kind gets an alpha plane here. XQ is made without one, so it covers 4:4:4
    // input whose alpha must come out as 0xFFFF.
    const bool alpha = k.profile == 4;
    const std::string mov = dir.file("clip.mov");
    std::ostringstream make;
    make << "ffmpeg -v error -y -f lavfi -i testsrc2=s=" << W << "x" << H << " -frames:v 1 ";
    // The geq filter passes luma and chroma through and makes alpha a ramp from 0 at the left to
    // about 1012 at column 97, so a shifted or mirrored alpha would show.
    if (alpha)
        make << "-vf \"format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*1023/W'\" ";
    else
        make << "-pix_fmt " << (k.fourFourFour ? "yuv444p10le" : "yuv422p10le") << " ";
    make << "-c:v prores_ks -profile:v " << k.profile << " '" << mov << "'";
    ASSERT_EQ(std::system(make.str().c_str()), 0) << make.str();
    // libavcodec decodes the 4444 kinds at 12 bits, the 422 kinds at 10.
    const char* native = !k.fourFourFour ? "yuv422p10le" : alpha ? "yuva444p12le" : "yuv444p12le";
    // ffprobe prints the fields in its own order, the tag before the pixel format, whatever the
    // order of the request. This also confirms the sample depth on which the scale below depends.
    ASSERT_EQ(run("ffprobe -v error -show_entries stream=pix_fmt,codec_tag_string -of csv=p=0 '" + mov + "'"),
              std::string(k.fourcc) + "," + native + "\n");
    const std::string packet = dir.file("frame.bin"), planes = dir.file("planes.yuv");
    // Stream copy to rawvideo writes the bare packet without its container, which is the form the
    // decoder takes.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + mov + "' -c copy -f rawvideo '" + packet + "'").c_str()), 0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + mov + "' -f rawvideo -pix_fmt " + native + " '" + planes + "'").c_str()), 0);
    std::vector<std::uint8_t> coded = readFile(packet);
    const std::vector<std::uint8_t> ref = readFile(planes);
    const int cw = k.fourFourFour ? W : W / 2;
    // Sizes in bytes, two per sample. For 4:2:2 the luma plane has 9800 bytes and each chroma
    // plane 49 x 50 x 2 = 4900, together 19600; 4444 with alpha has four planes of 9800, together
    // 39200.
    const std::size_t planeY = std::size_t{W} * H * 2, planeC = std::size_t(cw) * H * 2;
    ASSERT_EQ(ref.size(), planeY + 2 * planeC + (alpha ? planeY : 0));

    ProResDecoderApple decoder(k.codec);
    const HostMemBlock block(coded.data(), coded.size());
    const ByteView<const std::uint8_t> image = decoder.decode(W, H, block);
    ASSERT_EQ(image.size % H, 0u);
    // The view carries only a pointer and a size, so the row length is worked out from the size;
    // the check before it makes sure the division is exact.
    const std::size_t pitch = image.size / H;
    // Rows are rounded up to 64 bytes: 98 x 8 = 784 becomes 832.
    EXPECT_EQ(pitch, (W * 8 + 63) / 64 * 64);
    // Brings ffmpeg's codes to 16 bits: 12-bit samples are multiplied by 16, 10-bit samples by 64.
    const int scale = k.fourFourFour ? 16 : 64;
    // The offset is in bytes from the start of the file, while x, y and width count samples of the
    // plane being read.
    auto refAt = [&](std::size_t offset, int x, int y, int width) { return sampleAt(ref.data() + offset + 2 * (std::size_t(y) * width + x)); };
    int mismatches = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* px = image.ptr + std::size_t(y) * pitch + 8 * x;
            unsigned expectA = 0xFFFF;
            if (alpha) {
                const unsigned a = refAt(planeY + 2 * planeC, x, y, W);
                // Alpha is widened by repeating its top bits, so that 0xFFF becomes 0xFFFF and not
                // 0xFFF0. Luma and chroma are only scaled.
                expectA = (a << 4) | (a >> 8);
            }
            const unsigned expectY = refAt(0, x, y, W) * scale;
            unsigned expectCb, expectCr;
            if (k.fourFourFour || x % 2 == 0) {
                const int c = k.fourFourFour ? x : x / 2;
                expectCb = refAt(planeY, c, y, cw) * scale;
                expectCr = refAt(planeY + planeC, c, y, cw) * scale;
            } else if (x / 2 + 1 < cw) {
                // An odd column lies between two chroma samples and takes their mean. Scaling
                // before halving keeps the half code: 500 and 503 give 1003 x 64 / 2 = 32096.
                expectCb = (refAt(planeY, x / 2, y, cw) + refAt(planeY, x / 2 + 1, y, cw)) * scale / 2;
                expectCr = (refAt(planeY + planeC, x / 2, y, cw) + refAt(planeY + planeC, x / 2 + 1, y, cw)) * scale / 2;
            } else {
                // Column 97 uses chroma sample 48, the last of 49, and repeats it because there is
                // nothing to average with.
                expectCb = refAt(planeY, x / 2, y, cw) * scale;
                expectCr = refAt(planeY + planeC, x / 2, y, cw) * scale;
            }
            const unsigned got[4] = {sampleAt(px), sampleAt(px + 2), sampleAt(px + 4), sampleAt(px + 6)};
            const unsigned want[4] = {expectA, expectY, expectCb, expectCr};
            // Every mismatch is counted, but only the first four are printed, so a wholly wrong
            // picture does not flood the log.
            for (int c = 0; c < 4; ++c)
                if (got[c] != want[c] && ++mismatches < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " component " << c << ": " << got[c] << " != " << want[c];
        }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ProResFfmpegOracle, testing::ValuesIn(kKinds), kindName);

// ---------------------------------------------------------------------------------------------
// Our encoder: frames in an MXF written by the MXF library, seen by ffprobe; quality per kind.

class ProResEncoderKinds : public testing::TestWithParam<Kind> {};

TEST_P(ProResEncoderKinds, FramesInAnMxfShowTheirProfileAndMatrix)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not found (or interop cases left to the normal build)";
    const Kind& k = GetParam();
    const ScratchDir dir;
    for (const bool rec2020 : {false, true}) {
        // A new encoder for each pass, with the colour space set before its first frame, because a
        // change does not reach a session that already exists.
        ProResEncoderApple encoder(k.codec);
        if (rec2020)
            encoder.setColorSpace(DalvLib::Sdk::ColorSpace::rec2020Pq());
        DalvTools::SynthOptions options;
        options.width = 64;
        options.height = 36;
        options.frames = 3;
        options.proResProfile = std::uint32_t(k.profile);
        DalvTools::SynthPictures pictures;
        // The frame number moves the scene on, and each picture is a separate copy, so the list
        // stays valid through the later encodes.
        for (std::uint64_t n = 0; n < options.frames; ++n)
            pictures.push_back(encodeScene(encoder, options.width, options.height, n));
        const std::string mxf = dir.file(rec2020 ? "bt2020.mxf" : "bt709.mxf");
        ulvomxf_config_t config{};
        config.static_metadata_buffer_size = 1 << 20;
        // The MXF library is initialised before the clip is written; the configuration is zeroed
        // first, so fields not set here are 0.
        ASSERT_EQ(ulvomxf_init(&config), ULVOMXF_OK);
        {
            // The sink is closed and destroyed before ffprobe opens the file.
            DalvTools::FileSink sink(mxf);
            DalvTools::writeSyntheticClip(options, sink, {}, &pictures);
            sink.close();
        }
        // The flat format prints one key=value pair per line, which lets plain text searches stand
        // in for a parser.
        const std::string probe = run("ffprobe -v error -show_streams -show_frames -of flat '" + mxf + "'");
        EXPECT_NE(probe.find("streams.stream.0.codec_name=\"prores\""), std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("streams.stream.0.profile=\"") + k.ffprobeProfile + "\""), std::string::npos)
            << probe;
        const std::string space = rec2020 ? "bt2020nc" : "bt709";
        for (int n = 0; n < 3; ++n)
            EXPECT_NE(probe.find("frames.frame." + std::to_string(n) + ".color_space=\"" + space + "\""), std::string::npos)
                << k.name << " frame " << n << "\n" << probe;
        // Frames count from 0, so finding no frame 3 means that exactly the three written frames
        // came out.
        EXPECT_EQ(probe.find("frames.frame.3."), std::string::npos);
    }
}

TEST_P(ProResEncoderKinds, EncodeThenDecodeStaysAboveThePsnrBound)
{
    const Kind& k = GetParam();
    constexpr std::uint32_t W = 320, H = 180;
    ProResEncoderApple encoder(k.codec);
    ProResDecoderApple decoder(k.codec);
    // Row length 0 asks for tight rows, and the zone plate adds the fine detail for which the
    // bounds in the table are meant.
    const std::vector<std::uint8_t> source = DalvTest::y416Scene(W, H, 7, 0, true);
    const HostMemBlock in(const_cast<std::uint8_t*>(source.data()), source.size());
    const ByteView<const std::uint8_t> coded = encoder.encode(W, H, W * 8, in);
    const HostMemBlock frame(const_cast<std::uint8_t*>(coded.ptr), coded.size);
    const ByteView<const std::uint8_t> image = decoder.decode(W, H, frame);
    const auto pitch = std::uint32_t(image.size / H);
    // For 4:2:2 only the even columns of chroma are compared, since the odd ones are interpolated
    // by the decoder and were never coded.
    const double psnr = DalvTest::y416Psnr(source.data(), W * 8, image.ptr, pitch, W, H, !k.fourFourFour);
    EXPECT_GT(psnr, k.minPsnr) << k.name;
    // Alpha is opaque: the 4444 kinds carry no alpha plane.
    for (std::uint32_t y = 0; y < H; y += 17)
        EXPECT_EQ(sampleAt(image.ptr + std::size_t(y) * pitch + 8 * (y % W)), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ProResEncoderKinds, testing::ValuesIn(kKinds), kindName);

// ---------------------------------------------------------------------------------------------
// Sessions, buffers and sizes.

TEST(ProResDecoderApple, ReusesItsSessionAndBufferWhileTheSizeStays)
{
    ProResEncoderApple encoder(VideoCodec::AppleProRes422HQ);
    ProResDecoderApple decoder(VideoCodec::AppleProRes422HQ);
    // All frames are encoded first, so that what follows exercises the decoder alone.
    std::vector<std::uint8_t> small = encodeScene(encoder, 64, 32), small2 = encodeScene(encoder, 64, 32, 1);
    std::vector<std::uint8_t> large = encodeScene(encoder, 256, 32);
    // The counter runs across tests, so only differences from this point mean anything.
    const std::uint64_t before = dalvVTDecompressionSessionsMade();
    const ByteView<const std::uint8_t> a = decoder.decode(64, 32, HostMemBlock(small.data(), small.size()));
    const ByteView<const std::uint8_t> b = decoder.decode(64, 32, HostMemBlock(small2.data(), small2.size()));
    EXPECT_EQ(dalvVTDecompressionSessionsMade() - before, 1u);
    // The second frame lands in the same memory, so a view from decode holds its picture only
    // until the next call.
    EXPECT_EQ(a.ptr, b.ptr);
    EXPECT_EQ(b.size, 512u * 32);
    const ByteView<const std::uint8_t> c = decoder.decode(256, 32, HostMemBlock(large.data(), large.size()));
    EXPECT_EQ(dalvVTDecompressionSessionsMade() - before, 2u);
    EXPECT_EQ(c.size, 2048u * 32);
    EXPECT_NE(c.ptr, b.ptr);
}

TEST(ProResDecoderApple, FullHdFrameFillsRowsOf15360Bytes)
{
    ProResEncoderApple encoder(VideoCodec::AppleProRes4444);
    ProResDecoderApple decoder(VideoCodec::AppleProRes4444);
    std::vector<std::uint8_t> coded = encodeScene(encoder, 1920, 1080);
    const ByteView<const std::uint8_t> image = decoder.decode(1920, 1080, HostMemBlock(coded.data(), coded.size()));
    // 1920 x 8 = 15360 is already a multiple of 64, so there is no padding: 15360 x 1080 =
    // 16588800.
    EXPECT_EQ(image.size, 16588800u);
    EXPECT_EQ(image.size / 1080, 15360u);
}

TEST(ProResDecoderApple, PaddedRowsGiveTheirOwnPitch)
{
    ProResEncoderApple encoder(VideoCodec::AppleProRes422);
    std::vector<std::uint8_t> coded = encodeScene(encoder, 96, 54);
    std::vector<std::uint8_t> tight;
    {
        // This decoder runs before the padding is set and gives the reference. Its picture is
        // copied because the decoder is gone at the end of the block.
        ProResDecoderApple decoder(VideoCodec::AppleProRes422);
        const ByteView<const std::uint8_t> image = decoder.decode(96, 54, HostMemBlock(coded.data(), coded.size()));
        ASSERT_EQ(image.size, 768u * 54);
        tight.assign(image.ptr, image.ptr + image.size);
    }
    DalvVTSettings padded;
    padded.extraBytesPerRow = 100;
    const SettingsScope scope(padded);
    ProResDecoderApple decoder(VideoCodec::AppleProRes422);
    const ByteView<const std::uint8_t> image = decoder.decode(96, 54, HostMemBlock(coded.data(), coded.size()));
    ASSERT_EQ(image.size, 896u * 54); // 768 + 100 bytes rounded up to 64
    for (std::size_t y = 0; y < 54; ++y) {
        // Only the 768 pixel bytes of each row must agree; the two images step by different row
        // lengths.
        EXPECT_EQ(std::memcmp(image.ptr + y * 896, tight.data() + y * 768, 768), 0) << "row " << y;
        EXPECT_EQ(std::count(image.ptr + y * 896 + 768, image.ptr + (y + 1) * 896, 0), 128) << "row " << y;
    }
}

// The size here is what decode is told, which may differ from the size coded in the frame.
struct DecodeFailure {
    const char* name;
    std::int32_t width, height;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> frame; // from a good 64x32 frame
    const char* message;
};

TEST(ProResDecoderApple, RefusesBadFramesAndKeepsItsSession)
{
    ProResEncoderApple encoder(VideoCodec::AppleProRes422);
    const std::vector<std::uint8_t> good = encodeScene(encoder, 64, 32);
    // The message shows which step refuses: bad data fails in the decode callback, a size of zero
    // or less at the format description, and an excessive width at session creation.
    const DecodeFailure cases[] = {
        {"coded size differs", 128, 64, [](const auto& f) { return f; },
         "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: -12909"},
        {"coded height differs", 64, 30, [](const auto& f) { return f; },
         "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: -12909"},
        {"not ProRes", 64, 32, [](const auto&) { return std::vector<std::uint8_t>(4000, 0x5A); },
         "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: -12909"},
        {"cut short", 64, 32, [](const auto& f) { return std::vector<std::uint8_t>(f.begin(), f.begin() + 40); },
         "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: -12909"},
        {"empty", 64, 32, [](const auto&) { return std::vector<std::uint8_t>(); },
         "Callback error in VTDecompressionSessionDecodeFrameWithOutputHandler: -12909"},
        {"negative width", -64, 32, [](const auto& f) { return f; }, "Failed to create CMVideoFormatDescriptionRef: -12710"},
        {"zero height", 64, 0, [](const auto& f) { return f; }, "Failed to create CMVideoFormatDescriptionRef: -12710"},
        {"too wide", 40000, 32, [](const auto& f) { return f; }, "Failed to create VTDecompressionSessionRef: -12902"},
    };
    for (const DecodeFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, so that the failing call is its first and must also cope
        // with having no session yet.
        ProResDecoderApple decoder(VideoCodec::AppleProRes422);
        std::vector<std::uint8_t> frame = c.frame(good);
        expectError([&] { decoder.decode(c.width, c.height, HostMemBlock(frame.data(), frame.size())); },
                    ResultCode::INVALID_STATE, c.message);
        // A failed frame leaves the decoder usable.
        std::vector<std::uint8_t> ok = good;
        EXPECT_EQ(decoder.decode(64, 32, HostMemBlock(ok.data(), ok.size())).size, 512u * 32);
    }
    // A session of the right size survives a bad frame.
    ProResDecoderApple decoder(VideoCodec::AppleProRes422);
    std::vector<std::uint8_t> ok = good, bad(3000, 0x11);
    decoder.decode(64, 32, HostMemBlock(ok.data(), ok.size()));
    // Taken once the good frame has made the session. The count must stay the same through the bad
    // frame and the good one after it.
    const std::uint64_t sessions = dalvVTDecompressionSessionsMade();
    EXPECT_THROW(decoder.decode(64, 32, HostMemBlock(bad.data(), bad.size())), ErrorValue);
    decoder.decode(64, 32, HostMemBlock(ok.data(), ok.size()));
    EXPECT_EQ(dalvVTDecompressionSessionsMade(), sessions);
}

// blockBytes is the size claimed for the source block and bytesPerRow the claimed row length, so
// each can be wrong on its own.
struct EncodeRefusal {
    const char* name;
    std::int32_t width, height;
    std::uint32_t bytesPerRow;
    std::size_t blockBytes;
    const char* message;
};

TEST(ProResEncoderApple, RefusesTooLittleImageDataBeforeAnySession)
{
    const EncodeRefusal cases[] = {
        {"one byte short", 64, 32, 512, 512 * 32 - 1, "Image data too small"},
        {"rows shorter than the pixels", 64, 32, 504, 512 * 32, "Image data too small"},
        {"row length 0", 64, 32, 0, 512 * 32, "Image data too small"},
        // 2^31 x 2 wraps to 0 in 32 bits.
        {"product beyond 32 bits", 64, 2, 0x80000000u, 4096, "Image data too small"},
    };
    // One buffer of 16384 bytes serves every case, as no case claims a block larger than that.
    std::vector<std::uint8_t> bytes(512 * 32);
    for (const EncodeRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        ProResEncoderApple encoder(VideoCodec::AppleProRes422HQ);
        const std::uint64_t sessions = dalvVTCompressionSessionsMade();
        expectError([&] { encoder.encode(c.width, c.height, c.bytesPerRow, HostMemBlock(bytes.data(), c.blockBytes)); },
                    ResultCode::INVALID_VALUE, c.message);
        // An unchanged count shows that the size check comes before a session is made.
        EXPECT_EQ(dalvVTCompressionSessionsMade(), sessions);
    }
    ProResEncoderApple encoder(VideoCodec::AppleProRes422HQ);
    // With width 0 the data is large enough, so the call gets past the size check and fails at
    // session creation with the other result code.
    expectError([&] { encoder.encode(0, 32, 512, HostMemBlock(bytes.data(), bytes.size())); }, ResultCode::INVALID_STATE,
                "Failed to create compression session: -12902");
}

TEST(ProResEncoderApple, LongerSourceRowsAreCutToThePixelBufferRow)
{
    constexpr std::uint32_t W = 70, H = 20; // 560 bytes, pixel buffer rows of 576
    const std::vector<std::uint8_t> tight = DalvTest::y416Scene(W, H, 2);
    std::vector<std::uint8_t> wide = DalvTest::y416Scene(W, H, 2, W * 8 + 200);
    // Fills the 200 spare bytes of each 760 byte row with a value unlike the scene, so that any of
    // them reaching the picture would change the coded frame.
    for (std::uint32_t y = 0; y < H; ++y)
        std::fill(wide.begin() + y * (W * 8 + 200) + W * 8, wide.begin() + (y + 1) * (W * 8 + 200), 0xAB);
    // Two encoders, so that the first view stays valid while the second image is encoded.
    ProResEncoderApple a(VideoCodec::AppleProRes4444), b(VideoCodec::AppleProRes4444);
    const ByteView<const std::uint8_t> ta = a.encode(W, H, W * 8, HostMemBlock(const_cast<std::uint8_t*>(tight.data()), tight.size()));
    const ByteView<const std::uint8_t> tb = b.encode(W, H, W * 8 + 200, HostMemBlock(wide.data(), wide.size()));
    ASSERT_EQ(ta.size, tb.size);
    EXPECT_EQ(std::memcmp(ta.ptr, tb.ptr, ta.size), 0);
}

// The matrix byte of a ProRes frame header: size, 'icpf', header size, version, creator, width,
// height, flags, reserved, primaries, transfer, matrix.
int matrixOf(const std::vector<std::uint8_t>& frame)
{
    // The fields before it take 4 + 4 + 2 + 2 + 4 + 2 + 2 + 1 + 1 + 1 + 1 = 24 bytes. A shorter
    // frame gives -1, which matches no expected matrix.
    return frame.size() > 24 ? frame[24] : -1;
}

TEST(ProResEncoderApple, Rec2020TakesEffectWithTheNextSession)
{
    {
        ProResEncoderApple encoder(VideoCodec::AppleProRes422);
        encoder.setColorSpace(DalvLib::Sdk::ColorSpace::rec2020Hlg());
        EXPECT_EQ(matrixOf(encodeScene(encoder, 64, 32)), 9); // BT.2020 non-constant luminance
    }
    ProResEncoderApple encoder(VideoCodec::AppleProRes422);
    const std::vector<std::uint8_t> first = encodeScene(encoder, 64, 32);
    ASSERT_EQ(std::memcmp(first.data() + 4, "icpf", 4), 0);
    EXPECT_EQ(matrixOf(first), 1); // BT.709
    encoder.setColorSpace(DalvLib::Sdk::ColorSpace::rec2020Bt1886());
    // Same size, so the session made for BT.709 goes on and the new colour space has no effect
    // yet.
    EXPECT_EQ(matrixOf(encodeScene(encoder, 64, 32)), 1);
    // The new width forces a new session, and that one picks up the colour space set earlier.
    EXPECT_EQ(matrixOf(encodeScene(encoder, 80, 32)), 9);
    encoder.setColorSpace(DalvLib::Sdk::ColorSpace::p3D65Pq());
    EXPECT_EQ(matrixOf(encodeScene(encoder, 80, 32)), 9);
    // P3 does not select the BT.2020 matrix, so the session made for this size is back at 1.
    EXPECT_EQ(matrixOf(encodeScene(encoder, 64, 32)), 1);
}

TEST(ProResEncoderApple, ReusesItsSessionWhileTheSizeStays)
{
    ProResEncoderApple encoder(VideoCodec::AppleProRes422LT);
    const std::uint64_t before = dalvVTCompressionSessionsMade();
    encodeScene(encoder, 64, 32);
    encodeScene(encoder, 64, 32, 1);
    EXPECT_EQ(dalvVTCompressionSessionsMade() - before, 1u);
    // A change of height alone is enough for a new session.
    encodeScene(encoder, 64, 48);
    EXPECT_EQ(dalvVTCompressionSessionsMade() - before, 2u);
}

TEST(ProResEncoderApple, WaitsForAHandlerOnAnotherThread)
{
    ProResEncoderApple inlineEncoder(VideoCodec::AppleProRes4444XQ);
    // The reference is encoded before the settings change, while the default way of calling the
    // handler is in force.
    const std::vector<std::uint8_t> expected = encodeScene(inlineEncoder, 96, 40, 3);
    DalvVTSettings threaded;
    threaded.encodeHandlerOnThread = true;
    const SettingsScope scope(threaded);
    ProResEncoderApple encoder(VideoCodec::AppleProRes4444XQ);
    // Equal bytes mean encode returned only once the handler had delivered the frame. The first
    // round makes the session and the next two reuse it.
    for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_EQ(encodeScene(encoder, 96, 40, 3), expected);
}

} // namespace

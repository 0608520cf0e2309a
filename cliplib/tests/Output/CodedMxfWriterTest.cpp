// The Vrx and ProRes MXF writers: clips read back through the MXF source, ProRes also by ffprobe and ffmpeg.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/ProResWriter.h"
#include "DalvLib/Output/UlvorawWriter.h"
#include "DalvLib/Output/VrxWriter.h"
#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"
#include "DalvLib/ToString.h"
#include "Input/InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "Input/ProResDecoder/ProResDecoderApple.h"
#include "Output/OutputTestSupport.h"
#include "ProRes/Y416Scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace DalvLib;
using namespace DalvLib::Output;
using namespace DalvLib::Testing;
using DalvTools::SynthPicture;
using Coding = Sdk::UlvorawPictureEssenceCoding;
using Bytes = std::vector<std::uint8_t>;

// The size is asked for each frame because coded frames can differ in length, and the buffer must
// fit before readImage fills it.
Bytes picture(Input::MxfSource& source, std::uint64_t n)
{
    Bytes bytes(source.getImageSize(n));
    source.readImage(n, bytes);
    return bytes;
}

// A synthetic clip written to the folder and opened.
std::unique_ptr<Input::MxfSource> sourceClip(const ScratchDir& dir, SynthPicture kind, const std::string& name)
{
    const std::string path = dir / name;
    writeMxfClip(path, smallClip(kind, 0, 3, 3));
    return std::make_unique<Input::MxfSource>(path);
}

// Expects an open sink and leaves closing to the caller. Each frame gets its own dm, since push
// takes it by mutable reference and may rewrite its checksums.
void pushAll(IClipSink& sink, Input::MxfSource& src, const StaticMetadata& sm)
{
    for (std::uint64_t n = 0; n < src.getFrameCount(); ++n) {
        Bytes bytes = picture(src, n);
        DynamicMetadata dm = src.getDynamicMetadata(n);
        sink.push(n, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), {}, dm, sm);
    }
}

TEST(VrxWriter, VrxFramesPassThroughByteForByte)
{
    ScratchDir dir("vrxwriter");
    const auto src = sourceClip(dir, SynthPicture::Vrx, "source.mxf");
    const StaticMetadata sm = src->getStaticMetadata();
    const std::string out = dir / "copy.mxf";
    {
        // Going through the registry also proves that this codec text leads to the VrxWriter, not
        // just that the writer copies.
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(out, "ULVORAW VRX");
        ASSERT_NE(dynamic_cast<VrxWriter*>(sink.get()), nullptr);
        sink->open(sm);
        pushAll(*sink, *src, sm);
        // The sink is closed and destroyed in this scope, so the copy is complete before it is
        // opened for reading.
        sink->close();
    }
    Input::MxfSource copy(out);
    // Frames that are already VRX keep their essence coding; only packed input has it mapped by
    // toVrxEssenceCoding, as the next test expects.
    EXPECT_EQ(copy.getStaticMetadata().clipInfo.ulvoRawPictureEssenceCoding, sm.clipInfo.ulvoRawPictureEssenceCoding);
    ASSERT_EQ(copy.getFrameCount(), src->getFrameCount());
    for (std::uint64_t n = 0; n < copy.getFrameCount(); ++n)
        EXPECT_EQ(picture(copy, n), picture(*src, n)) << "frame " << n;
}

TEST(VrxWriter, PackedFramesAreEncodedAndDecodeBackToTheSource)
{
    ScratchDir dir("vrxwriter");
    const auto src = sourceClip(dir, SynthPicture::UlvoRaw, "source.mxf");
    StaticMetadata sm = src->getStaticMetadata();
    // The expected values below come from computeCrc32c, so the clip has to ask for this checksum
    // type.
    sm.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    const std::string out = dir / "coded.mxf";
    std::vector<Metadata::ChecksumDynamic> checksums;
    {
        VrxWriter writer(std::make_unique<MxfWriter>(out));
        writer.open(sm);
        for (std::uint64_t n = 0; n < src->getFrameCount(); ++n) {
            Bytes bytes = picture(*src, n);
            DynamicMetadata dm = src->getDynamicMetadata(n);
            dm.checksumDynamic = Metadata::ChecksumDynamic{1, 2}; // describes nothing that is written
            writer.push(n, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), {}, dm, sm);
            ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
            // push works on dm in both directions: the stale value 1 must be gone, replaced by the
            // CRC of the packed bytes handed in, not of the coded ones.
            EXPECT_EQ(*dm.checksumDynamic->checksumValue, computeCrc32c(bytes.data(), bytes.size(), 0));
            // Kept until the clip is read back, because the secondary value can only be checked
            // against the stored VRX bytes.
            checksums.push_back(*dm.checksumDynamic);
        }
        writer.close();
    }
    Input::MxfSource coded(out);
    const StaticMetadata m = coded.getStaticMetadata();
    EXPECT_EQ(m.clipInfo.videoCodec, Metadata::VideoCodec::UlvorawVrx);
    EXPECT_EQ(m.clipInfo.ulvoRawPictureEssenceCoding, Sdk::toVrxEssenceCoding(*sm.clipInfo.ulvoRawPictureEssenceCoding));
    ASSERT_EQ(coded.getFrameCount(), src->getFrameCount());
    for (std::uint64_t n = 0; n < coded.getFrameCount(); ++n) {
        const Bytes vrx = picture(coded, n);
        EXPECT_LT(vrx.size(), picture(*src, n).size());
        // The two checksums cover different data: checksumValue the packed input,
        // secondaryChecksumValue the coded frame as it stands in the file.
        EXPECT_EQ(checksums[n].secondaryChecksumValue, computeCrc32c(vrx.data(), vrx.size(), 0));
    }
    // The codec's own decode, through the ULVORAW writer, gives the packed source back.
    const std::string twin = dir / "twin.mxf";
    {
        UlvorawWriter writer(std::make_unique<MxfWriter>(twin));
        // Opened with the metadata read back from the coded clip, since the frames pushed here are
        // VRX and sm still describes the packed source.
        writer.open(m);
        pushAll(writer, coded, m);
        writer.close();
    }
    Input::MxfSource decoded(twin);
    for (std::uint64_t n = 0; n < decoded.getFrameCount(); ++n)
        EXPECT_EQ(picture(decoded, n), picture(*src, n)) << "frame " << n;
}

TEST(VrxWriter, RefusalsNameTheirCause)
{
    expectError([] { VrxWriter w(nullptr); }, ResultCode::INVALID_ARGUMENT,
                "VrxWriter: underlying file writer must not be null");
    ScratchDir dir("vrxwriter");
    const auto prores = sourceClip(dir, SynthPicture::ProRes, "prores.mxf");
    // One writer serves all the refusals: an open that throws must leave it closed, so that the
    // next open can be tried on it.
    VrxWriter writer(std::make_unique<MxfWriter>(dir / "x.mxf"));
    const StaticMetadata p = prores->getStaticMetadata();
    expectError([&] { writer.open(p); }, ResultCode::INVALID_ARGUMENT,
                "VrxWriter: source clip must be ULVORAW or already-VRX, got " + ToString(p.clipInfo.videoCodec));
    const auto raw = sourceClip(dir, SynthPicture::UlvoRaw, "raw.mxf");
    StaticMetadata sm = raw->getStaticMetadata();
    // From here sm differs from a valid clip in the essence coding alone, first missing, then
    // present but unsuitable, so each message can have only that cause.
    sm.clipInfo.ulvoRawPictureEssenceCoding.reset();
    expectError([&] { writer.open(sm); }, ResultCode::INVALID_VALUE,
                "VrxWriter: source clip missing ulvoRawPictureEssenceCoding");
    sm.clipInfo.ulvoRawPictureEssenceCoding = Coding::Uncompressed;
    // The message gives the coding as its number, which is 0 for Uncompressed.
    expectError([&] { writer.open(sm); }, ResultCode::INVALID_VALUE, "Unsupported essence coding for VRX encoder: 0");
    EXPECT_FALSE(writer.isOpen());
    // The metadata is checked before the file is created, so refused opens leave nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mxf"));
    // The valid metadata is restored because the null image check is meant to be reached on an
    // open writer.
    sm = raw->getStaticMetadata();
    writer.open(sm);
    DynamicMetadata dm;
    expectError([&] { writer.push(0, nullptr, {}, dm, sm); }, ResultCode::INVALID_ARGUMENT,
                "VrxWriter: imageData must not be null");
}

bool haveFfmpeg()
{
    // std::system gives 0 when the command ran and succeeded. Both tools are needed, and their
    // output is thrown away to keep the test log short.
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 && std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// One ProRes flavour with what is expected of it. The codec text is used twice: to pick the writer
// from the registry, and as the ToString result of the codec read back from the file.
struct ProResKind {
    const char* codec;
    const char* ffprobeProfile;
    // True when chroma keeps its full width, giving a horizontal subsampling of 1; false for the
    // 4:2:2 kinds, which give 2.
    bool fullChroma;
    // The decoded picture must come out strictly above this value when compared with the rendered
    // scene.
    double minPsnr;
    const char* pixFmt; // ffmpeg's decoder output
};

class ProResWriterKinds : public testing::TestWithParam<ProResKind> {};

// A pixel takes 8 bytes (four 16-bit samples), so a gapless row is 64 * 8 = 512 bytes and a frame
// 512 * 32 = 16384.
constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 32;

// The metadata of a rendered ProRes clip, and in frame that of its first frame.
StaticMetadata renderedClip(const ScratchDir& dir, DynamicMetadata* frame = nullptr)
{
    // Only the metadata of this clip is used. Its own coded frames are never pushed; the pictures
    // come from y416Scene.
    const auto source = sourceClip(dir, SynthPicture::ProRes, "rendered.mxf");
    if (frame)
        *frame = source->getDynamicMetadata(0);
    StaticMetadata sm = source->getStaticMetadata();
    // The source metadata describes a coded clip, so format and size are overwritten to match the
    // rendered frames. storedSize takes the height first.
    sm.application.pixelFormat = PixelFormat::AYCbCrUShortInterleaved;
    sm.imageSize.storedSize = {kHeight, kWidth};
    sm.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    return sm;
}

// Writes two rendered frames of the scene with rows of the given pitch (0: gapless).
void writeProRes(const std::string& path, const char* codec, const StaticMetadata& sm, const DynamicMetadata& frame,
                 std::uint32_t pitch, std::vector<std::uint32_t>* checksums = nullptr)
{
    const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(path, codec);
    // A failed ASSERT only leaves this function, so the caller carries on and fails again when it
    // reads the clip.
    ASSERT_NE(dynamic_cast<ProResWriter*>(sink.get()), nullptr);
    sink->open(sm);
    for (std::uint64_t n = 0; n < 2; ++n) {
        // The image is laid out with its real row length, while dm.pitch below keeps the 0, so the
        // writer has to derive the 512 bytes itself. With a pitch of 536 each row ends in 24 bytes
        // of padding.
        Bytes image = DalvTest::y416Scene(kWidth, kHeight, n, pitch == 0 ? kWidth * 8 : pitch, true);
        DynamicMetadata dm = frame;
        dm.pitch = pitch;
        // The 7 is a stale value that push must replace with the checksum of what it writes.
        dm.checksumDynamic = Metadata::ChecksumDynamic{7, std::nullopt};
        sink->push(n, std::make_shared<HostMemBlock>(image.data(), image.size()), {}, dm, sm);
        // A missing value goes in as 0, which keeps the list in step with the frame numbers and
        // shows up when the caller compares it.
        if (checksums)
            checksums->push_back(dm.checksumDynamic->checksumValue.value_or(0));
    }
    sink->close();
}

TEST_P(ProResWriterKinds, RenderedFramesBecomeAProResClip)
{
    const ProResKind& k = GetParam();
    ScratchDir dir("proreswriter");
    DynamicMetadata frame;
    const StaticMetadata sm = renderedClip(dir, &frame);
    const std::string out = dir / "out.mxf";
    std::vector<std::uint32_t> checksums;
    writeProRes(out, k.codec, sm, frame, 0, &checksums);

    Input::MxfSource clip(out);
    const StaticMetadata m = clip.getStaticMetadata();
    EXPECT_EQ(ToString(m.clipInfo.videoCodec), k.codec);
    EXPECT_FALSE(m.clipInfo.ulvoRawPictureEssenceCoding.has_value());
    ASSERT_TRUE(m.mxfMetadata && m.mxfMetadata->nativePictureEssenceDescriptor.coded);
    const Metadata::NativeCoded& coded = *m.mxfMetadata->nativePictureEssenceDescriptor.coded;
    // 4:2:2 halves the chroma horizontally only, so the vertical factor is 1 for every kind.
    EXPECT_EQ(coded.horizontalSubsampling, k.fullChroma ? 1 : 2);
    EXPECT_EQ(coded.verticalSubsampling, 1);
    // The descriptor says 12 bits for all kinds, including the 4:2:2 ones that ffmpeg decodes to a
    // 10-bit format.
    EXPECT_EQ(m.mxfMetadata->nativePictureEssenceDescriptor.componentDepth, 12u);
    ASSERT_EQ(clip.getFrameCount(), 2u);
    Input::ProResDecoderApple decoder(m.clipInfo.videoCodec);
    for (std::uint64_t n = 0; n < 2; ++n) {
        // In this loop frame is the coded picture and hides the DynamicMetadata of the same name,
        // which is used again for the padded clip.
        Bytes frame = picture(clip, n);
        // Unlike VrxWriter, which puts the checksum of its input here, the ProRes writer reports
        // the CRC of the coded frame.
        EXPECT_EQ(checksums[n], computeCrc32c(frame.data(), frame.size(), 0));
        const ByteView<const std::uint8_t> image = decoder.decode(kWidth, kHeight, HostMemBlock(frame.data(), frame.size()));
        const Bytes source = DalvTest::y416Scene(kWidth, kHeight, n, 0, true);
        // The decoder's view carries a size but no pitch, so the row length is worked out as size
        // / height.
        EXPECT_GT(DalvTest::y416Psnr(source.data(), kWidth * 8, image.ptr, static_cast<std::uint32_t>(image.size / kHeight),
                                     kWidth, kHeight, !k.fullChroma),
                  k.minPsnr);
    }

    // A padded pitch gives the same coded frames.
    const std::string padded = dir / "padded.mxf";
    // 64 * 8 + 24 = 536 bytes a row. If the padding were read as pixels, the coded frames would
    // differ from the gapless ones.
    writeProRes(padded, k.codec, sm, frame, kWidth * 8 + 24);
    Input::MxfSource again(padded);
    for (std::uint64_t n = 0; n < 2; ++n)
        EXPECT_EQ(picture(again, n), picture(clip, n)) << "frame " << n;

    // GTEST_SKIP returns from the test, so the checks that need no outside tools stand above it
    // and still run.
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    // -count_frames makes ffprobe read the whole stream and fill in nb_read_frames, and the flat
    // format prints key="value" lines, hence the quotes in the searches.
    const std::string probe = commandOutput("ffprobe -v error -show_streams -count_frames -of flat '" + out + "'");
    EXPECT_NE(probe.find("streams.stream.0.codec_name=\"prores\""), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("streams.stream.0.profile=\"") + k.ffprobeProfile + "\""), std::string::npos) << probe;
    EXPECT_NE(probe.find("streams.stream.0.nb_read_frames=\"2\""), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("streams.stream.0.pix_fmt=\"") + k.pixFmt + "\""), std::string::npos) << probe;
    EXPECT_NE(probe.find("streams.stream.0.color_space=\"bt709\""), std::string::npos) << probe;
    // Stream copy hands out the coded frames as written: their digests are those of the frames read back.
    const std::string digests = commandOutput("ffmpeg -v error -i '" + out + "' -map 0:v -c copy -f framemd5 - 2>&1");
    for (std::uint64_t n = 0; n < 2; ++n) {
        const std::string file = dir / ("frame" + std::to_string(n));
        writeFile(file, picture(clip, n));
        // md5sum prints 32 hex digits followed by the file name; only the digest is wanted.
        const std::string md5 = commandOutput("md5sum '" + file + "'").substr(0, 32);
        EXPECT_NE(digests.find(md5), std::string::npos) << "frame " << n << "\n" << digests;
    }
    // The demuxer names the data essence descriptor, which it does not know, in every clip of the MXF
    // library; anything else is a decoding error.
    const std::string decoded = commandOutput("ffmpeg -v error -i '" + out + "' -f null - 2>&1");
    std::istringstream lines(decoded);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.find("could not resolve file descriptor strong ref"), std::string::npos) << line;
}

// The PSNR floors follow the data rates, from 25 for Proxy over 30, 35 and 40 for the other 4:2:2
// kinds to 45 and 50 for the 4444 ones.
INSTANTIATE_TEST_SUITE_P(AllCodecs, ProResWriterKinds,
                         testing::Values(ProResKind{"Apple ProRes 422", "Standard", false, 35.0, "yuv422p10le"},
                                         ProResKind{"Apple ProRes 422 HQ", "HQ", false, 40.0, "yuv422p10le"},
                                         ProResKind{"Apple ProRes 422 LT", "LT", false, 30.0, "yuv422p10le"},
                                         ProResKind{"Apple ProRes 422 Proxy", "Proxy", false, 25.0, "yuv422p10le"},
                                         ProResKind{"Apple ProRes 4444", "4444", true, 45.0, "yuv444p12le"},
                                         ProResKind{"Apple ProRes 4444 XQ", "XQ", true, 50.0, "yuv444p12le"}));

// A clip without MXF descriptors (rendered from frame files, say) takes its colour from the scene encoding.
TEST(ProResWriter, Rec2020PrimariesOfAClipWithoutMxfDescriptorsSelectTheBt2020Matrix)
{
    ScratchDir dir("proreswriter");
    DynamicMetadata frame;
    StaticMetadata sm = renderedClip(dir, &frame);
    // With the descriptors left in, the colour would not have to come from sceneColorEncoding,
    // which is the path under test.
    sm.mxfMetadata.reset();
    const Sdk::ColorSpace c = Sdk::ColorSpace::rec2020Bt1886();
    sm.color.sceneColorEncoding = {c.colorPrimaries, c.whitePoint, c.transferCurve};
    const std::string out = dir / "bt2020.mxf";
    writeProRes(out, "Apple ProRes 422 HQ", sm, frame, 0);
    Input::MxfSource clip(out);
    const StaticMetadata m = clip.getStaticMetadata();
    ASSERT_TRUE(m.mxfMetadata && m.mxfMetadata->nativePictureEssenceDescriptor.coded);
    // ITU2020NCL is the non-constant luminance matrix, which ffprobe reports as bt2020nc.
    EXPECT_EQ(m.mxfMetadata->nativePictureEssenceDescriptor.coded->codingEquations, Mxf::CodingEquations::ITU2020NCL);
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    const std::string probe = commandOutput("ffprobe -v error -show_streams -of flat '" + out + "'");
    EXPECT_NE(probe.find("streams.stream.0.color_space=\"bt2020nc\""), std::string::npos) << probe;
}

TEST(ProResWriter, RefusalsNameTheirCause)
{
    ScratchDir dir("proreswriter");
    expectError([] { ProResWriter w(std::make_unique<MxfWriter>("/tmp/x.mxf"), Metadata::VideoCodec::UlvorawVrx); },
                ResultCode::INVALID_VALUE, "Unexpected video codec value");
    StaticMetadata sm = renderedClip(dir);
    ProResWriter writer(std::make_unique<MxfWriter>(dir / "x.mxf"), Metadata::VideoCodec::AppleProRes422HQ);
    // The changes go into a copy, because sm must stay valid for the open that is expected to
    // succeed.
    StaticMetadata rgba = sm;
    rgba.application.pixelFormat = PixelFormat::RgbaFloatInterleaved;
    expectError([&] { writer.open(rgba); }, ResultCode::UNKNOWN_ERROR, "Invalid PixelFormat: rgba/float/interleaved");
    rgba.application.pixelFormat.reset();
    expectError([&] { writer.open(rgba); }, ResultCode::UNKNOWN_ERROR, "Invalid PixelFormat: None");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mxf"));
    writer.open(sm);
    StaticMetadata bigger = sm;
    // Only the metadata grows; the image keeps its 64 by 32 pixels. The size given at open holds
    // for the whole clip.
    bigger.imageSize.storedSize.width = kWidth * 2;
    Bytes image = DalvTest::y416Scene(kWidth, kHeight, 0);
    DynamicMetadata dm;
    expectError([&] { writer.push(0, std::make_shared<HostMemBlock>(image.data(), image.size()), {}, dm, bigger); },
                ResultCode::INVALID_STATE, "Metadata (image dimensions) changed during clip!");
    // One pixel is cut off: 16384 - 8 = 16376 bytes. The metadata is the one given at open, so the
    // dimension check passes and the length check is reached.
    image.resize(image.size() - 8);
    expectError([&] { writer.push(0, std::make_shared<HostMemBlock>(image.data(), image.size()), {}, dm, sm); },
                ResultCode::INVALID_VALUE, "Image data too small");
    // Refused pushes leave the writer open, and closing it without a single frame written must not
    // throw.
    writer.close();
}

TEST(CodedMxfSinkFactories, CodecTextsChooseTheWriter)
{
    auto& registry = ClipSinkFactory::instance();
    // The sinks are created but never opened, and each one is destroyed at the end of its
    // statement, after the cast has looked at its type.
    EXPECT_NE(dynamic_cast<VrxWriter*>(registry.create("/tmp/a.MXF", "ULVORAW VRX").get()), nullptr);
    EXPECT_NE(dynamic_cast<ProResWriter*>(registry.create("/tmp/a.mxf", "Apple ProRes 422 HQ").get()), nullptr);
    EXPECT_NE(dynamic_cast<UlvorawWriter*>(registry.create("/tmp/a.mxf", "ULVORAW uncompressed").get()), nullptr);
    EXPECT_NE(dynamic_cast<MxfWriter*>(registry.create("/tmp/a.mxf", "").get()), nullptr);
    // Path and codec must fit together: a codec no factory knows, an MXF codec on a TIFF path, and
    // a .mov path that is refused with or without a codec.
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{
             {"/tmp/a.mxf", "ULVOCORE VBE Standard Profile"}, {"/tmp/a.tif", "ULVORAW VRX"}, {"/tmp/a.mov", ""},
             {"/tmp/a.mov", "Apple ProRes 422"}})
        expectError([&] { registry.create(c.first, c.second); }, ResultCode::TYPE_NOT_SUPPORTED,
                    "Failed to create a clip sink for " + c.first + ": file type not supported");
    // Without a codec a TIFF path is taken, whatever its case, so the refusal of ".tif" above
    // comes from the codec text.
    EXPECT_NE(registry.create("/tmp/a.TIFF", "").get(), nullptr);
}

} // namespace

// MXF clips of the generator opened through the registry: pictures, sound, timecodes, guards, frame
// checks and the recovery of cut recordings.
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/MxfReader.h"
#include "DalvLib/Input/MxfSource.h"
#include "Input/InputTestSupport.h"
#include "CameraMetadata.h"
#include "ulvomxf_support/ExternalTools.h"
#include "Input/MxfClipSupport.h"

#include "ulvomxf/ulvomxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;
using DalvTools::SynthPicture;

namespace {

// Opens the clip through the registry and narrows the result to MxfSource. A non-void function
// cannot use ASSERT, so a wrong type is recorded as a failure and null is returned; callers check
// the pointer before they use it.
std::unique_ptr<MxfSource> openMxf(const std::string& path)
{
    std::unique_ptr<IClipSource> source = ClipSourceFactory::instance().create(path);
    auto* mxf = dynamic_cast<MxfSource*>(source.get());
    EXPECT_NE(mxf, nullptr) << path << " did not open as an MXF source";
    if (mxf == nullptr)
        return nullptr;
    // Ownership is given up only after the cast succeeded. On the early return above, the first
    // pointer still owns the object and deletes it.
    source.release();
    return std::unique_ptr<MxfSource>(mxf);
}

// The spans only view the caller's buffers, so those must outlive them and must not be resized
// while the spans are in use.
std::vector<span<std::uint8_t>> spans(std::vector<std::vector<std::uint8_t>>& buffers)
{
    std::vector<span<std::uint8_t>> out;
    for (auto& b : buffers)
        out.emplace_back(b);
    return out;
}

// The first three fields go to the generator; family is what the opened source has to report for
// them.
struct KindCase {
    SynthPicture picture;
    std::uint32_t streams;
    std::uint32_t layout;
    CodecFamily family;
};

// GoogleTest finds this overload by the argument's namespace and uses it to show the parameter in
// place of its raw bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << DalvTools::pictureName(c.picture) << "_" << c.streams << "streams_layout" << c.layout;
}

bool constantSize(SynthPicture picture)
{
    return picture == SynthPicture::UlvoRaw || picture == SynthPicture::UlvoCore;
}

// The two constant-size kinds give 5 layouts times 2 stream counts, 10 cases each; the other three
// give 3 times 2, 6 cases each. That makes 38 cases.
std::vector<KindCase> kindCases()
{
    std::vector<KindCase> out;
    const std::pair<SynthPicture, CodecFamily> kinds[] = {{SynthPicture::UlvoRaw, CodecFamily::UlvorawUncompressed},
                                                         {SynthPicture::Vrx, CodecFamily::UlvorawVrx},
                                                         {SynthPicture::UlvoCore, CodecFamily::UlvocoreCbe},
                                                         {SynthPicture::UlvoCoreVbe, CodecFamily::UlvocoreVbe},
                                                         {SynthPicture::ProRes, CodecFamily::ProRes}};
    for (const auto& [picture, family] : kinds)
        // Layouts 1 and 2 index constant-size packages only.
        for (std::uint32_t layout = constantSize(picture) ? 1 : 3; layout <= 5; ++layout)
            for (std::uint32_t streams : {0u, 2u})
                out.push_back({picture, streams, layout, family});
    return out;
}

class MxfSourceKinds : public ::testing::TestWithParam<KindCase> {};

// Uses the generator's own copy of each frame as the reference and reads every frame twice: once
// with the separate picture, sound and metadata calls, and once with readFrame. Both ways have to
// agree with the reference and with each other.
TEST_P(MxfSourceKinds, PicturesSoundAndTimecodesAreAsWritten)
{
    const KindCase c = GetParam();
    ScratchDir dir("mxfsource");
    const std::string path = dir / "clip.mxf";
    const auto written = writeMxfClip(path, smallClip(c.picture, c.streams, c.layout));
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    // An ASSERT, because the loop below indexes the written frames by the source's frame numbers.
    ASSERT_EQ(source->getFrameCount(), written.size());
    EXPECT_EQ(source->getCodecFamily(), c.family);
    EXPECT_EQ(source->getAudioChannelCount(), c.streams);
    EXPECT_EQ(source->getAudioType(), c.streams ? AudioType::Pcm : AudioType::None);
    EXPECT_FALSE(source->needsRecovery());
    const StaticMetadata m = source->getStaticMetadata();
    EXPECT_EQ(m.clipInfo.clipDuration, static_cast<std::int64_t>(written.size()));
    // Constant size alone is not enough for this field: UlvoRaw clips have pictures of constant
    // size too and must leave it empty.
    EXPECT_EQ(m.application.cbeImageSize.has_value(), c.picture == SynthPicture::UlvoCore);
    if (m.application.cbeImageSize) {
        EXPECT_EQ(*m.application.cbeImageSize, source->getImageSize(0));
    }
    for (std::uint64_t n = 0; n < written.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        ASSERT_EQ(source->getImageSize(n), written[n].picture.size());
        std::vector<std::uint8_t> image(written[n].picture.size());
        source->readImage(n, image);
        EXPECT_TRUE(image == written[n].picture);
        std::vector<std::vector<std::uint8_t>> sound;
        for (std::uint16_t s = 0; s < c.streams; ++s) {
            ASSERT_EQ(source->getAudioDataSize(n, s), written[n].sound[s].size());
            sound.emplace_back(written[n].sound[s].size());
        }
        auto soundSpans = spans(sound);
        source->readAudio(n, soundSpans);
        for (std::uint16_t s = 0; s < c.streams; ++s)
            EXPECT_TRUE(sound[s] == written[n].sound[s]) << "stream " << s;

        // New zeroed buffers, so that bytes left over from readImage and readAudio cannot make the
        // readFrame comparison pass.
        std::vector<std::uint8_t> framePicture(image.size());
        std::vector<std::vector<std::uint8_t>> frameSound;
        for (const auto& s : sound)
            frameSound.emplace_back(s.size());
        auto frameSpans = spans(frameSound);
        DynamicMetadata fromFrame;
        source->readFrame(n, framePicture, frameSpans, fromFrame);
        EXPECT_TRUE(framePicture == written[n].picture);
        EXPECT_TRUE(frameSound == sound);
        const DynamicMetadata direct = source->getDynamicMetadata(n);
        EXPECT_TRUE(direct == fromFrame);
        ASSERT_TRUE(fromFrame.timecode.has_value());
        // Appending a single digit works because these clips have three frames, so the timecodes
        // run from 01:00:00:00 to 01:00:00:02.
        EXPECT_EQ(MetadataUtils::timecodeToString(*fromFrame.timecode), "01:00:00:0" + std::to_string(n));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MxfSourceKinds, ::testing::ValuesIn(kindCases()));

// The camera metadata the generator wrote into the library's records, read back through the source.
class MxfCameraMetadata : public ::testing::TestWithParam<SynthPicture> {};

TEST_P(MxfCameraMetadata, StaticAndPerFrameMetadataAreAsWritten)
{
    using DalvTools::CameraMetadata;
    ScratchDir dir("mxfmetadata");
    const std::string path = dir / "clip.mxf";
    // Two sound streams so that the static metadata has an audio part to check, and four frames
    // for the values that are checked frame by frame.
    const auto written = writeMxfClip(path, smallClip(GetParam(), 2, 3, 4));
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    const StaticMetadata m = source->getStaticMetadata();
    EXPECT_EQ(m.sensorDevice.sensorName, CameraMetadata::kSensorName);
    EXPECT_DOUBLE_EQ(m.color.cdl.cdlSlope.g, CameraMetadata::kCdlSlope[1]);
    EXPECT_DOUBLE_EQ(m.color.cdl.cdlSaturation, CameraMetadata::kCdlSaturation);
    EXPECT_EQ(m.color.lookInfo.lookNote, std::optional<std::string>(CameraMetadata::kLookNote));
    ASSERT_EQ(m.color.lut3D.size(), 1u);
    EXPECT_EQ(m.color.lut3D[0].lut3DMeshPoints, CameraMetadata::kLutMeshPoints);
    // 17 * 17 * 17 is 4913 mesh points; times 3 and 2 this gives a size of 29478.
    EXPECT_EQ(m.color.lut3D[0].lut3DData.size(), 17u * 17 * 17 * 3 * 2);
    // Both Core kinds share one set of expectations. The other three kinds take the else branch,
    // with the older curve, primaries and texture generation.
    const bool core = GetParam() == SynthPicture::UlvoCore || GetParam() == SynthPicture::UlvoCoreVbe;
    if (core) {
        // Core pictures: Tonra4 in Gamvo4, Gen2 texture, generation 3 with its version and table, base image.
        EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra4);
        EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingPrimaries, Sdk::Primaries::Gamvo4);
        EXPECT_FALSE(m.texture.textureGen1.has_value());
        ASSERT_TRUE(m.texture.textureGen2.has_value());
        EXPECT_EQ(m.texture.textureGen2->textureGen2Data,
                  Metadata::Bytes(std::begin(CameraMetadata::kCoreTextureData), std::end(CameraMetadata::kCoreTextureData)));
        EXPECT_TRUE(m.texture.temporalProcessingApplied);
        EXPECT_EQ(m.processing.imageProcessingModel, Metadata::ImageProcessingModel::ImageProcessingGen3);
        EXPECT_EQ(m.processing.minimumRequiredImageProcessingVersion,
                  std::optional<std::string>(CameraMetadata::kCoreMinimumProcessingVersion));
        ASSERT_TRUE(m.processing.imageProcessingModelParameterTables.has_value());
        ASSERT_EQ(m.processing.imageProcessingModelParameterTables->size(), 1u);
        const auto& table = m.processing.imageProcessingModelParameterTables->front();
        EXPECT_EQ(table.imageProcessingModelParametersName, CameraMetadata::kCoreParameterTableName);
        EXPECT_EQ(table.imageProcessingModelParametersVersion, CameraMetadata::kCoreParameterTableVersion);
        EXPECT_EQ(table.imageProcessingModelParametersData,
                  Metadata::Bytes(std::begin(CameraMetadata::kCoreParameterTableData),
                                  std::end(CameraMetadata::kCoreParameterTableData)));
        EXPECT_EQ(m.processing.maxSampleValue, std::optional<std::int64_t>(4095));
        // Both sizes are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(m.imageSize.baseImageStoredSize && m.imageSize.baseImageSampledSize);
        EXPECT_EQ(m.imageSize.baseImageStoredSize->width, 64);
        EXPECT_EQ(m.imageSize.baseImageStoredSize->height, 32);
        EXPECT_EQ(m.imageSize.baseImageSampledSize->width, 64);
        EXPECT_EQ(m.imageSize.baseImageSampledSize->height, 32);
        // Tonra4 clips keep no clip-wide exposure index.
        EXPECT_FALSE(m.sensorState.exposureIndex.has_value());
    } else {
        EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra3);
        EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingPrimaries, Sdk::Primaries::Gamvo3);
        ASSERT_TRUE(m.texture.textureGen1.has_value());
        EXPECT_DOUBLE_EQ(m.texture.textureGen1->textureGen1Sharpening.textureGen1Detail, CameraMetadata::kDetail);
        EXPECT_EQ(m.texture.textureGen1->textureGen1NoiseReduction.noiseReductionStrength,
                  std::optional<double>(CameraMetadata::kNoiseReductionStrength));
        // Tonra3 clips take the exposure index of frame 0.
        EXPECT_EQ(m.sensorState.exposureIndex, std::optional<std::int64_t>(CameraMetadata::exposureIndex(0)));
    }
    const DescriptiveMetadataSets& sets = m.descriptiveMetadataSets;
    ASSERT_TRUE(sets.cameraDevice && sets.lensDevice && sets.slateInfo);
    EXPECT_EQ(sets.cameraDevice->cameraModel, "ULVO SYNTH");
    EXPECT_EQ(sets.cameraDevice->cameraSerialNumber, "4711");
    EXPECT_EQ(sets.lensDevice->lensModel, std::optional<std::string>("Prime 35"));
    EXPECT_EQ(sets.slateInfo->clipName, "A001C002");
    EXPECT_EQ(sets.slateInfo->clipNumber, 2);
    ASSERT_TRUE(m.audio.has_value());
    EXPECT_EQ(m.audio->audioChannels, 2);

    const CancellationToken never;
    const std::vector<DynamicMetadata> frames = source->getAllDynamicMetadata(never);
    ASSERT_EQ(frames.size(), written.size());
    // The expected values are computed from n, the same way for each field, so a frame delivered
    // in the wrong place shows up wherever its values differ from its neighbour's.
    for (std::uint64_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const DynamicMetadata& f = frames[n];
        EXPECT_EQ(f.lensState.lensFocusDistanceMetric, std::optional<std::int64_t>(CameraMetadata::focusDistance(n)));
        EXPECT_EQ(f.lensState.lensIris, std::optional<std::int64_t>(CameraMetadata::linearIris(n)));
        EXPECT_EQ(f.sensorState.exposureIndex, CameraMetadata::exposureIndex(n));
        EXPECT_EQ(f.whiteBalance.colorTemperature, CameraMetadata::colorTemperature(n));
        EXPECT_DOUBLE_EQ(f.whiteBalance.whiteBalanceTint, CameraMetadata::tint(n));
        ASSERT_TRUE(f.ptpTimestamp.has_value());
        EXPECT_EQ(f.ptpTimestamp->seconds, CameraMetadata::ptpSeconds(n));
        EXPECT_EQ(f.ptpTimestamp->nanoSeconds, CameraMetadata::ptpNanoseconds(n));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MxfCameraMetadata,
                         ::testing::Values(SynthPicture::UlvoRaw, SynthPicture::Vrx, SynthPicture::UlvoCore,
                                           SynthPicture::UlvoCoreVbe, SynthPicture::ProRes),
                         [](const ::testing::TestParamInfo<SynthPicture>& info) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so the dashes of the picture names are replaced.
                             std::string name = DalvTools::pictureName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Gives each test a folder of its own and a quick way to write small clips into it. mWritten keeps
// the reference frames of the clip written last.
class MxfSourceTest : public ::testing::Test {
protected:
    ScratchDir dir{"mxfsource"};
    // The counter gives each call a new file, so one test can write several clips. mWritten is
    // overwritten each time; a test that wants to keep the frames has to copy them.
    std::string clip(SynthPicture picture, std::uint32_t streams = 0, std::uint32_t frames = 3)
    {
        const std::string path = dir / ("clip" + std::to_string(mCount++) + ".mxf");
        mWritten = writeMxfClip(path, smallClip(picture, streams, 3, frames));
        return path;
    }
    std::vector<WrittenFrame> mWritten;

private:
    int mCount = 0;
};

TEST_F(MxfSourceTest, OpeningFailuresNameThePath)
{
    EXPECT_DALV_ERROR(MxfReader(""), FILE_IO_ERROR, "MxfReader: file path is empty");
    const std::string missing = dir / "missing.mxf";
    // The reader needs a name here: MxfReader(missing); as a statement would declare a variable
    // called missing instead of opening the path.
    const ErrorValue e = errorOf([&] { MxfReader reader(missing); });
    EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR);
    const std::string text = e.message();
    EXPECT_EQ(text.rfind("MxfReader: failed to open " + missing + " for reading: ", 0), 0u) << text;
    const std::string notMxf = dir / "text.mxf";
    // This file can be opened but holds no MXF structure, so the code changes from FILE_IO_ERROR
    // to MXF_ERROR while the start of the message stays the same.
    writeFile(notMxf, std::vector<std::uint8_t>(300, 'x'));
    const ErrorValue bad = errorOf([&] { MxfReader reader(notMxf); });
    EXPECT_EQ(bad.code(), ResultCode::MXF_ERROR);
    EXPECT_EQ(std::string(bad.message()).rfind("MxfReader: failed to open " + notMxf + " for reading: ", 0), 0u);
}

TEST_F(MxfSourceTest, MpegPicturesAreRefused)
{
    // Opening succeeds for this codec; the refusal comes only from the calls that need metadata.
    const auto source = openMxf(clip(SynthPicture::Mpeg));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getCodecFamily(), CodecFamily::Unknown);
    EXPECT_DALV_ERROR(source->getStaticMetadata(), INVALID_FORMAT,
                      "Invalid video codec. Supported are ULVORAW, ULVORAW Vrx and ProRes.");
    // The image size can still be asked for, so the buffer has the right size and readFrame can
    // fail only because of the codec.
    std::vector<std::uint8_t> image(source->getImageSize(0));
    DynamicMetadata m;
    EXPECT_DALV_ERROR(source->readFrame(0, image, {}, m), INVALID_FORMAT,
                      "Invalid video codec. Supported are ULVORAW, ULVORAW Vrx and ProRes.");
    // Nothing half-built is kept: the second call fails the same way.
    EXPECT_DALV_ERROR(source->getStaticMetadata(), INVALID_FORMAT,
                      "Invalid video codec. Supported are ULVORAW, ULVORAW Vrx and ProRes.");
}

// A frame whose metadata item cannot be read: the full scan fails, caches nothing, and other frames are
// still read one by one.
TEST_F(MxfSourceTest, AFailedMetadataScanCachesNothing)
{
    // Four frames, so that one intact frame lies behind the damaged one and can be read on its
    // own.
    const std::string path = clip(SynthPicture::UlvoRaw, 0, 4);
    const std::uint8_t dataKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                      0x0d, 0x01, 0x03, 0x01, 0x17, 0x01, 0x0f, 0x00};
    // The first pass searches from the start, and each later one from 16 bytes behind the last
    // hit, so the third hit is the item of frame 2. Only the last key byte changes, from 0x00 to
    // 0xFF; the item's length and everything behind it keep their places.
    patchFile(path, [&](std::vector<std::uint8_t>& bytes) {
        auto at = bytes.begin();
        for (int i = 0; i < 3; ++i)
            at = std::search(i == 0 ? at : at + 16, bytes.end(), dataKey, dataKey + 16);
        ASSERT_NE(at, bytes.end());
        at[15] ^= 0xFF; // the third frame's data item
    });
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    const CancellationToken never;
    const ErrorValue first = errorOf([&] { (void)source->getAllDynamicMetadata(never); });
    EXPECT_EQ(first.code(), ResultCode::MXF_ERROR) << first.message();
    EXPECT_EQ(source->getDynamicMetadata(3).frameNo, 3u);
    // An equal message shows that the scan ran into the same item again. A cache filled by the
    // first attempt would have returned frames instead.
    const ErrorValue second = errorOf([&] { (void)source->getAllDynamicMetadata(never); });
    EXPECT_EQ(std::string(second.message()), std::string(first.message()));
}

TEST_F(MxfSourceTest, FrameNumbersBeyondTheClipAreRefused)
{
    // Three frames are numbered 0 to 2, so 3 is the first number that has to be refused. The text
    // names MxfSource, which means the check happens before the reader is asked.
    const auto source = openMxf(clip(SynthPicture::UlvoRaw, 2));
    ASSERT_TRUE(source);
    std::vector<std::uint8_t> image(mWritten[0].picture.size());
    DynamicMetadata m;
    const char* text = "MxfSource: no frame 3 could be retrieved. The clip has only 3 frames.";
    EXPECT_DALV_ERROR(source->readFrame(3, image, {}, m), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source->readImage(3, image), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source->getImageSize(3), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source->getAudioDataSize(3, 0), INVALID_ARGUMENT, text);
    EXPECT_DALV_ERROR(source->getDynamicMetadata(3), INVALID_ARGUMENT, text);
}

TEST_F(MxfSourceTest, WrongBuffersAreRefusedAndNothingIsCopied)
{
    const auto source = openMxf(clip(SynthPicture::UlvoRaw, 2));
    ASSERT_TRUE(source);
    const std::size_t size = mWritten[1].picture.size();
    // The filler value makes a partial copy visible: one byte written by the refused call would
    // break the all_of check below.
    std::vector<std::uint8_t> shortImage(size - 1, 0xAB);
    DynamicMetadata m;
    EXPECT_DALV_ERROR(source->readFrame(1, shortImage, {}, m), MXF_ERROR,
                      "MxfReader: image buffer size " + std::to_string(size - 1) +
                          " is not actual image buffer size " + std::to_string(size));
    EXPECT_TRUE(std::all_of(shortImage.begin(), shortImage.end(), [](std::uint8_t v) { return v == 0xAB; }));
    // readImage reports the size differently from readFrame: here the message names the library
    // call and the frame as well.
    EXPECT_DALV_ERROR(source->readImage(1, shortImage), MXF_ERROR,
                      "MxfReader: ulvomxf_get_video_frame_span() fails for frame 1: wrong buffer size " +
                          std::to_string(size - 1) + ", needed " + std::to_string(size));

    std::vector<std::uint8_t> image(size);
    // The single buffer has the right length, so only the number of buffers can be the reason for
    // the refusal.
    std::vector<std::vector<std::uint8_t>> one(1, std::vector<std::uint8_t>(mWritten[1].sound[0].size()));
    auto oneSpan = spans(one);
    EXPECT_DALV_ERROR(source->readFrame(1, image, oneSpan, m), MXF_ERROR,
                      "MxfReader: audio track buffer size 1 does not match actual audio track count 2");
    EXPECT_DALV_ERROR(source->readAudio(1, oneSpan), MXF_ERROR,
                      "MxfReader: audio data buffer size 1 does not match tracks count 2");
    // Three bytes more are exactly one more sample, so the length is still a whole number of
    // samples and only the count is wrong. Both buffers are too long, and the message names the
    // first, track 0.
    std::vector<std::vector<std::uint8_t>> two(2, std::vector<std::uint8_t>(mWritten[1].sound[0].size() + 3));
    auto twoSpans = spans(two);
    const std::size_t samples = mWritten[1].sound[0].size() / 3;
    EXPECT_DALV_ERROR(source->readFrame(1, image, twoSpans, m), MXF_ERROR,
                      "MxfReader: audio buffer size " + std::to_string(samples * 3 + 3) +
                          " does not match actual audio samples count " + std::to_string(samples) +
                          " for track number 0");
    // The picture buffer had the right size, yet it is still all zeros: the sound buffers are
    // checked before the picture is copied.
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t v) { return v == 0; }));
    // Tracks count from 0, so with two of them number 2 is the first one out of range.
    EXPECT_DALV_ERROR(source->readAudioChannel(1, 2, one[0]), MXF_ERROR,
                      "MxfReader: audio data track number 2 is larger than track count 2");

    // No audio asked for: the picture alone.
    source->readFrame(1, image, {}, m);
    EXPECT_TRUE(image == mWritten[1].picture);
}

// A frame's sound item damaged in place (its length made shorter than the frame's samples, or its key
// broken): the index still names the place, so the samples there must not be taken for that frame's sound.
TEST_F(MxfSourceTest, ADamagedSoundItemIsRefusedAndItsNeighboursStillRead)
{
    // One way to damage the item. The function gets the bytes of the whole file and the index of
    // the first sample, so it reaches the length and key by counting backwards.
    struct Damage {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&, std::size_t)> apply; // at the samples' first byte
    };
    // The item is laid out as a 16-byte key, a 4-byte length and then the samples. So at - 4 is
    // the first length byte and at - 20 the first key byte.
    const Damage damages[] = {
        {"length six bytes short",
         [](std::vector<std::uint8_t>& b, std::size_t at) {
             // In a BER length, 0x83 says that three length bytes follow, highest first. The lines
             // below rewrite just those three, so this form has to be confirmed first.
             ASSERT_EQ(b[at - 4], 0x83) << "a four-byte length before the samples";
             const std::uint32_t len = (std::uint32_t{b[at - 3]} << 16) | (std::uint32_t{b[at - 2]} << 8) | b[at - 1];
             // Six bytes are two samples of three bytes, so the shortened length still holds whole
             // samples. A length of 6000 (00 17 70), for example, would become 5994 (00 17 6A),
             // while the sample bytes themselves stay where they are.
             const std::uint32_t shorter = len - 6;
             b[at - 3] = static_cast<std::uint8_t>(shorter >> 16);
             b[at - 2] = static_cast<std::uint8_t>(shorter >> 8);
             b[at - 1] = static_cast<std::uint8_t>(shorter);
         }},
        {"key broken", [](std::vector<std::uint8_t>& b, std::size_t at) { b[at - 20] ^= 0xFF; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string path = clip(SynthPicture::UlvoRaw, 2);
        const std::vector<WrittenFrame> written = mWritten;
        // Frame 1's item of the second of two sound streams (the AES3 frame-wrapped element's key, stream 1 of
        // 2): the second such key in the file, its samples 20 bytes on.
        patchFile(path, [&](std::vector<std::uint8_t>& bytes) {
            const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                          0x0d, 0x01, 0x03, 0x01, 0x16, 0x02, 0x03, 0x01};
            auto hit = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
            ASSERT_NE(hit, bytes.end());
            // Starting one byte behind the first hit leaves out frame 0's item and finds that of
            // frame 1.
            hit = std::search(hit + 1, bytes.end(), std::begin(key), std::end(key));
            ASSERT_NE(hit, bytes.end());
            const std::size_t at = static_cast<std::size_t>(hit - bytes.begin()) + 20;
            const std::vector<std::uint8_t>& samples = written[1].sound[1];
            ASSERT_LE(at + samples.size(), bytes.size());
            // Proves that the place found really holds this frame's samples. Without it the damage
            // could hit some other part of the file and the test would fail for a misleading
            // reason.
            ASSERT_TRUE(std::equal(samples.begin(), samples.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
            damage.apply(bytes, at);
        });
        const auto source = openMxf(path);
        ASSERT_TRUE(source);
        std::vector<std::vector<std::uint8_t>> sound(2, std::vector<std::uint8_t>(written[1].sound[0].size()));
        auto soundSpans = spans(sound);
        // Both streams are requested although only the second is damaged; the call fails as a
        // whole and names track 1.
        const ErrorValue alone = errorOf([&] { source->readAudio(1, soundSpans); });
        EXPECT_EQ(alone.code(), ResultCode::MXF_ERROR);
        EXPECT_NE(std::string(alone.message()).find("the sound item of track 1 in frame 1 is damaged"), std::string::npos)
            << alone.message();
        std::vector<std::uint8_t> image(written[1].picture.size());
        DynamicMetadata m;
        const ErrorValue whole = errorOf([&] { source->readFrame(1, image, soundSpans, m); });
        EXPECT_EQ(whole.code(), ResultCode::MXF_ERROR);
        // One neighbour on each side, read through the same source after two failures, shows that
        // a refused read leaves the source usable. The buffers sized for frame 1 fit here because
        // the frames of this clip carry equally long sound.
        for (std::uint64_t n : {0u, 2u}) {
            source->readAudio(n, soundSpans);
            EXPECT_EQ(sound[0], written[n].sound[0]) << "frame " << n;
            EXPECT_EQ(sound[1], written[n].sound[1]) << "frame " << n;
            source->readFrame(n, image, soundSpans, m);
            EXPECT_EQ(image, written[n].picture) << "frame " << n;
            EXPECT_EQ(sound[1], written[n].sound[1]) << "frame " << n;
        }
    }
}

TEST_F(MxfSourceTest, TheMetadataCacheIsFilledOnceAndOnlyByACompleteRun)
{
    const auto source = openMxf(clip(SynthPicture::Vrx, 0, 4));
    ASSERT_TRUE(source);
    // Read before any scan, so this is the reference for the values the scan and the later single
    // read return.
    const DynamicMetadata before = source->getDynamicMetadata(2);
    CancellationToken cancelled;
    cancelled.cancel();
    // A cancelled scan gives an empty list, neither a partial one nor an exception. The full list
    // below shows that this empty result was not kept.
    EXPECT_TRUE(source->getAllDynamicMetadata(cancelled).empty());
    const CancellationToken never;
    const std::vector<DynamicMetadata> all = source->getAllDynamicMetadata(never);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[2] == before);
    EXPECT_TRUE(source->getDynamicMetadata(2) == before);
    EXPECT_EQ(source->getMetadataFrameCount(), source->getFrameCount());
    for (std::uint64_t n = 0; n < all.size(); ++n)
        EXPECT_EQ(all[n].frameNo, n);
}

TEST_F(MxfSourceTest, DropFrameTimecodesCountLikeTheClock)
{
    DalvTools::SynthOptions o = smallClip(SynthPicture::UlvoRaw, 0, 3, 4);
    // 30000/1001 is about 29.97 frames per second, the rate for which drop-frame counting skips
    // numbers to stay close to the clock.
    o.rateNumerator = 30000;
    o.rateDenominator = 1001;
    o.dropFrame = true;
    o.startTimecode = 30 * 60 - 2 - 1; // 00:00:59;29 counted in drop-frame frames
    const std::string path = dir / "df.mxf";
    writeMxfClip(path, o);
    MxfReader reader(path);
    // The start count is 1797 = 59 * 30 + 27, so frame 0 is at 59:27 and frame 2, count 1799, at
    // 59:29. Frame 3 is the first of a new minute, where drop-frame leaves out the numbers 00 and
    // 01, so it shows 02.
    EXPECT_EQ(MetadataUtils::timecodeToString(reader.getTimecode(0)), "00:00:59:27");
    EXPECT_EQ(MetadataUtils::timecodeToString(reader.getTimecode(2)), "00:00:59:29");
    EXPECT_EQ(MetadataUtils::timecodeToString(reader.getTimecode(3)), "00:01:00:02");
}

TEST_F(MxfSourceTest, OtherSceneTransferCurvesKeepNoStaticExposureIndex)
{
    const std::string path = clip(SynthPicture::UlvoRaw);
    // Every Tonra3 label of the file becomes the BT.709 transfer characteristic.
    patchFile(path, [](std::vector<std::uint8_t>& bytes) {
        // Both labels are 16 bytes long, so they can be exchanged in place without moving anything
        // else in the file.
        const std::uint8_t* from = ulvomxf_key_ulvo_tonra3.ul;
        const std::uint8_t* to = ulvomxf_key_itu_r_bt_709_transfer_characteristic.ul;
        // Each search starts behind the label just replaced and the loop ends when none is left.
        // If the label never occurred, the file would stay as it was and the check for BT1886
        // below would fail.
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), from, from + 16)) != bytes.end(); at += 16)
            std::copy(to, to + 16, at);
    });
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    const StaticMetadata m = source->getStaticMetadata();
    // The BT.709 label comes out as the BT1886 curve. The same kind of clip with its Tonra3 label
    // takes the exposure index of frame 0, so the curve alone makes the difference.
    EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::BT1886);
    EXPECT_FALSE(m.sensorState.exposureIndex.has_value());
}

#ifndef DALV_NO_INTEROP_TESTS
// ProRes MXF files of another writer: pictures as ffmpeg sees them, no maker metadata.
TEST_F(MxfSourceTest, FfmpegProResFilesGiveTheirPicturesButNoStaticMetadata)
{
    if (!extool::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed (scripts/install-deps.sh installs them)";
    const std::string path = dir / "ffmpeg.mxf";
    // 0.2 seconds at 25 frames per second are 5 frames. With -nostdin, ffmpeg does not read from
    // the input of the test run.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x32:rate=25:duration=0.2 "
                           "-c:v prores_aw -f mxf '" + path + "'").c_str()),
              0);
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    // -count_frames makes ffprobe decode and count the frames itself, which gives a number that
    // does not come from the library under test.
    const std::string probed = extool::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                           "stream=nb_read_frames -of csv=p=0 '" + path + "'");
    ASSERT_EQ(source->getFrameCount(), std::stoull(probed));
    EXPECT_EQ(source->getCodecFamily(), CodecFamily::ProRes);
    EXPECT_EQ(source->getAudioType(), AudioType::None);

    const std::vector<std::string> md5 = extool::frameMd5(path);
    ASSERT_EQ(md5.size(), source->getFrameCount());
    const std::string frames = dir / "frames";
    std::filesystem::create_directories(frames);
    for (std::uint64_t n = 0; n < source->getFrameCount(); ++n) {
        std::vector<std::uint8_t> picture(source->getImageSize(n));
        source->readImage(n, picture);
        char name[32];
        // The leading zeros keep the shell's sorted order equal to the frame order; without them
        // frame 10 would be listed before frame 2. The name starts with the slash that joins it to
        // the folder.
        std::snprintf(name, sizeof name, "/%06llu", static_cast<unsigned long long>(n));
        writeFile(frames + name, picture);
    }
    std::istringstream sums(extool::run("cd '" + frames + "' && md5sum *"));
    std::string line;
    // A line of md5sum starts with the 32 hex digits of the sum; the file name behind them is cut
    // off.
    for (std::uint64_t n = 0; n < md5.size() && std::getline(sums, line); ++n)
        EXPECT_EQ(" " + line.substr(0, 32), md5[n]) << "frame " << n; // framemd5 pads its columns

    // Pictures and sound type were available without it, but the static metadata cannot be built
    // when this descriptor is absent.
    EXPECT_DALV_ERROR(source->getStaticMetadata(), INVALID_FORMAT,
                      "MXF file misses the mandatory ULVO Clip SubDescriptor.");
    // The two labels of ffmpeg's primer that the known-key list does not hold.
    const std::vector<std::string> unknown = source->getUnknownPrimerPackEntries();
    // The loop accepts either label for each entry, so the order of the list does not matter.
    ASSERT_EQ(unknown.size(), 2u);
    for (const std::string& label : unknown)
        EXPECT_TRUE(label == "060e2b34.01010102.03010201.04000000" || label == "060e2b34.01010101.01030302.01000000")
            << label;
}

// The MXF library reads ffmpeg's PCM sound as AES3 sound: the clip opens and its sound is ffmpeg's.
TEST_F(MxfSourceTest, FfmpegProResFilesWithPcmSoundGiveTheirSound)
{
    if (!extool::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed (scripts/install-deps.sh installs them)";
    const std::string path = dir / "ffmpeg_pcm.mxf";
    // 0.12 seconds are 3 frames at 25 per second and 5760 samples at 48000 per second. At three
    // bytes each that is 17280 bytes of sound in one channel.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x32:rate=25:duration=0.12 -f lavfi "
                           "-i sine=sample_rate=48000:duration=0.12 -c:v prores_aw -c:a pcm_s24le -f mxf '" + path + "'")
                              .c_str()),
              0);
    const std::string raw = dir / "sound.raw";
    // -c copy takes the sound out of the file without encoding it again, so the result can be
    // compared byte for byte.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a -c copy -f s24le '" + raw + "'").c_str()),
              0);
    const auto source = openMxf(path);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->getAudioChannelCount(), 1u);
    EXPECT_EQ(source->getAudioType(), AudioType::Pcm);
    std::vector<std::uint8_t> sound;
    for (std::uint64_t n = 0; n < source->getFrameCount(); ++n) {
        std::vector<std::uint8_t> part(source->getAudioDataSize(n, 0));
        source->readAudioChannel(n, 0, part);
        // The parts are joined in frame order, so a gap, an overlap or a swapped frame would make
        // the whole differ from ffmpeg's extract.
        sound.insert(sound.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(sound == readFile(raw));
}
#endif

TEST_F(MxfSourceTest, AMovedFromReaderIsNotOpen)
{
    MxfReader reader(clip(SynthPicture::UlvoRaw));
    // After the move the new object serves the clip, while the old one has no path and refuses
    // calls with the same text as a reader that is not open.
    MxfReader other(std::move(reader));
    EXPECT_EQ(other.getFrameCount(), 3u);
    EXPECT_DALV_ERROR(reader.getFrameCount(), INVALID_STATE, "Could not perform read action on non open MXF file.");
    EXPECT_DALV_ERROR(reader.needsRecovery(), INVALID_STATE, "Could not perform read action on non open MXF file.");
    EXPECT_TRUE(reader.getPath().empty());
}

// Pictures, sound and whole frames read on several threads at once come out as written.
TEST_F(MxfSourceTest, FramesReadOnSeveralThreadsAreAsWritten)
{
    const auto source = openMxf(clip(SynthPicture::Vrx, 2, 8));
    ASSERT_TRUE(source);
    (void)source->getStaticMetadata();
    // The worker threads only count their mismatches; the one check follows after they are joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Even threads use readFrame, odd ones readImage and readAudio, so both paths run against each
    // other on one shared source.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::uint64_t n = 0; n < mWritten.size(); ++n) {
                    // Each thread starts at its own number: thread 0 goes 0 to 7, thread 3 goes 3
                    // to 7 and then 0 to 2. This makes the threads ask for different frames at
                    // about the same time.
                    const std::uint64_t frame = (n + static_cast<std::uint64_t>(t)) % mWritten.size();
                    try {
                        std::vector<std::uint8_t> image(source->getImageSize(frame));
                        std::vector<std::vector<std::uint8_t>> sound(
                            2, std::vector<std::uint8_t>(mWritten[frame].sound[0].size()));
                        auto soundSpans = spans(sound);
                        if (t % 2 == 0) {
                            DynamicMetadata m;
                            source->readFrame(frame, image, soundSpans, m);
                        } else {
                            source->readImage(frame, image);
                            source->readAudio(frame, soundSpans);
                        }
                        if (image != mWritten[frame].picture || sound[1] != mWritten[frame].sound[1])
                            ++wrong;
                    } catch (const std::exception&) {
                        // An exception that left the thread function would end the whole process
                        // through std::terminate, so it is counted as a mismatch instead.
                        ++wrong;
                    }
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MxfSourceTest, TheLibraryVersionHasFourNumbers)
{
    EXPECT_EQ(getMxfLibraryVersion(), "4.4.16.0");
}

// --- recovery ---

struct CutCase {
    SynthPicture picture;
    std::uint32_t layout;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << DalvTools::pictureName(c.picture) << "_layout" << c.layout;
}

// Supplies cut recordings for the picture kind and layout of the parameter. The frames in written
// include the cut one, which is why the tests expect one frame less after recovery.
class MxfRecovery : public ::testing::TestWithParam<CutCase> {
protected:
    ScratchDir dir{"mxfrecovery"};
    std::vector<WrittenFrame> written;

    // A recording of 6 frames cut inside the last one.
    std::string cutClip(std::uint32_t frames = 6)
    {
        DalvTools::SynthOptions o = smallClip(GetParam().picture, 2, GetParam().layout, frames);
        // Leaves the clip in the state of a recording that was never finished; cutting the file
        // then also damages the last frame.
        o.finalise = false;
        const std::string path = dir / "cut.mxf";
        written = writeMxfClip(path, o);
        // packageOffset is where the last frame's package begins, so only 100 bytes of it remain.
        // Of 6 frames, 5 stay complete.
        std::filesystem::resize_file(path, written.back().packageOffset + 100);
        return path;
    }
};

TEST_P(MxfRecovery, ACutRecordingRecoversItsCompleteFrames)
{
    const auto source = openMxf(cutClip());
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->needsRecovery());
    const char* guard = "Could not perform any action on a clip, which needs recovery.";
    EXPECT_DALV_ERROR(source->getFrameCount(), INVALID_STATE, guard);
    EXPECT_DALV_ERROR(source->getStaticMetadata(), INVALID_STATE, guard);
    // A buffer of 16 bytes would not fit a picture, but the recovery guard answers first, so its
    // size never matters.
    std::vector<std::uint8_t> image(16);
    EXPECT_DALV_ERROR(source->readImage(0, image), INVALID_STATE, guard);

    std::vector<float> fractions;
    bool sawGuard = false;
    source->recover([&](std::string_view message, float fraction) {
        EXPECT_FALSE(message.empty());
        fractions.push_back(fraction);
        // The first report tries a normal call from inside the recovery. It has to fail at once
        // with a text of its own and not block; errorOf catches the exception, so it does not
        // leave the callback and stop the recovery.
        if (!sawGuard) {
            sawGuard = true;
            EXPECT_DALV_ERROR(source->getFrameCount(), INVALID_STATE,
                              "Could not perform any action on a clip during clip recovery.");
        }
    });
    ASSERT_FALSE(fractions.empty());
    // Progress never goes backwards, though equal neighbours are allowed, and the last report has
    // to be the full 1.0.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
    EXPECT_FALSE(source->needsRecovery());
    ASSERT_EQ(source->getFrameCount(), written.size() - 1);
    for (std::uint64_t n = 0; n < source->getFrameCount(); ++n) {
        std::vector<std::uint8_t> picture(source->getImageSize(n));
        std::vector<std::vector<std::uint8_t>> sound(2, std::vector<std::uint8_t>(written[n].sound[0].size()));
        auto soundSpans = spans(sound);
        DynamicMetadata m;
        source->readFrame(n, picture, soundSpans, m);
        EXPECT_TRUE(picture == written[n].picture) << "frame " << n;
        EXPECT_TRUE(sound[0] == written[n].sound[0] && sound[1] == written[n].sound[1]) << "frame " << n;
    }
    // Once more: nothing to do but the warning.
    struct Warnings : ILogListener {
        std::mutex mutex;
        std::vector<std::string> texts;
        void log(LogLevel level, const char* message, const char*, std::int32_t) override
        {
            // The listener can be called from whichever thread logs, so the list is guarded.
            const std::lock_guard lock(mutex);
            if (level == LogLevel::Warning)
                texts.emplace_back(message);
        }
    } warnings;
    // The listener is a local object handed over by pointer, so it has to be taken out again
    // before the test leaves this scope.
    setLogListener(&warnings);
    source->recover();
    resetLogListener();
    EXPECT_EQ(warnings.texts, std::vector<std::string>{"[DalvLib] No MXF clip recovery performed on a clip, which is "
                                                       "already recovered or does not need a recovery."});
    EXPECT_EQ(source->getFrameCount(), written.size() - 1);
}

// A failing progress receiver stops the recovery; its exception reaches the caller only after the library
// call returned, and the reader still needs recovery.
TEST_P(MxfRecovery, AFailingProgressReceiverStopsTheRecovery)
{
    const auto source = openMxf(cutClip());
    ASSERT_TRUE(source);
    EXPECT_THROW(source->recover([](std::string_view, float) { throw std::runtime_error("receiver failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(source->needsRecovery());
    // The failed attempt left the file recoverable: a second run without a receiver brings back
    // the complete frames.
    source->recover();
    EXPECT_EQ(source->getFrameCount(), written.size() - 1);
}

TEST_P(MxfRecovery, ACancelFromAnotherThreadEndsTheRecoveryQuietly)
{
    // A longer recording than the other recovery tests use, so that work is left after the first
    // progress report for the cancel to interrupt.
    const auto source = openMxf(cutClip(40));
    ASSERT_TRUE(source);
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    // The order is forced by two flags: the first report sets started, this thread then asks for
    // the cancel and sets released, and only then does the report return. Without this handshake
    // the cancel could come before the recovery began or after it had ended.
    std::thread canceller([&] {
        while (!started.load())
            std::this_thread::yield();
        source->cancelRecovery();
        released.store(true);
    });
    // The first progress report waits until the other thread has asked for the cancel.
    source->recover([&](std::string_view, float) {
        // Later reports pass straight through, since released stays true once it is set.
        started.store(true);
        while (!released.load())
            std::this_thread::yield();
    });
    // The thread holds references to the local flags and the source, so it has to be finished
    // before they go away.
    canceller.join();
    // A cancel ends recover() without an exception, so this state is how the caller learns that
    // the clip is not recovered. The guard is again the one for clips that need recovery, not the
    // one for a recovery in progress.
    EXPECT_TRUE(source->needsRecovery());
    EXPECT_DALV_ERROR(source->getFrameCount(), INVALID_STATE,
                      "Could not perform any action on a clip, which needs recovery.");
    // The earlier cancel does not carry over: a new call runs to its end and finds the 39 complete
    // frames.
    source->recover();
    EXPECT_FALSE(source->needsRecovery());
    EXPECT_EQ(source->getFrameCount(), written.size() - 1);
}

// Three picture kinds with layouts 3 to 5 give nine cases; the constant-size layouts 1 and 2 are
// not among them.
std::vector<CutCase> cutCases()
{
    std::vector<CutCase> out;
    for (SynthPicture picture : {SynthPicture::UlvoRaw, SynthPicture::Vrx, SynthPicture::ProRes})
        for (std::uint32_t layout = 3; layout <= 5; ++layout)
            out.push_back({picture, layout});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cuts, MxfRecovery, ::testing::ValuesIn(cutCases()));

} // namespace

namespace {

// labels is what the generator writes, as pairs of symbol and tag name; names is the list the
// source has to return for them.
struct ChannelNameCase {
    const char* what;
    std::uint32_t streams;
    std::vector<DalvTools::SynthOptions::ChannelLabel> labels;
    std::vector<std::string> names;
};

// Takes over the fixture unchanged and only gives the test a suite name of its own.
class MxfChannelNames : public MxfSourceTest {};

} // namespace

// Each stream's name from its channel label (the tag name, else the symbol); a clip without labels names none.
TEST_F(MxfChannelNames, AreTheLabelsNamesWhereTheClipHasThem)
{
    // A label with a name gives the name, and an empty name falls back to the symbol, such as chL.
    // One label for three streams leaves two empty strings, but a clip without labels gives an
    // empty list and not one empty string per stream.
    const ChannelNameCase cases[] = {
        {"names", 2, {{"chL", "Boom"}, {"chR", "Lav 2"}}, {"Boom", "Lav 2"}},
        {"symbols", 2, {{"chL", ""}, {"chR", ""}}, {"chL", "chR"}},
        {"the first of three", 3, {{"chC", "Centre"}}, {"Centre", "", ""}},
        {"no labels", 2, {}, {}},
        {"no sound", 0, {}, {}},
    };
    int n = 0;
    for (const ChannelNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        DalvTools::SynthOptions o = smallClip(DalvTools::SynthPicture::ProRes, c.streams);
        o.channelLabels = c.labels;
        const std::string path = dir / ("named" + std::to_string(n++) + ".mxf");
        writeMxfClip(path, o);
        MxfSource source(path);
        EXPECT_EQ(source.getAudioChannelNames(), c.names);
        // The channel count follows the streams even where the list of names is empty, so the two
        // sizes must not be taken as equal.
        EXPECT_EQ(source.getAudioChannelCount(), c.streams);
    }
}
